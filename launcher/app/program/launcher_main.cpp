// The launcher's process entry: process set-up, then a self-check mode or the
// window mode, and the last-resort report of any error that escapes them.
#include <windows.h>

#include <exception>
#include <string>

#include "core/com_apartment.h"
#include "core/launcher_log.h"
#include "core/text.h"
#include "launcher/app/launcher_entry.h"
#include "launcher/selfcheck/self_check_modes.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand)
{
    // Neither result matters: an apartment that exists already serves, and
    // older systems (and Wine) refuse per-monitor v2 awareness.
    const lc::ComApartment apartment(COINIT_APARTMENTTHREADED);
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);

    std::wstring failure;
    try {
        return lc::runLauncher(instance, showCommand, lc::runSelfCheckModes);
    } catch (const std::exception& error) {
        failure = lc::fatalErrorText(error);
    } catch (...) {
        failure = L"Unknown error";
    }
    lc::logLine(lc::wideToUtf8(failure));
    // A window destroyed on the way out posted its quit message; left in the
    // queue it would close the box at once.
    MSG quit{};
    while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    MessageBoxW(nullptr, failure.c_str(), L"TREVALON", MB_ICONERROR);
    return 1;
}
