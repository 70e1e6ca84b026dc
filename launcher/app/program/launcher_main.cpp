// The launcher's process entry: process set-up, then the window mode, and the
// last-resort report of any error that escapes it.
#include <windows.h>

#include "core/com_apartment.h"
#include "launcher/app/launcher_entry.h"
#include "launcher/app/ui_port.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand)
{
    // Neither result matters: an apartment that exists already serves, and
    // older systems (and Wine) refuse per-monitor v2 awareness.
    const lc::ComApartment apartment(COINIT_APARTMENTTHREADED);
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);

    return lc::runReportingErrors([&] { return lc::runLauncher(instance, showCommand); }, *lc::shellUiPort());
}
