#pragma once
// What the groups of the interface state self-check share: the case list,
// the fixture folder and the operations that drive an App the way the
// window procedure, the dispatcher and the page do.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "install/download_cache.h"
#include "launcher/app/app.h"

namespace lc {

// The fixture manifest's first version.
inline constexpr const char* kFirstFixtureVersion = "20261201-020000-tvl-ui";

struct SmokeRun {
    explicit SmokeRun(App& app) : given(app) {}

    // The App the process built for the mode; the game-folder flows change it in place.
    App& given;
    nlohmann::json cases = nlohmann::json::array();
    // The game-folder fixture of the flows, empty before it is claimed.
    std::filesystem::path fixture;
    // The fixture manifest as last written, and the hash of the file that holds null.
    nlohmann::json manifest;
    std::string nullHash;
    // The nickname the installation group puts aside.
    std::wstring keptNickname;

    std::filesystem::path manifestPath() const { return fixture / L"fixture.json"; }
    std::filesystem::path cacheFolder() const { return fixture / kDownloadCacheFolder; }
    void writeManifest();

    void check(std::string_view name, bool passed);
};

// --- Driving operations (ui_smoke_driving.cpp)

// A fresh isolated App beside the given one, without a window.
std::unique_ptr<App> isolatedSmokeApp(const App& given);

// When a task thread exists, ends the task once (waiting for it).
void finishTaskOnce(App& app);
// Ends tasks while a task thread exists, at most eight times, so that a
// flow that chains tasks runs to its end.
void finishTasks(App& app);
// Waits for the running task without ending it, so that a case can read its
// slots before the completion takes them.
void joinTaskThread(App& app);

// What the preparation task leaves for a Play: the request, whether it
// follows a repair, and the game-folder lock it held.
void injectPlayRequest(App& app, const std::filesystem::path& folder, const std::string& source, std::int32_t serverId,
                       const std::string& version, bool afterRepair);
// Applies document as a finished launcher-content fetch.
void injectLauncherContent(App& app, const nlohmann::json& document);

// The session's state as the failed-session path reads it: failed while
// the client's crash log is held.
int sessionCurrentState(const GameSession& session);

// Begins tracking a session whose starter has the id but no handle, with
// the checks a launch gives the tracker.
void beginTrackedSession(App& app, PreLaunchSnapshot snapshot, DWORD starterId, std::uint64_t now);

// An off-screen renderer of the launcher's default picture size.
void useOffscreenRenderer(App& app);
// Draws one frame; every later hit test reads its regions.
void drawFrame(App& app);
// The id of the region at (x, y) of a freshly drawn frame.
std::string hitAfterFrame(App& app, float x, float y);
// Dispatches the id of the region at (x, y) of the last frame.
void clickAt(App& app, float x, float y);

// Focuses a text field with its whole text selected.
void selectAllIn(App& app, int field);
void typeText(App& app, std::wstring_view text);

bool fileHoldsJson(const std::filesystem::path& path, const nlohmann::json& value);
bool fileExists(const std::filesystem::path& path);
// The same folder apart from letter case and separators.
bool sameFolder(const std::filesystem::path& a, const std::filesystem::path& b);
// The task slots' view, read under the task lock.
std::filesystem::path verifiedFolderOf(App& app);
bool busyOf(App& app);
// The recorded install version of folder for the App's manifest source.
std::string recordedVersion(const App& app, const std::filesystem::path& folder);
bool contains(std::wstring_view text, std::wstring_view part);

// The page's messages, as the HTML page sends them (ui_smoke_page_messages.cpp).
void sendPageMessage(App& app, const nlohmann::json& message);

// --- Groups, in run order
void runPageGroups(SmokeRun& run);               // ui_smoke_page*.cpp, ui_smoke_statistics.cpp
void runReleaseAndInstallGroups(SmokeRun& run);  // ui_smoke_install.cpp
void runPlayGroups(SmokeRun& run);               // ui_smoke_play.cpp
void runNativeScreenGroups(SmokeRun& run);       // ui_smoke_native.cpp
void runSessionReportGroup(SmokeRun& run);       // ui_smoke_reports.cpp
void runLoginAndContentGroups(SmokeRun& run);    // ui_smoke_login_content.cpp
void runQuickPlayGroup(SmokeRun& run);           // ui_smoke_quick_play.cpp

}  // namespace lc
