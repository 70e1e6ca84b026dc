/*
 * Creates the updater window and handles its messages, with one Updater object shared between the
 * window thread and a worker thread. Creation passes the Updater to the window procedure, which
 * stores it in the window and then starts renderer, timer and worker. The timer drives repainting,
 * while the worker runs the job and posts a message on success. Closing while the job is
 * unfinished only requests a cancel.
 */
#include "updater/updater_window.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>

#include "core/launcher_log.h"
#include "core/paint_scope.h"
#include "core/text.h"
#include "core/win_error.h"

namespace lc {

namespace {

// Null until WM_NCCREATE has stored the pointer; messages that arrive earlier, such as
// WM_GETMINMAXINFO, go to the default procedure.
Updater* attached(HWND window)
{
    return reinterpret_cast<Updater*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Renderer, timer and worker; a failure refuses the creation with its reason
// kept for the entry's message.
LRESULT onCreate(Updater& updater, HWND window)
{
    try {
        RECT client{};
        checkWin(GetClientRect(window, &client), "GetClientRect");
        const auto width = static_cast<std::uint32_t>(client.right - client.left);
        const auto height = static_cast<std::uint32_t>(client.bottom - client.top);
        updater.renderer = updater.makeRenderer
                               ? updater.makeRenderer(window, width, height)
                               : std::make_unique<Renderer>(std::filesystem::path(updater.assetsDir), window, width,
                                                            height);
        checkWin(SetTimer(window, kUpdaterTimer, kUpdaterFrameMs, nullptr), "SetTimer");
        // Started last, so a failure in the renderer or the timer leaves no running thread behind.
        updater.worker = std::thread(runUpdaterWorker, &updater);
        return 0;
    } catch (const std::exception& error) {
        updater.createFailure = error.what();
        logLine(std::string("Updater window refused: ") + error.what());
        // Makes CreateWindowExW destroy the window and return null, which createUpdaterWindow
        // turns into its exception.
        return -1;
    }
}

void onPaint(Updater& updater, HWND window)
{
    const PaintScope scope(window);
    try {
        updater.paint();
    } catch (const std::exception& error) {
        // The timer asks for a frame 30 times a second: one log line per
        // distinct failure, and the reason where the status is read.
        if (updater.paintFailure == error.what()) return;
        updater.paintFailure = error.what();
        logLine(std::string("Updater window cannot paint: ") + error.what());
        // paint() holds this mutex while it draws, but its lock was released as the exception left
        // it, so taking it here does not lock twice. The new text appears once a later frame can
        // be drawn.
        std::lock_guard lock(updater.mutex);
        updater.statusDetail = utf8ToWideLenient(error.what());
    }
}

LRESULT handle(Updater& updater, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
        case WM_CREATE:
            return onCreate(updater, window);
        case WM_SIZE:
            // A size message can come before onCreate has made the renderer.
            if (updater.renderer) {
                try {
                    updater.renderer->resize(LOWORD(lParam), HIWORD(lParam));
                } catch (const std::exception& error) {
                    logLine(std::string("Updater window cannot resize: ") + error.what());
                }
            }
            return 0;
        case WM_PAINT:
            onPaint(updater, window);
            return 0;
        case WM_ERASEBKGND:
            // Claims the background is erased, which avoids a flash between frames, as paint()
            // covers the whole canvas itself.
            return 1;
        case WM_TIMER:
            InvalidateRect(window, nullptr, FALSE);
            return 0;
        case WM_KEYDOWN:
            // Goes through WM_CLOSE so that Escape follows the same cancel rule as any other
            // close.
            if (wParam == VK_ESCAPE) PostMessageW(window, WM_CLOSE, 0, 0);
            return 0;
        case WM_LBUTTONDOWN:
            // The window has no title bar, so a click anywhere is passed on as one on a caption,
            // and the system's move loop takes over. That needs the mouse capture released first.
            ReleaseCapture();
            SendMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, 0);
            return 0;
        case WM_CLOSE:
            // Before the job has finished, the window stays open and only the cancel flag is
            // raised; a close after that destroys it.
            if (!updater.finished.load())
                updater.cancelRequested.exchange(true);
            else
                DestroyWindow(window);
            return 0;
        // Posted by the worker on success; it destroys the window without looking at the finished
        // flag.
        case WM_APP:
            DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

WindowPlacement updaterWindowPlacement(const RECT& work)
{
    WindowPlacement placement;
    // For a work area of 1920 x 1040 at the origin this gives 1000 x 666 at (460, 187); one 800
    // wide gives 760 x 506. Adding left and right below keeps the window centred when the area
    // does not start at zero.
    placement.width = std::min<int>(work.right - work.left - 40, 1000);
    placement.height = (2 * placement.width) / 3;
    placement.x = (work.left + work.right - placement.width) / 2;
    placement.y = (work.top + work.bottom - placement.height) / 2;
    return placement;
}

LRESULT CALLBACK updaterWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* updater = static_cast<Updater*>(creation->lpCreateParams);
        // Set before WM_CREATE starts the worker, which needs the handle to post its message.
        updater->window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(updater));
    }
    Updater* updater = attached(window);
    if (!updater) return DefWindowProcW(window, message, wParam, lParam);
    return handle(*updater, window, message, wParam, lParam);
}

void runUpdaterWorker(Updater* updater)
{
    // Posting does not make the worker wait for the window thread. Any other result posts nothing,
    // so the window stays open with its status until it is closed.
    if (updater->execute() == 0) PostMessageW(updater->window, WM_APP, 0, 0);
}

HWND createUpdaterWindow(Updater& updater, HINSTANCE instance)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = updaterWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kProgramIcon));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kUpdaterWindowClass;
    // Where the class already exists, creation still works; a real failure shows up as a null
    // window below.
    RegisterClassExW(&windowClass);

    RECT work{};
    checkWin(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0), "Cannot create updater");
    const WindowPlacement at = updaterWindowPlacement(work);
    // WM_NCCREATE and WM_CREATE run inside this call, so the worker has already started when it
    // returns. The window keeps the address of updater, which must outlive it. It is created
    // hidden, as WS_VISIBLE is not set.
    const HWND window = CreateWindowExW(0, kUpdaterWindowClass, updater.preset.windowTitle, WS_POPUP | WS_SYSMENU,
                                        at.x, at.y, at.width, at.height, nullptr, nullptr, instance, &updater);
    if (!window) throw std::runtime_error("Cannot create updater");
    return window;
}

}  // namespace lc
