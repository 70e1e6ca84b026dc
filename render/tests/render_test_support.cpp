/*
 * Makes the real window that a window-backed renderer needs in tests, registering its window class
 * once per process and never showing it.
 */
#include "render_test_support.h"

#include <stdexcept>

namespace lc::rendertest {

TestWindow::TestWindow(int clientWidth, int clientHeight)
{
    static const wchar_t* const className = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"RenderTestWindow";
        RegisterClassW(&windowClass);
        return L"RenderTestWindow";
    }();
    RECT frame{0, 0, clientWidth, clientHeight};
    // CreateWindowExW takes the outer size, so borders and title bar are added around the wanted
    // client area first.
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    window_.reset(CreateWindowExW(0, className, L"render test", WS_OVERLAPPEDWINDOW, 0, 0, frame.right - frame.left,
                                  frame.bottom - frame.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
    if (!window_) throw std::runtime_error("CreateWindowExW failed");
}

}  // namespace lc::rendertest
