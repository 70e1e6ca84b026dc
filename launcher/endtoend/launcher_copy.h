#pragma once
// A private, runnable copy of the built launcher with the fixture's
// configuration, and the started program's window. The tests, the start-up
// benchmark and tools/run.sh use the same copy, so what the player sees in
// the screenshot is what a run of the fixture shows.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "launcher/endtoend/screen_image.h"
#include "testing/helper_process.h"

namespace lc::endtoend {

inline constexpr const wchar_t* kLauncherProgram = L"TrevalonLauncher.exe";
inline constexpr const wchar_t* kLauncherWindowClass = L"TREVALON_Launcher";

// One server row of the fixture, in the configuration document's terms.
struct FixtureServer {
    int id;
    const char* name;
    const char* hint;
    int online;
    int maxOnline;
    const char* color;
};
inline constexpr FixtureServer kFixtureServers[] = {
    {11, "Северный", "Тестовый сервер", 37, 500, "#3b82f6"},
    {12, "Южный", "", 412, 1000, "#ff66cc"},
};

// The banner is a plain picture the copy writes itself: its colour is known,
// so a check can tell that the configured banner was drawn.
inline constexpr const char* kFixtureBanner = "cached/fixture-banner.png";
inline constexpr Rgb kFixtureBannerColour{46, 139, 87};

// The built-in isolated document with the fixture's servers, news, one event
// and one banner; live server queries are off, so the counts are the
// document's own. A windowWidthDip above 0 is the window width the
// document's settings ask for; 0 leaves the launcher's default.
nlohmann::json fixtureLauncherDocument(const std::filesystem::path& gameFolder, int windowWidthDip = 0);

// Writes the program and its assets from programFolder into folder (made
// when missing), the fixture banner into its assets, "config/launcher.json"
// and an empty game folder "game". Returns the copied program's path. The
// calling thread must be in a COM apartment (the banner is a PNG).
std::filesystem::path writeLauncherCopy(const std::filesystem::path& programFolder, const std::filesystem::path& folder,
                                        int windowWidthDip = 0);

// The started launcher. The process is ended on destruction when it still
// runs, so a failing check leaves nothing behind.
class RunningLauncher {
public:
    RunningLauncher(const std::filesystem::path& program, const std::vector<std::wstring>& arguments);

    // Waits until the process shows a visible window of the class (the
    // launcher's unless told). Throws when the process ends first or the
    // time runs out; pause is the wait between two looks.
    HWND waitForWindow(std::chrono::milliseconds limit, std::chrono::milliseconds pause = std::chrono::milliseconds(20),
                       const wchar_t* windowClass = kLauncherWindowClass);
    // Waits until ready(window) holds, trying again whenever the process
    // has not ended within pause. Throws as waitForWindow does.
    template <class Ready>
    void waitUntil(std::chrono::milliseconds limit, std::chrono::milliseconds pause, const char* what, Ready&& ready);
    // Asks the window to close (WM_CLOSE) and returns the exit code; throws
    // when the process is still running after limit.
    DWORD close(std::chrono::milliseconds limit);

    HWND window() const noexcept { return window_; }
    DWORD processId() const noexcept { return process_.id(); }

private:
    [[noreturn]] void fail(const std::string& what);
    bool endedWithin(std::chrono::milliseconds pause);

    testing::HelperProcess process_;
    HWND window_ = nullptr;
};

template <class Ready>
void RunningLauncher::waitUntil(std::chrono::milliseconds limit, std::chrono::milliseconds pause, const char* what,
                                Ready&& ready)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ready(window_)) {
        if (endedWithin(pause)) fail(std::string("the launcher ended while waiting for ") + what);
        if (std::chrono::steady_clock::now() >= deadline) fail(std::string("timed out waiting for ") + what);
    }
}

// The first frame has been presented: the header card's white fill is on the
// screen (the card is the first opaque white of the main screen).
bool headerCardShown(HWND window);

}  // namespace lc::endtoend
