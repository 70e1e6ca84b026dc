// Mouse rules of the native face on a real launcher window: hover, the drag
// band at the top of the canvas and the scroll thumbs.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "launcher/ui/tests/launcher_window_fixture.h"

namespace {

using namespace lc::testing;

// Stands between the system and the launcher's procedure and keeps the
// move loop from starting: it records the caption press the drag band sends.
struct CaptionPressRecorder {
    // A window procedure is a plain callback without an object, so the record is static; the
    // constructor empties it, which keeps one case's presses out of the next.
    static inline std::vector<WPARAM> presses;
    static inline WNDPROC launcherProc = nullptr;

    static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        // DefWindowProc answers a caption press with a modal move loop that returns only when the
        // drag ends, which would hang the test. Swallowing the message leaves its hit code,
        // wParam, to check.
        if (message == WM_NCLBUTTONDOWN) {
            presses.push_back(wParam);
            return 0;
        }
        // SetWindowLongPtrW may hand back a handle instead of a plain address, so the old
        // procedure has to be reached through CallWindowProcW.
        return CallWindowProcW(launcherProc, window, message, wParam, lParam);
    }
    explicit CaptionPressRecorder(HWND window)
    {
        presses.clear();
        launcherProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CaptionPressRecorder::proc)));
    }
};

// The band ends between client rows 59 and 60, and a dialog or a widget under the pointer switches
// it off. Each case gets its own window, so no dialog or press carries over.
TEST(LauncherWindowPointer, AnEmptySpotOfTheTopBandDragsTheWindowWithoutADialog)
{
    const struct {
        const char* name;
        int clientY;
        int dialog;
        bool widgetUnderPointer;
        bool drags;
    } cases[] = {
        {"top band", 20, 0, false, true},
        {"just above the band's end", 59, 0, false, true},
        {"below the band", 60, 0, false, false},
        {"lower down", 300, 0, false, false},
        {"dialog open", 20, 4, false, false},
        {"on a widget", 20, 0, true, false},
    };
    for (const auto& c : cases) {
        IsolatedWindow test;
        ASSERT_TRUE(test.window);
        const CaptionPressRecorder recorder(test.window);
        test.app.dialog = c.dialog;
        if (c.widgetUnderPointer) test.app.addHitRegion({0, 0, 3600, 300}, "minimize");

        test.send(WM_LBUTTONDOWN, MK_LBUTTON, clientPoint(200, c.clientY));
        EXPECT_EQ(CaptionPressRecorder::presses, c.drags ? std::vector<WPARAM>{HTCAPTION} : std::vector<WPARAM>{})
            << c.name;
        EXPECT_EQ(test.app.pressedId, c.widgetUnderPointer ? "minimize" : "") << c.name;
    }
}

// The expected values follow one rate per thumb. Ten servers move 310 for 20 pixels, or 15.5 each:
// 200 pixels would ask for 3100 but stop at 830, and 400 minus 1550 stops at 0. Settings move
// about 16 per pixel, so 400 pixels run past the end at 4477.
TEST(LauncherWindowPointer, DraggingAScrollThumbMovesItsListWithinItsRange)
{
    const struct {
        const char* name;
        const char* thumb;
        int servers;
        float startScroll;
        int clientDy;
        float expected;
    } cases[] = {
        // Fewer than 6 servers: the list fits, the limit is negative.
        {"short server list", "scrollbar", 3, 0, 100, 0},
        {"server list", "scrollbar", 10, 0, 20, 310},
        {"server list end", "scrollbar", 10, 0, 200, 830},
        {"server list start", "scrollbar", 10, 400, -100, 0},
        {"settings", "settings-scroll", 0, 0, 100, 1598.92855f},
        {"settings end", "settings-scroll", 0, 0, 400, 4477},
        {"settings start", "settings-scroll", 0, 1000, -100, 0},
    };
    for (const auto& c : cases) {
        IsolatedWindow test;
        ASSERT_TRUE(test.window);
        lc::App& app = test.app;
        // Only the number of servers sets the limit, so default entries will do: ten rows and one
        // spare of 200 make 2200, less the 1370 in view leaves 830.
        app.model.servers.assign(static_cast<std::size_t>(c.servers), lc::Server{});
        const bool serverThumb = std::string(c.thumb) == "scrollbar";
        (serverThumb ? app.serverScroll : app.settingsScroll) = c.startScroll;
        app.addHitRegion({3400, 0, 200, 2400}, c.thumb);

        test.send(WM_LBUTTONDOWN, MK_LBUTTON, clientPoint(700, 200));
        EXPECT_TRUE(app.draggingScroll) << c.name;
        EXPECT_EQ(GetCapture(), test.window) << c.name;
        // The pointer also drifts sideways off the thumb's region, which must not end the drag.
        test.send(WM_MOUSEMOVE, MK_LBUTTON, clientPoint(650, 200 + c.clientDy));
        EXPECT_NEAR(serverThumb ? app.serverScroll : app.settingsScroll, c.expected, 0.01f) << c.name;
        EXPECT_EQ(app.hoveredId, "") << "a thumb drag changes no hover: " << c.name;

        test.send(WM_LBUTTONUP, 0, clientPoint(650, 200 + c.clientDy));
        EXPECT_FALSE(app.draggingScroll) << c.name;
        EXPECT_EQ(app.pressedId, "") << c.name;
        EXPECT_NE(GetCapture(), test.window) << c.name;
    }
}

TEST(LauncherWindowPointer, HoverFollowsThePointerInCanvasUnitsAndEndsWhenItLeaves)
{
    IsolatedWindow test;
    ASSERT_TRUE(test.window);
    lc::App& app = test.app;
    // At about five canvas units to a pixel, 210 by 220 falls near 1050 by 1100, inside this
    // region, while 10 by 220 falls to its left.
    app.addHitRegion({1000, 1000, 500, 200}, "server:2");

    test.send(WM_MOUSEMOVE, 0, clientPoint(210, 220));
    EXPECT_FLOAT_EQ(app.pointerX, 210 * kCanvasPerPixel);
    EXPECT_FLOAT_EQ(app.pointerY, 220 * kCanvasPerPixel);
    EXPECT_EQ(app.hoveredId, "server:2");
    test.send(WM_MOUSEMOVE, 0, clientPoint(10, 220));
    EXPECT_EQ(app.hoveredId, "");
    // Hover is set again first, or the leave message would have nothing to clear.
    test.send(WM_MOUSEMOVE, 0, clientPoint(210, 220));
    test.send(WM_MOUSELEAVE);
    EXPECT_EQ(app.hoveredId, "");
    EXPECT_FALSE(app.trackingMouse);
}

TEST(LauncherWindowPointer, APressReleasedOverAnotherWidgetClearsThePress)
{
    IsolatedWindow test;
    ASSERT_TRUE(test.window);
    test.app.addHitRegion({0, 2000, 1000, 400}, "server:0");
    test.app.addHitRegion({2000, 2000, 1000, 400}, "server:1");
    test.send(WM_LBUTTONDOWN, MK_LBUTTON, clientPoint(100, 420));
    EXPECT_EQ(test.app.pressedId, "server:0");
    test.send(WM_LBUTTONUP, 0, clientPoint(500, 420));
    EXPECT_EQ(test.app.pressedId, "");
}

}  // namespace

namespace {

using namespace lc::testing;

TEST(LauncherWindowPointer, TheHtmlFaceLeavesTheMouseToItsWebView)
{
    for (const bool htmlFace : {false, true}) {
        IsolatedWindow test;
        ASSERT_TRUE(test.window);
        test.app.designActive = htmlFace;
        // Both faces get the same region, so only designActive can account for a missing hover or
        // press.
        test.app.addHitRegion({1000, 1000, 500, 200}, "server:2");
        test.send(WM_MOUSEMOVE, 0, clientPoint(210, 220));
        test.send(WM_LBUTTONDOWN, MK_LBUTTON, clientPoint(210, 220));
        EXPECT_EQ(test.app.hoveredId, htmlFace ? "" : "server:2") << htmlFace;
        EXPECT_EQ(test.app.pressedId, htmlFace ? "" : "server:2") << htmlFace;
    }
}

}  // namespace
