/*
 * Lays out a runnable launcher folder and follows the process started from it. writeLauncherCopy
 * fills the folder and stores the document that fixtureLauncherDocument builds from the fixture
 * tables. RunningLauncher polls for the window by process and class and keeps its handle, which
 * waitUntil and close work on, so waitForWindow has to succeed first. A wait that ends badly goes
 * through fail, which adds the process's exit state to the message.
 */
#include "launcher/endtoend/launcher_copy.h"

#include <stdexcept>

#include "core/text.h"
#include "launcher/config/configuration_loading.h"
#include "testing/temp_folder.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace lc::endtoend {
namespace {

struct FixtureNews {
    const char* title;
    const char* time;
    const char* color;
};
constexpr FixtureNews kFixtureNews[] = {
    {"Открыт набор на тестовый сервер", "сегодня", "#3b82f6"},
    {"Новая сборка игры: исправлены вылеты при загрузке карты", "вчера", "#ff66cc"},
};

struct WindowSearch {
    DWORD processId;
    const wchar_t* windowClass;
    HWND found;
};

// EnumWindows goes on while this returns TRUE and stops at FALSE, so found holds the first match,
// or stays null when no window fits.
BOOL CALLBACK matchLauncherWindow(HWND window, LPARAM context)
{
    auto& search = *reinterpret_cast<WindowSearch*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t name[64] = {};
    if (owner != search.processId || !IsWindowVisible(window) || !GetClassNameW(window, name, 64)) return TRUE;
    // The view makes this a comparison of characters; two bare pointers would compare addresses.
    if (std::wstring_view(name) != search.windowClass) return TRUE;
    search.found = window;
    return FALSE;
}

}  // namespace

json fixtureLauncherDocument(const fs::path& gameFolder, int windowWidthDip)
{
    json document = builtInLauncherDocument(true);
    document["previewGamePath"] = wideToUtf8(gameFolder.wstring());
    document["settings"]["queryServer"] = false;
    if (windowWidthDip > 0) document["settings"]["windowWidthDip"] = windowWidthDip;
    json servers = json::array();
    for (const FixtureServer& row : kFixtureServers) {
        // The port follows from the id: rows 11 and 12 get 7711 and 7712.
        servers.push_back({{"id", row.id},
                           {"name", row.name},
                           {"host", "127.0.0.1"},
                           {"port", 7700 + row.id},
                           {"color", row.color},
                           {"hint", row.hint},
                           {"online", row.online},
                           {"maxOnline", row.maxOnline}});
    }
    document["servers"] = std::move(servers);
    json news = json::array();
    for (const FixtureNews& row : kFixtureNews)
        news.push_back({{"title", row.title}, {"time", row.time}, {"color", row.color}, {"url", "https://example.invalid/news"}});
    document["news"] = std::move(news);
    // json::array keeps the outer level a list of one; the inner pairs, each starting with a
    // string, become an object.
    document["events"] = json::array({{{"id", "fixture-event"},
                                       {"title", "Тестовое событие недели"},
                                       {"url", "https://example.invalid/event"},
                                       {"color", "#f59e0b"},
                                       {"enabled", true}}});
    document["banners"] = json::array({kFixtureBanner});
    return document;
}

fs::path writeLauncherCopy(const fs::path& programFolder, const fs::path& folder, int windowWidthDip)
{
    const fs::path program = programFolder / kLauncherProgram;
    // Checked before anything is created, so a missing build leaves the target folder untouched.
    if (!fs::is_regular_file(program)) throw std::runtime_error("no built launcher at " + wideToUtf8(program.wstring()));
    fs::create_directories(folder / L"game");
    fs::copy_file(program, folder / kLauncherProgram, fs::copy_options::overwrite_existing);
    fs::copy(programFolder / L"assets", folder / L"assets",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // Comes after the assets are copied, so no file of that name among them can replace the
    // banner.
    savePng(solidImage(640, 480, kFixtureBannerColour), folder / L"assets" / utf8ToWide(kFixtureBanner));
    testing::writeFile(folder / L"config" / L"launcher.json", fixtureLauncherDocument(folder / L"game", windowWidthDip).dump(2));
    return folder / kLauncherProgram;
}

RunningLauncher::RunningLauncher(const fs::path& program, const std::vector<std::wstring>& arguments)
    : process_(program, arguments)
{
}

// Looks once before any deadline check, so even a zero limit finds a window that is already up.
// The last pause may run past the limit.
HWND RunningLauncher::waitForWindow(std::chrono::milliseconds limit, std::chrono::milliseconds pause,
                                    const wchar_t* windowClass)
{
    WindowSearch search{process_.id(), windowClass, nullptr};
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        EnumWindows(matchLauncherWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found) return window_ = search.found;
        if (endedWithin(pause)) fail("the program ended before it showed its window");
        if (std::chrono::steady_clock::now() >= deadline) fail("timed out waiting for the program's window");
    }
}

// The message is posted, not sent: a launcher that no longer handles messages cannot block the
// caller beyond limit.
DWORD RunningLauncher::close(std::chrono::milliseconds limit)
{
    if (!window_) throw std::logic_error("no launcher window to close");
    PostMessageW(window_, WM_CLOSE, 0, 0);
    const DWORD code = process_.wait(static_cast<DWORD>(limit.count()));
    if (code == STILL_ACTIVE) fail("the launcher did not end after WM_CLOSE");
    return code;
}

// A process handle is signalled when the process ends, so this wait doubles as the polling pause
// and returns early on an exit.
bool RunningLauncher::endedWithin(std::chrono::milliseconds pause)
{
    return WaitForSingleObject(process_.handle(), static_cast<DWORD>(pause.count())) == WAIT_OBJECT_0;
}

void RunningLauncher::fail(const std::string& what)
{
    // Preset so that a failed query reads as still running.
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process_.handle(), &code);
    throw std::runtime_error(what + (code == STILL_ACTIVE ? std::string(" (still running)")
                                                          : " (exit code " + std::to_string(code) + ")"));
}

// At 864 x 576 the box covers x 20 to 28 and y 23 to 61, 304 pixels, of which at least 274 must be
// bright.
bool headerCardShown(HWND window)
{
    const CanvasBox inside{85, 95, 30, 160};
    const ScreenImage part = captureClientBox(window, inside);
    return brightShare(part, {0, 0, kCanvasWidth, kCanvasHeight}, 235) >= 0.9;
}

}  // namespace lc::endtoend
