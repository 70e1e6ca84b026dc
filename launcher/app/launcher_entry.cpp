#include "launcher/app/launcher_entry.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "core/folders.h"
#include "core/launcher_log.h"
#include "core/text.h"
#include "core/win_error.h"
#include "launcher/app/launcher_options.h"
#include "launcher/app/quick_play.h"
#include "launcher/ui/launcher_window.h"
#include "launcher/ui/window_geometry.h"

namespace lc {
namespace {

constexpr int kSmallestWidthDip = 720;
constexpr int kLargestWidthDip = 7680;

RECT placement(const App& app, const RECT& work, unsigned dpi, int widthDip)
{
    return app.designActive ? initialWindowRect(work, dpi, widthDip) : nativeWindowRect(work, dpi, widthDip);
}

}  // namespace

int requestedWindowWidthDip(const nlohmann::json& settings, bool designActive)
{
    const int fallback = designActive ? kDesignWindowWidthDip : kNativeWindowWidthDip;
    const auto found = settings.find("windowWidthDip");
    if (found == settings.end() || !found->is_number_integer()) return fallback;
    // Unsigned and signed JSON integers both count; compare in 64 bits so
    // that a huge value cannot wrap into the range.
    const bool isUnsigned = found->is_number_unsigned();
    if (isUnsigned && found->get<std::uint64_t>() > static_cast<std::uint64_t>(kLargestWidthDip)) return fallback;
    const std::int64_t width = isUnsigned ? static_cast<std::int64_t>(found->get<std::uint64_t>())
                                          : found->get<std::int64_t>();
    return width >= kSmallestWidthDip && width <= kLargestWidthDip ? static_cast<int>(width) : fallback;
}

bool designPagePresent(const std::filesystem::path& assetsRoot)
{
    std::error_code unreadable;
    return std::filesystem::is_regular_file(assetsRoot / L"assets" / L"design" / L"index.html", unreadable);
}

RECT checkedWorkArea(const RECT& work)
{
    if (work.left >= work.right || work.top >= work.bottom)
        throw std::runtime_error("Cannot determine monitor work area");
    return work;
}

RECT workAreaUnderCursor()
{
    POINT cursor{};
    GetCursorPos(&cursor);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (GetMonitorInfoW(MonitorFromPoint(cursor, MONITOR_DEFAULTTOPRIMARY), &monitor))
        return checkedWorkArea(monitor.rcWork);
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return checkedWorkArea(work);
}

UniqueWindow createLauncherWindow(App& app, HINSTANCE instance, int showCommand)
{
    registerLauncherWindowClass(instance);
    const RECT work = workAreaUnderCursor();
    const int widthDip = requestedWindowWidthDip(app.model.settings, app.designActive);
    const RECT first = placement(app, work, GetDpiForSystem(), widthDip);
    app.windowCreationError.clear();
    UniqueWindow window(CreateWindowExW(0, kLauncherWindowClass, kLauncherWindowTitle, kLauncherWindowStyle,
                                        first.left, first.top, first.right - first.left, first.bottom - first.top,
                                        nullptr, nullptr, instance, &app));
    if (!window) {
        if (!app.windowCreationError.empty())
            throw std::runtime_error("Cannot create launcher window: " + app.windowCreationError);
        throwLastError("Cannot create launcher window");
    }
    // The system DPI is only a guess for the monitor the window landed on.
    const RECT placed = placement(app, work, windowDpi(window.get()), widthDip);
    checkWin(SetWindowPos(window.get(), nullptr, placed.left, placed.top, placed.right - placed.left,
                          placed.bottom - placed.top, SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER),
             "Cannot place the launcher window");
    ShowWindow(window.get(), showCommand);
    UpdateWindow(window.get());
    return window;
}

int runMessageLoop()
{
    MSG message{};
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) return static_cast<int>(message.wParam);
        if (got == -1) return 1;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

int runLauncher(HINSTANCE instance, int showCommand)
{
    return runLauncher(instance, showCommand, commandLineArguments(GetCommandLineW()));
}

int runLauncher(HINSTANCE instance, int showCommand, std::span<const std::wstring> arguments)
{
    // Before anything else: a malformed quick play ends the process in every
    // mode, with nothing built yet.
    const std::optional<QuickPlayRequest> quickPlay = parseQuickPlayArguments(arguments);
    const LauncherOptions options = parseLauncherOptions(arguments);
    App app(launcherFolder(), options.isolated());
    app.designActive = designPagePresent(app.assetsRoot);
    // Declared after the App so that it goes first: a window left alive by
    // an error must not outlive the App its procedure points to.
    UniqueWindow window = createLauncherWindow(app, instance, showCommand);
    if (quickPlay) beginQuickPlay(app, *quickPlay);
    const int code = runMessageLoop();
    if (!IsWindow(window.get())) window.release();
    return code;
}

std::wstring fatalErrorText(const std::exception& error)
{
    return utf8ToWideLenient(error.what());
}

int reportFatalError(const std::wstring& text, UiPort& ui) noexcept
{
    try {
        logLine(wideToUtf8(text));
    } catch (...) {
        // Text that does not convert is still shown below.
    }
    // A window destroyed on the way out posted its quit message; left in the
    // queue it would close the box at once.
    MSG quit{};
    while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    try {
        ui.messageBox(nullptr, text, L"TREVALON", MB_ICONERROR);
    } catch (...) {
        // Nothing is left to report the box's own failure to.
    }
    return 1;
}

int runReportingErrors(const std::function<int()>& body, UiPort& ui) noexcept
{
    std::wstring failure;
    try {
        return body();
    } catch (const std::exception& error) {
        failure = fatalErrorText(error);
    } catch (...) {
        failure = L"Unknown error";
    }
    return reportFatalError(failure, ui);
}

}  // namespace lc
