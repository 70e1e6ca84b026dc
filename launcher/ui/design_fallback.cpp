// The one-way switch from the HTML face to the native screens, when the page
// or its browser failed: the host goes, a renderer comes, and the window
// takes the native face's size. It stays native until the launcher restarts.
#include <windows.h>

#include <exception>
#include <memory>
#include <string>

#include "core/launcher_log.h"
#include "core/win_error.h"
#include "launcher/app/app.h"
#include "launcher/app/launcher_entry.h"
#include "launcher/ui/design_host.h"
#include "launcher/ui/launcher_window.h"
#include "launcher/ui/window_geometry.h"

namespace lc {
namespace {

constexpr wchar_t kNoInterfaceText[] = L"Не удалось открыть интерфейс. Перезапустите лаунчер.";
constexpr wchar_t kNoInterfaceCaption[] = L"TREVALON";

}  // namespace

void App::fallBackToNativeUi()
{
    if (!designActive) return;
    // A download paused from the page could not be resumed from anywhere.
    resumeTask();
    logLine("Local design unavailable, returning to native launcher");
    // Callbacks of the web view that arrive later find no host.
    designHost.reset();
    const int widthDip = requestedWindowWidthDip(model.settings, false);
    const RECT next = nativeWindowRect(windowWorkArea(window), windowDpi(window), widthDip);
    try {
        renderer = std::make_unique<Renderer>(assetsRoot / L"assets", window,
                                              static_cast<std::uint32_t>(next.right - next.left),
                                              static_cast<std::uint32_t>(next.bottom - next.top));
        designActive = false;
        placeWindow(window, next, "Cannot move the launcher window");
        checkWin(SetTimer(window, kFrameTimerId, kFramePeriodMs, nullptr), "Cannot start the launcher's timer");
        invalidate();
    } catch (const std::exception& error) {
        logLine(error.what());
        ui().messageBox(window, kNoInterfaceText, kNoInterfaceCaption, MB_ICONERROR);
        // Without a window a null target would post the close to the thread.
        if (window) PostMessageW(window, WM_CLOSE, 0, 0);
    }
}

}  // namespace lc
