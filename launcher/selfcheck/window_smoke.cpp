/*
 * Creates a probe window with the launcher's window procedure and the given App, sends it the
 * messages that the system would send during activation, theme changes and a sizing drag, and
 * records what the window answers. The cases form one sequence on the same window: the hit tests
 * use the size measured at the start, and the drag then changes the size that the ratio, renderer
 * and remembered width cases read. A failed case is recorded and the run goes on, while a failed
 * creation throws before a report exists.
 */
#include "launcher/selfcheck/window_smoke.h"

#include <dwmapi.h>

#include <stdexcept>
#include <string>
#include <utility>

#include "core/unique_resource.h"
#include "core/win_error.h"
#include "launcher/selfcheck/smoke_cases.h"
#include "launcher/ui/launcher_window.h"
#include "launcher/ui/window_geometry.h"

namespace lc {
namespace {

constexpr wchar_t kProbeTitle[] = L"TREVALON internal window probe";
constexpr char kProbeMode[] = "Hidden native test window; no desktop input or game interaction";
constexpr int kProbeWidthDip = 864;
// Repeats of the activation cycle that must not bring the frame back.
constexpr int kActivationCycles = 20;
// Added to the height alone, so the proposed rectangle is off the 3:2 ratio and the window
// procedure has something to correct.
constexpr int kSizingDragPixels = 80;

struct ClientSize {
    int width = 0;
    int height = 0;
};

// A client rectangle starts at (0, 0), so its right and bottom are the width and height.
ClientSize clientSize(HWND window)
{
    RECT client{};
    checkWin(GetClientRect(window, &client), "Cannot read the probe window's client area");
    return {client.right, client.bottom};
}

RECT windowRect(HWND window)
{
    RECT rect{};
    checkWin(GetWindowRect(window, &rect), "Cannot read the probe window's rectangle");
    return rect;
}

UniqueWindow createProbe(App& app)
{
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = launcherWindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowProbeClass;
    // A class that is missing after all makes the creation below fail.
    RegisterClassW(&windowClass);

    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const RECT rect = nativeWindowRect(work, GetDpiForSystem(), kProbeWidthDip);
    // Emptied first, so that a text found after a failed creation comes from this creation and not
    // from an earlier one.
    app.windowCreationError.clear();
    // The App travels as the creation parameter, which is how the window procedure can reach it
    // from the first creation messages on.
    UniqueWindow window(CreateWindowExW(WS_EX_TOOLWINDOW, kWindowProbeClass, kProbeTitle, kLauncherWindowStyle,
                                        rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, nullptr,
                                        nullptr, instance, &app));
    if (!window) {
        if (!app.windowCreationError.empty())
            throw std::runtime_error("Cannot create native resize probe: " + app.windowCreationError);
        throwLastError("Cannot create native resize probe");
    }
    return window;
}

// What DWM answers for non-client rendering: disabled only when the query
// succeeds and says so (a failed query leaves the preset "enabled").
bool systemFrameDisabled(HWND window)
{
    BOOL enabled = TRUE;
    const HRESULT result = DwmGetWindowAttribute(window, DWMWA_NCRENDERING_ENABLED, &enabled, sizeof(enabled));
    return SUCCEEDED(result) && !enabled;
}

// The hit test the window procedure gives a client point, asked the way the
// system asks: in screen coordinates packed into lParam.
LRESULT hitTestAt(HWND window, POINT client)
{
    ClientToScreen(window, &client);
    return SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(client.x, client.y));
}

// Scales a point of a 3600 by 2400 canvas to client pixels, rounded to the nearest: in a client of
// 864 by 576, (3524, 2376) becomes (846, 570).
POINT canvasPoint(int x, int y, ClientSize size)
{
    return {MulDiv(x, size.width, 3600), MulDiv(y, size.height, 2400)};
}

// A missing or non-integer entry gives 0, which fails the comparison as a case instead of throwing
// out of the run.
int rememberedWidthDip(const nlohmann::json& settings)
{
    const auto found = settings.find("windowWidthDip");
    return found != settings.end() && found->is_number_integer() ? found->get<int>() : 0;
}

}  // namespace

int windowSmoke(App& app, const std::filesystem::path& report)
{
    UniqueWindow probe = createProbe(app);
    const HWND window = probe.get();
    nlohmann::json cases = nlohmann::json::array();

    const RECT outer = windowRect(window);
    const ClientSize first = clientSize(window);
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    recordSmokeCase(cases, "native launcher window has a Windows sizing frame", (style & WS_THICKFRAME) != 0);
    // Equal sizes mean that the non-client area takes no pixels on any side.
    recordSmokeCase(cases, "standard frame is removed and client occupies whole window",
                    first.width == outer.right - outer.left && first.height == outer.bottom - outer.top);
    recordSmokeCase(cases, "DWM cannot paint a system border over the launcher", systemFrameDisabled(window));

    for (int cycle = 0; cycle < kActivationCycles; ++cycle) {
        SendMessageW(window, WM_NCACTIVATE, 0, 0);
        // A wParam of 1 asks for the whole frame to be painted; together with the activation
        // changes around it, this is where default handling would draw a system frame.
        SendMessageW(window, WM_NCPAINT, 1, 0);
        SendMessageW(window, WM_NCACTIVATE, 1, 0);
    }
    SendMessageW(window, WM_THEMECHANGED, 0, 0);
    SendMessageW(window, WM_DWMCOMPOSITIONCHANGED, 0, 0);
    recordSmokeCase(cases, "activation and theme cycles retain disabled system frame", systemFrameDisabled(window));

    recordSmokeCase(cases, "visible grip receives actual HTBOTTOMRIGHT from WindowProc",
                    hitTestAt(window, canvasPoint(3524, 2376, first)) == HTBOTTOMRIGHT);
    recordSmokeCase(cases, "footer receives client hit rather than resize hit",
                    hitTestAt(window, canvasPoint(3500, 2300, first)) == HTCLIENT);

    SendMessageW(window, WM_ENTERSIZEMOVE, 0, 0);
    RECT sizing = outer;
    sizing.bottom += kSizingDragPixels;
    // The handler gets a pointer to the rectangle and may correct it in place, so sizing is read
    // again below as the size to apply.
    const LRESULT sized = SendMessageW(window, WM_SIZING, WMSZ_BOTTOMRIGHT, reinterpret_cast<LPARAM>(&sizing));
    recordSmokeCase(cases, "native WM_SIZING is handled", sized == TRUE);

    // A refused move is what the next two cases observe; it must not end
    // the probe before every case has run.
    SetWindowPos(window, nullptr, sizing.left, sizing.top, sizing.right - sizing.left, sizing.bottom - sizing.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    const ClientSize resized = clientSize(window);
    // Multiplying crosswise avoids a rounded division: 960 by 640 gives 1920 on both sides, while
    // 960 by 641 fails.
    recordSmokeCase(cases, "native resize keeps exact 3 to 2 client ratio", resized.height * 3 == resized.width * 2);
    // Without a renderer the case fails; the casts only match the unsigned pair that the renderer
    // returns.
    const bool targetFollows =
        app.renderer && app.renderer->targetPixelSize() ==
                            std::pair{static_cast<std::uint32_t>(resized.width), static_cast<std::uint32_t>(resized.height)};
    recordSmokeCase(cases, "Direct2D target resizes together with native client", targetFollows);

    // Closes the drag opened by WM_ENTERSIZEMOVE; the remembered width is read only after this
    // message.
    SendMessageW(window, WM_EXITSIZEMOVE, 0, 0);
    // Pixels are brought back to 96 DPI: 1296 pixels at 144 DPI must be remembered as 864.
    recordSmokeCase(cases, "manual size is remembered in DPI independent units",
                    rememberedWidthDip(app.model.settings) ==
                        MulDiv(resized.width, 96, static_cast<int>(windowDpi(window))));

    // The window goes while the App it points to is still alive, and before the report is written.
    probe.reset();
    return writeScenarioReport(report, kProbeMode, cases, false);
}

}  // namespace lc
