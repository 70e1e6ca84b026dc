/*
 * Checks what App::fallBackToNativeUi leaves behind when the HTML face is given up. With a live
 * window the host is released, a renderer is made, a paused task is let go and the window is
 * resized; with a window that is already gone the player gets a message box instead. Both tests
 * build a DesignPage, whose port records the boxes, and hold a COM apartment for as long as the
 * page lives.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "core/com_apartment.h"
#include "launcher/ui/tests/design_page_fixture.h"
#include "launcher/ui/window_geometry.h"
#include "testing/temp_folder.h"

namespace {

using lc::App;
using lc::testing::DesignPage;

TEST(DesignFallback, TheNativeFaceTakesOverOnceAndForGood)
{
    const lc::ComApartment apartment(COINIT_APARTMENTTHREADED);
    DesignPage page;
    App& app = page.app;
    app.assetsRoot = lc::testing::programFolder();
    app.model.settings["windowWidthDip"] = 900;
    {
        std::lock_guard lock(app.taskMutex);
        app.busy = true;
        app.paused = true;
    }
    const std::weak_ptr<lc::design::Host> host = page.host;
    // The page's own strong reference goes first, otherwise the weak_ptr below could not expire
    // when the App drops its host.
    page.host.reset();

    app.fallBackToNativeUi();
    EXPECT_FALSE(app.designActive);
    EXPECT_EQ(app.designHost, nullptr);
    EXPECT_TRUE(host.expired()) << "late callbacks find no host";
    ASSERT_NE(app.renderer, nullptr);
    {
        std::lock_guard lock(app.taskMutex);
        EXPECT_FALSE(app.paused) << "a paused download is released";
        app.busy = false;
    }
    RECT placed{};
    GetWindowRect(app.window, &placed);
    const RECT expected = lc::nativeWindowRect(lc::windowWorkArea(app.window), lc::windowDpi(app.window), 900);
    EXPECT_EQ(placed.right - placed.left, expected.right - expected.left);
    EXPECT_EQ(placed.bottom - placed.top, expected.bottom - expected.top);
    EXPECT_TRUE(page.ui.port->boxes.empty());

    // Later failure reports change nothing.
    const lc::Renderer* renderer = app.renderer.get();
    app.fallBackToNativeUi();
    EXPECT_EQ(app.renderer.get(), renderer);
}

TEST(DesignFallback, AWindowThatCannotTakeTheNativeFaceIsClosedWithAMessage)
{
    const lc::ComApartment apartment(COINIT_APARTMENTTHREADED);
    DesignPage page;
    App& app = page.app;
    app.assetsRoot = lc::testing::programFolder();
    HWND window = app.window;
    // Destroys the window, then its old handle is put back into the App, so the fallback runs on a
    // handle that IsWindow refuses.
    page.ui.window.reset();
    ASSERT_FALSE(IsWindow(window));
    app.window = window;
    app.fallBackToNativeUi();
    EXPECT_EQ(app.designHost, nullptr);
    ASSERT_EQ(page.ui.port->boxes.size(), 1u);
    EXPECT_EQ(page.ui.port->boxes[0].text, L"Не удалось открыть интерфейс. Перезапустите лаунчер.");
    EXPECT_EQ(page.ui.port->boxes[0].caption, L"TREVALON");
    EXPECT_EQ(page.ui.port->boxes[0].flags, static_cast<UINT>(MB_ICONERROR));
}

}  // namespace
