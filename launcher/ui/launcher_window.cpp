// The launcher window's procedure. The window has no system frame and no
// child windows: it is all client area, painted by the renderer, with its own
// resize grip and its own drag band. Each message is one row of the table
// below; every row runs inside the one failure boundary.
#include "launcher/ui/launcher_window.h"

#include <dwmapi.h>
#include <windowsx.h>

#include <algorithm>
#include <array>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/folders.h"
#include "core/launcher_log.h"
#include "core/paint_scope.h"
#include "core/text.h"
#include "core/unique_resource.h"
#include "core/win_error.h"
#include "launcher/ui/design_host.h"
#include "launcher/ui/settings_dialog.h"
#include "launcher/ui/window_geometry.h"

namespace lc {
namespace {

constexpr wchar_t kWindowFailureTitle[] = L"Ошибка окна лаунчера";
constexpr UINT kDesignFramePeriodMs = 100;
// Canvas rows above this line that hold no widget drag the window.
constexpr float kDragBandHeight = 300.0f;
// Thumb travel to content offset: the lists are taller than their tracks.
constexpr float kServerThumbRatio = 3.1f;
constexpr float kSettingsThumbRatio = 3.1978571f;
constexpr float kServerRowHeight = 200.0f;
constexpr float kServerListVisible = 1370.0f;

struct WindowMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

LRESULT byDefault(const WindowMessage& m)
{
    return DefWindowProcW(m.window, m.message, m.wParam, m.lParam);
}

LRESULT repaint(const App& app)
{
    app.invalidate();
    return 0;
}

// The window draws its own frame; DWM must not draw one around it. Wine has
// no such policy and may refuse it, which changes nothing that is seen.
void disableFrameRendering(HWND window)
{
    const DWMNCRENDERINGPOLICY policy = DWMNCRP_DISABLED;
    DwmSetWindowAttribute(window, DWMWA_NCRENDERING_POLICY, &policy, sizeof(policy));
}

// A client point of a mouse message in canvas units; none without a renderer.
std::optional<std::pair<float, float>> canvasPoint(const App& app, LPARAM lParam)
{
    if (!app.renderer) return std::nullopt;
    return std::pair{static_cast<float>(GET_X_LPARAM(lParam)) / app.renderer->scaleX(),
                     static_cast<float>(GET_Y_LPARAM(lParam)) / app.renderer->scaleY()};
}

SIZE windowSize(HWND window)
{
    RECT rect{};
    checkWin(GetWindowRect(window, &rect), "Cannot read the launcher window's rectangle");
    return {rect.right - rect.left, rect.bottom - rect.top};
}

LRESULT onCreate(App& app, const WindowMessage& m)
{
    disableFrameRendering(m.window);
    RECT client{};
    checkWin(GetClientRect(m.window, &client), "Cannot read the launcher window's client area");
    if (app.designActive) {
        // Whatever fails on the way is posted and turns the window native.
        app.designHost = std::make_shared<design::Host>(m.window, app.assetsRoot / L"assets" / L"design");
        app.designHost->start(userDataFolder() / (app.isolated ? L"DesignTest" : L"DesignWebView"));
    } else {
        app.renderer = std::make_unique<Renderer>(app.assetsRoot / L"assets", m.window,
                                                  static_cast<std::uint32_t>(client.right),
                                                  static_cast<std::uint32_t>(client.bottom));
    }
    checkWin(SetTimer(m.window, kFrameTimerId, app.designActive ? kDesignFramePeriodMs : kFramePeriodMs, nullptr),
             "Cannot start the launcher's timer");
    return 0;
}

LRESULT onDestroy(App& app, const WindowMessage& m)
{
    app.designHost.reset();
    if (app.trayIconShown) app.setTrayIcon(false);
    KillTimer(m.window, kFrameTimerId);
    PostQuitMessage(0);
    return 0;
}

LRESULT onMove(App& app, const WindowMessage& m)
{
    if (app.designHost) app.designHost->notifyParentMoved();
    return byDefault(m);
}

LRESULT onSize(App& app, const WindowMessage& m)
{
    // Also when minimised: the control is hidden then, its bounds kept.
    if (app.designHost) app.designHost->syncBounds();
    if (m.wParam == SIZE_MINIMIZED || (!app.renderer && !app.designActive)) return 0;
    const int width = LOWORD(m.lParam);
    const int height = HIWORD(m.lParam);
    int radius = 0;
    if (app.designActive) {
        radius = MulDiv(width, 120, 5585);
    } else {
        app.renderer->resize(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
        radius = static_cast<int>(app.renderer->scaleX() * 100.0f);
    }
    // The system owns a region it accepted; a refused one stays ours to
    // delete, and the window stays rectangular until the next size.
    UniqueRegion region(CreateRoundRectRgn(0, 0, width + 1, height + 1, radius, radius));
    if (region && SetWindowRgn(m.window, region.get(), TRUE)) region.release();
    return repaint(app);
}

LRESULT onPaint(App& app, const WindowMessage& m)
{
    const PaintScope paint(m.window);
    if (app.designActive)
        FillRect(paint.dc(), &paint.area(), static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    else
        app.paintFrame(true);
    return 0;
}

LRESULT onClose(App& app, const WindowMessage& m)
{
    // Hidden for the game: closing hides again; only the menu's exit ends.
    if (app.hiddenInTray && !app.exitFromTray) {
        app.resumeTask();
        ShowWindow(m.window, SW_HIDE);
        return 0;
    }
    bool busy = false;
    {
        std::lock_guard lock(app.taskMutex);
        busy = app.busy;
    }
    if (busy) {
        // The task must see the cancel even while paused; the window goes
        // when its end has been handled (kTaskFinishedMessage).
        app.cancel.exchange(true);
        app.resumeTask();
        app.closePending = true;
        return 0;
    }
    app.commitFocusedField();
    app.saveSettings();
    checkWin(DestroyWindow(m.window), "Cannot close the launcher window");
    return 0;
}

LRESULT onSetFocus(App& app, const WindowMessage&)
{
    // Before "ready" the page has nothing to take the focus.
    if (app.designHost && app.designHost->ready) app.designHost->moveFocus();
    return 0;
}

LRESULT onSetCursor(App&, const WindowMessage& m)
{
    if (LOWORD(m.lParam) != HTBOTTOMRIGHT) return byDefault(m);
    SetCursor(LoadCursorW(nullptr, IDC_SIZENWSE));
    return TRUE;
}

LRESULT onGetMinMaxInfo(App& app, const WindowMessage& m)
{
    auto* info = reinterpret_cast<MINMAXINFO*>(m.lParam);
    const RECT work = windowWorkArea(m.window);
    const unsigned dpi = windowDpi(m.window);
    const auto [minWidth, minHeight] = app.designActive ? designMinTrackSize(work, dpi) : nativeMinTrackSize(work, dpi);
    const auto [maxWidth, maxHeight] = app.designActive ? designMaxTrackSize(work) : nativeMaxTrackSize(work);
    info->ptMinTrackSize = {minWidth, minHeight};
    info->ptMaxTrackSize = {maxWidth, maxHeight};
    return 0;
}

// Never HTCAPTION: a drag starts only from an empty spot of the top band,
// which the button-down rule decides with the hit regions.
LRESULT onNcHitTest(App&, const WindowMessage& m)
{
    POINT point{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
    ScreenToClient(m.window, &point);
    RECT client{};
    GetClientRect(m.window, &client);
    return nativeGripHit(point, {client.right, client.bottom}, windowDpi(m.window)) ? HTBOTTOMRIGHT : HTCLIENT;
}

LRESULT onNcActivate(App& app, const WindowMessage& m)
{
    app.invalidate();
    // lParam -1 keeps the default procedure from drawing a frame.
    return DefWindowProcW(m.window, m.message, m.wParam, -1);
}

LRESULT onKeyDown(App& app, const WindowMessage& m)
{
    app.handleKeyDown(m.wParam);
    return 0;
}

LRESULT onChar(App& app, const WindowMessage& m)
{
    // Backspace, tab and return arrive as keys as well; only their key
    // message acts.
    const auto unit = static_cast<wchar_t>(m.wParam);
    if (unit != 8 && unit != 9 && unit != 13) app.handleTextInput(unit);
    return 0;
}

LRESULT onTimer(App& app, const WindowMessage&)
{
    app.tick();
    app.pushDesignState(false);
    return 0;
}

const wchar_t* cursorFor(const std::string& id)
{
    if (id.starts_with("field:")) return IDC_IBEAM;
    if (!id.empty() && id != "modal") return IDC_HAND;
    return IDC_ARROW;
}

LRESULT onMouseMove(App& app, const WindowMessage& m)
{
    const auto point = canvasPoint(app, m.lParam);
    if (!point) return 0;
    app.pointerX = point->first;
    app.pointerY = point->second;
    if (!app.trackingMouse) {
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, m.window, 0};
        // A refused request is asked again on the next move.
        if (TrackMouseEvent(&track)) app.trackingMouse = true;
    }
    if (app.draggingScroll) {
        const float dy = app.pointerY - app.dragStartY;
        if (app.pressedId == "scrollbar") {
            const float limit =
                static_cast<float>(app.model.servers.size()) * kServerRowHeight + kServerRowHeight - kServerListVisible;
            app.serverScroll = std::clamp(app.dragStartScroll + dy * kServerThumbRatio, 0.0f, std::max(limit, 0.0f));
        } else {
            app.settingsScroll =
                std::clamp(app.dragStartScroll + dy * kSettingsThumbRatio, 0.0f, kSettingsScrollMax);
        }
        return repaint(app);
    }
    std::string id = app.hitTest(app.pointerX, app.pointerY);
    const wchar_t* cursor = cursorFor(id);
    if (id != app.hoveredId) {
        app.hoveredId = std::move(id);
        app.invalidate();
    }
    SetCursor(LoadCursorW(nullptr, cursor));
    return 0;
}

LRESULT onButtonDown(App& app, const WindowMessage& m)
{
    const auto point = canvasPoint(app, m.lParam);
    if (!point) return 0;
    SetFocus(m.window);
    app.pressedId = app.hitTest(point->first, point->second);
    if (app.pressedId == "scrollbar" || app.pressedId == "settings-scroll") {
        app.draggingScroll = true;
        app.dragStartY = point->second;
        app.dragStartScroll = app.pressedId == "scrollbar" ? app.serverScroll : app.settingsScroll;
        SetCapture(m.window);
    } else if (app.pressedId.empty() && app.dialog == 0 && point->second < kDragBandHeight) {
        POINT screen{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
        ClientToScreen(m.window, &screen);
        ReleaseCapture();
        // Sent, not handed to the default procedure: the system's move loop
        // starts from the window's own message.
        SendMessageW(m.window, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
    }
    return 0;
}

LRESULT onButtonUp(App& app, const WindowMessage& m)
{
    if (app.draggingScroll) {
        app.draggingScroll = false;
        // The thumb is no widget to click: the press ends here, so a later
        // release without a press cannot match it.
        app.pressedId.clear();
        ReleaseCapture();
        return 0;
    }
    const auto point = canvasPoint(app, m.lParam);
    if (!point) return 0;
    const std::string id = app.hitTest(point->first, point->second);
    const std::string pressed = std::exchange(app.pressedId, std::string());
    if (id == pressed) app.dispatchAction(id);
    return 0;
}

LRESULT onMouseWheel(App& app, const WindowMessage& m)
{
    app.scrollByWheel(static_cast<float>(GET_WHEEL_DELTA_WPARAM(m.wParam)) / 120.0f);
    return 0;
}

LRESULT onSizing(App& app, const WindowMessage& m)
{
    auto* proposed = reinterpret_cast<RECT*>(m.lParam);
    const RECT work = windowWorkArea(m.window);
    const unsigned dpi = windowDpi(m.window);
    const int edge = static_cast<int>(m.wParam);
    *proposed = app.designActive ? designSizingRect(*proposed, work, dpi, edge, app.sizingStartSize)
                                 : nativeSizingRect(*proposed, app.sizingStartSize, edge, work, dpi);
    return TRUE;
}

LRESULT onEnterSizeMove(App& app, const WindowMessage& m)
{
    app.commitFocusedField();
    const SIZE size = windowSize(m.window);
    app.sizingStartSize = {size.cx, size.cy};
    return 0;
}

// After every move or size loop, in both faces: the next start opens the
// window at this width.
LRESULT onExitSizeMove(App& app, const WindowMessage& m)
{
    const int widthDip = MulDiv(windowSize(m.window).cx, 96, static_cast<int>(windowDpi(m.window)));
    nlohmann::json& settings = app.model.settings;
    settings["windowWidthDip"] = widthDip;
    // A hand-edited settings file may hold anything here; the remembered
    // width must not fail on it.
    if (!settings["userOverrides"].is_object()) settings["userOverrides"] = nlohmann::json::object();
    settings["userOverrides"]["windowWidthDip"] = true;
    app.saveSettings();
    return 0;
}

LRESULT onMouseLeave(App& app, const WindowMessage&)
{
    app.trackingMouse = false;
    app.hoveredId.clear();
    return repaint(app);
}

LRESULT onDpiChanged(App& app, const WindowMessage& m)
{
    const RECT suggested = *reinterpret_cast<const RECT*>(m.lParam);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    const RECT work = GetMonitorInfoW(MonitorFromRect(&suggested, MONITOR_DEFAULTTONEAREST), &monitor)
                          ? monitor.rcWork
                          : windowWorkArea(m.window);
    const unsigned dpi = LOWORD(m.wParam);
    const RECT next = app.designActive ? designWindowRectForDpi(suggested, work, dpi)
                                       : nativeWindowRectForDpi(suggested, work, dpi);
    placeWindow(m.window, next, "Cannot place the launcher window");
    return 0;
}

LRESULT onThemeChanged(App& app, const WindowMessage& m)
{
    disableFrameRendering(m.window);
    return repaint(app);
}

// The task thread has posted its end: the completion continues the flow, and
// a close that waited for the task destroys the window afterwards.
LRESULT onTaskFinished(App& app, const WindowMessage& m)
{
    app.onTaskFinished();
    if (app.closePending) checkWin(DestroyWindow(m.window), "Cannot close the launcher window");
    return 0;
}

LRESULT onTrayIcon(App& app, const WindowMessage& m)
{
    handleTrayIconMessage(app, m.lParam);
    return 0;
}

// The host queued a page message, or the HTML face failed somewhere on
// its way (the host, the page or its ready watch).
LRESULT onDesignMessageQueued(App& app, const WindowMessage&)
{
    app.drainDesignMessages();
    return 0;
}

LRESULT onDesignFailed(App& app, const WindowMessage&)
{
    app.fallBackToNativeUi();
    return 0;
}

LRESULT returnZero(App&, const WindowMessage&)
{
    return 0;
}

LRESULT returnOne(App&, const WindowMessage&)
{
    return 1;
}

struct MessageRow {
    UINT message;
    LRESULT (*handle)(App&, const WindowMessage&);
};

constexpr std::array kMessageTable{
    MessageRow{WM_CREATE, onCreate},
    MessageRow{WM_DESTROY, onDestroy},
    MessageRow{WM_MOVE, onMove},
    MessageRow{WM_SIZE, onSize},
    MessageRow{WM_SETFOCUS, onSetFocus},
    MessageRow{WM_PAINT, onPaint},
    MessageRow{WM_CLOSE, onClose},
    // The frame paints every pixel.
    MessageRow{WM_ERASEBKGND, returnOne},
    MessageRow{WM_SETCURSOR, onSetCursor},
    MessageRow{WM_GETMINMAXINFO, onGetMinMaxInfo},
    // The whole window is client area and nothing non-client is drawn.
    MessageRow{WM_NCCALCSIZE, returnZero},
    MessageRow{WM_NCPAINT, returnZero},
    MessageRow{WM_NCHITTEST, onNcHitTest},
    MessageRow{WM_NCACTIVATE, onNcActivate},
    MessageRow{WM_KEYDOWN, onKeyDown},
    MessageRow{WM_CHAR, onChar},
    MessageRow{WM_TIMER, onTimer},
    MessageRow{WM_MOUSEMOVE, onMouseMove},
    MessageRow{WM_LBUTTONDOWN, onButtonDown},
    MessageRow{WM_LBUTTONUP, onButtonUp},
    MessageRow{WM_MOUSEWHEEL, onMouseWheel},
    MessageRow{WM_SIZING, onSizing},
    MessageRow{WM_ENTERSIZEMOVE, onEnterSizeMove},
    MessageRow{WM_EXITSIZEMOVE, onExitSizeMove},
    MessageRow{WM_MOUSELEAVE, onMouseLeave},
    MessageRow{WM_DPICHANGED, onDpiChanged},
    MessageRow{WM_THEMECHANGED, onThemeChanged},
    MessageRow{WM_DWMCOMPOSITIONCHANGED, onThemeChanged},
    MessageRow{kTaskFinishedMessage, onTaskFinished},
    MessageRow{kTrayIconMessage, onTrayIcon},
    MessageRow{design::kDesignMessageQueued, onDesignMessageQueued},
    MessageRow{design::kDesignFailedMessage, onDesignFailed},
};

// Registered once, on the first message, by whichever thread gets there.
UINT taskbarCreatedMessage()
{
    static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
    return message;
}

// The web view of the HTML face takes keys and the mouse itself.
bool inputOfTheWebView(UINT message)
{
    return message == WM_KEYDOWN || message == WM_CHAR || (message >= WM_MOUSEFIRST && message <= 0x020E);
}

LRESULT dispatch(App& app, const WindowMessage& m)
{
    const UINT taskbarCreated = taskbarCreatedMessage();
    if (taskbarCreated != 0 && m.message == taskbarCreated && app.hiddenInTray) {
        // The old icon died with the shell; without a new one the player
        // would have neither window nor icon, so the window comes back.
        app.trayIconShown = false;
        if (!app.setTrayIcon(true)) app.restoreFromTray();
        return 0;
    }
    if (app.designActive && inputOfTheWebView(m.message)) return byDefault(m);
    for (const MessageRow& row : kMessageTable)
        if (row.message == m.message) return row.handle(app, m);
    return byDefault(m);
}

App* boundApp(HWND window)
{
    return reinterpret_cast<App*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

}  // namespace

LRESULT runWindowHandler(App& app, UINT message, const std::function<LRESULT()>& handler) noexcept
{
    std::string failure;
    try {
        return handler();
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "Unknown error";
    }
    try {
        if (message == WM_CREATE) {
            logLine("Cannot create the launcher window: " + failure);
            app.windowCreationError = failure;
            return -1;
        }
        // The message loop must still end when the window goes.
        if (message == WM_DESTROY) PostQuitMessage(0);
        std::wstring text = utf8ToWideLenient(failure);
        auto& shown = app.shownWindowFailures;
        if (std::find(shown.begin(), shown.end(), text) == shown.end()) {
            logLine("Launcher window: " + failure);
            shown.push_back(text);
            app.showMessage(kWindowFailureTitle, std::move(text));
            app.invalidate();
        }
    } catch (...) {
        // Out of memory while reporting: the message still counts as handled.
    }
    return 0;
}

void registerLauncherWindowClass(HINSTANCE instance)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = launcherWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kProgramIconId));
    windowClass.hIconSm = windowClass.hIcon;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kLauncherWindowClass;
    RegisterClassExW(&windowClass);
}

LRESULT CALLBACK launcherWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        if (auto* app = static_cast<App*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams)) {
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(app));
            app->window = window;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
    App* app = boundApp(window);
    if (!app) return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        // The App outlives its window: nothing may reach the dead handle.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        if (app->window == window) app->window = nullptr;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    const WindowMessage m{window, message, wParam, lParam};
    return runWindowHandler(*app, message, [&] { return dispatch(*app, m); });
}

}  // namespace lc
