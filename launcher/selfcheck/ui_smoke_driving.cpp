// The operations every group of the interface state self-check drives an
// App with. No window exists, so the runner itself ends each background task
// where the window would handle the task's posted end.
#include <windows.h>

#include <memory>
#include <string>
#include <thread>

#include "core/files.h"
#include "install/game_folder_lock.h"
#include "install/installed_state.h"
#include "launcher/app/startup_crash_seam.h"
#include "launcher/launch/code_integrity_message.h"
#include "launcher/selfcheck/smoke_cases.h"
#include "launcher/selfcheck/ui_smoke_run.h"

namespace lc {

namespace fs = std::filesystem;

namespace {

// The picture size of an off-screen frame: the launcher's default width.
constexpr std::uint32_t kFrameWidth = 1392;
// Two thirds of the width: 1392 to 928 is the ratio 3 to 2.
constexpr std::uint32_t kFrameHeight = 928;
// A chain of tasks (update, then preparation, then launch) never needs more.
constexpr int kMostChainedTasks = 8;

}  // namespace

void SmokeRun::check(std::string_view name, bool passed)
{
    recordSmokeCase(cases, name, passed);
}

// A change to the manifest member reaches the file the App is pointed at only through this call.
void SmokeRun::writeManifest()
{
    writeJsonAtomic(manifestPath(), manifest);
}

// Shares just the assets folder with the given App. A group that needs the same game folder or
// settings copies the model over itself.
std::unique_ptr<App> isolatedSmokeApp(const App& given)
{
    return std::make_unique<App>(given.assetsRoot, true);
}

// Ends one task at most. A follow-up task started by onTaskFinished keeps running, so a group can
// look at the state between two links of a chain.
void finishTaskOnce(App& app)
{
    if (app.taskThread.joinable()) app.onTaskFinished();
}

// onTaskFinished may start the next task, hence the loop; the bound keeps a chain that renews
// itself from hanging the run.
void finishTasks(App& app)
{
    for (int i = 0; i < kMostChainedTasks && app.taskThread.joinable(); ++i) app.onTaskFinished();
}

// Waits for the task without handling its end, so a group can read what the task itself left
// behind before onTaskFinished changes it.
void joinTaskThread(App& app)
{
    if (app.taskThread.joinable()) app.taskThread.join();
}

void injectPlayRequest(App& app, const fs::path& folder, const std::string& source, std::int32_t serverId,
                       const std::string& version, bool afterRepair)
{
    app.dialog = 0;
    // Built before taskMutex is taken, so the mutex is not held while the folder is being locked,
    // and a throw here leaves the request fields as they were.
    auto lock = std::make_unique<GameFolderLock>(folder);
    std::lock_guard guard(app.taskMutex);
    app.playRequest = PlayRepair{folder, source, serverId, version, false};
    app.playAfterRepair = afterRepair;
    app.taskLock = std::move(lock);
}

void injectLauncherContent(App& app, const nlohmann::json& document)
{
    // A fetch thread still held would be joined in place of this one and
    // its document applied instead.
    if (app.apiThread.joinable()) throw std::logic_error("a launcher content fetch is still held");
    app.apiResult = document;
    // An empty thread stands for a finished fetch, giving pollLauncherApi something to join. The
    // document is stored before it starts, so the two cannot race.
    app.apiThread = std::thread([] {});
    app.apiRunning = false;
    app.pollLauncherApi(true);
}

// A crash log text outranks the stored state: once there is one, the session counts as failed
// whatever state says.
int sessionCurrentState(const GameSession& session)
{
    return session.crashLogText.empty() ? session.state : kSessionFailed;
}

// The session gets a process id but an empty handle, and the time comes from the caller, so no
// real starter is needed. The seams are set before begin.
void beginTrackedSession(App& app, PreLaunchSnapshot snapshot, DWORD starterId, std::uint64_t now)
{
    app.session.seams.startupCrashTest = startupCrashTest();
    app.session.seams.codeIntegrityMessage = codeIntegrityLaunchMessage;
    app.session.begin(StarterProcess{UniqueHandle(), starterId, false}, std::move(snapshot), now);
}

void useOffscreenRenderer(App& app)
{
    app.renderer = std::make_unique<Renderer>(app.assetsRoot / L"assets", nullptr, kFrameWidth, kFrameHeight);
    drawFrame(app);
}

void drawFrame(App& app)
{
    app.paintFrame(true);
}

std::string hitAfterFrame(App& app, float x, float y)
{
    drawFrame(app);
    return app.hitTest(x, y);
}

// Tests against the frame drawn last and draws none itself; after a state change, call drawFrame
// first.
void clickAt(App& app, float x, float y)
{
    app.dispatchAction(app.hitTest(x, y));
}

void selectAllIn(App& app, int field)
{
    app.focusField(field);
    // The selection runs from 0 to wherever focusField leaves the caret.
    app.selectionAnchor = 0;
}

void typeText(App& app, std::wstring_view text)
{
    for (const wchar_t unit : text) app.handleTextInput(unit);
}

bool fileHoldsJson(const fs::path& path, const nlohmann::json& value)
{
    // An absent file reads as this marker and not as null, because null is the content of fixture
    // files and a missing one would otherwise compare equal to it.
    const nlohmann::json missing = nlohmann::json::object({{"missing", true}});
    return readJsonFile(path, missing) == value;
}

bool fileExists(const fs::path& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool sameFolder(const fs::path& a, const fs::path& b)
{
    std::wstring left = a.lexically_normal().wstring();
    std::wstring right = b.lexically_normal().wstring();
    while (left.size() > 3 && (left.back() == L'\\' || left.back() == L'/')) left.pop_back();
    while (right.size() > 3 && (right.back() == L'\\' || right.back() == L'/')) right.pop_back();
    return !left.empty() && CompareStringOrdinal(left.c_str(), static_cast<int>(left.size()), right.c_str(),
                                                 static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

// Returns a copy made under taskMutex, as a running task may change the member.
fs::path verifiedFolderOf(App& app)
{
    std::lock_guard guard(app.taskMutex);
    return app.verifiedFolder;
}

bool busyOf(App& app)
{
    std::lock_guard guard(app.taskMutex);
    return app.busy;
}

std::string recordedVersion(const App& app, const fs::path& folder)
{
    return installedVersion(folder, app.manifestSource());
}

bool contains(std::wstring_view text, std::wstring_view part)
{
    return text.find(part) != std::wstring_view::npos;
}

}  // namespace lc
