#pragma once
// A real launcher window for tests: the product's class and procedure, bound
// to a test App, hidden, 720 x 480 pixels (canvas scale 0.2) unless asked
// otherwise, with the recording shell port.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/com_apartment.h"
#include "launcher/app/tests/app_fixture.h"
#include "launcher/app/tests/recording_ui_port.h"
#include "launcher/ui/launcher_window.h"
#include "testing/temp_folder.h"

namespace lc::testing {

// Canvas units per client pixel of the default test window.
inline constexpr float kCanvasPerPixel = 5.0f;

// Messages posted to the test thread (WM_CLOSE from the notification menu,
// the task's end) are handled here; a quit message only ends the pump.
inline bool pumpPendingMessages()
{
    bool quit = false;
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            quit = true;
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return quit;
}

inline HWND createTestLauncherWindow(App& app, int width = 720, int height = 480)
{
    // The renderer made on WM_CREATE reads the shipped fonts.
    app.assetsRoot = programFolder();
    registerLauncherWindowClass(GetModuleHandleW(nullptr));
    return CreateWindowExW(0, kLauncherWindowClass, kLauncherWindowTitle, kLauncherWindowStyle, 40, 40, width, height,
                           nullptr, nullptr, GetModuleHandleW(nullptr), &app);
}

inline LPARAM clientPoint(int x, int y)
{
    return MAKELPARAM(x, y);
}

// Owns one test App (isolated or with private per-user places) and its window.
template <class Fixture>
struct WindowUnderTest {
    ComApartment com{COINIT_APARTMENTTHREADED};
    std::shared_ptr<RecordingUiPort> port = std::make_shared<RecordingUiPort>();
    Fixture fixture{recordingSeams(port)};
    App& app = *fixture.app;
    HWND window = nullptr;

    explicit WindowUnderTest(int width = 720, int height = 480)
    {
        window = createTestLauncherWindow(app, width, height);
        EXPECT_NE(window, nullptr) << app.windowCreationError;
    }
    ~WindowUnderTest()
    {
        if (IsWindow(window)) DestroyWindow(window);
        // The quit message of WM_DESTROY must not reach another test's pump.
        pumpPendingMessages();
    }
    LRESULT send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return SendMessageW(window, message, wParam, lParam);
    }
};

using IsolatedWindow = WindowUnderTest<IsolatedApp>;
using PlayerWindow = WindowUnderTest<PlayerApp>;

}  // namespace lc::testing
