// The launcher window's frame, close and sizing rules on a real window of
// the product's class and procedure.
#include <gtest/gtest.h>

#include <windows.h>

#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/files.h"
#include "core/unique_resource.h"
#include "launcher/ui/tests/launcher_window_fixture.h"

namespace {

using namespace lc::testing;

// WM_NCHITTEST carries screen coordinates while the cases are written in client pixels. The test
// window stands at 40, 40 and has no frame, so client point 719, 479 becomes 759, 519.
POINT screenPoint(HWND window, int x, int y)
{
    POINT point{x, y};
    ClientToScreen(window, &point);
    return point;
}

TEST(LauncherWindow, HitTestFindsTheResizeGripOnlyInTheOuterBandOfTheCorner)
{
    IsolatedWindow test;
    ASSERT_TRUE(test.window);
    // 720 x 480 at 96 DPI: the grip square is the last 40 pixels; inside it
    // the outer band starts at x 706 (3529/3600) or y 463 (2315/2400).
    const struct {
        // The grip square covers x 680 to 719 and y 440 to 479. Point 710, 450 is in the band by
        // its x and 690, 470 by its y, while 690, 450 is in the square but in neither band. Points
        // 600, 470 and 710, 400 each reach a band's coordinate but lie outside the square, so they
        // stay client area.
        int x, y;
        LRESULT expected;
    } cases[] = {
        {719, 479, HTBOTTOMRIGHT}, {710, 450, HTBOTTOMRIGHT}, {690, 470, HTBOTTOMRIGHT},
        {690, 450, HTCLIENT},      {600, 470, HTCLIENT},      {710, 400, HTCLIENT},
        {10, 10, HTCLIENT},        {360, 20, HTCLIENT},
    };
    for (const auto& c : cases) {
        const POINT at = screenPoint(test.window, c.x, c.y);
        EXPECT_EQ(test.send(WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y)), c.expected) << c.x << "," << c.y;
    }
}

TEST(LauncherWindow, TrackSizesKeepThreeByTwoBetweenTheMinimumAndTheWorkArea)
{
    IsolatedWindow test;
    ASSERT_TRUE(test.window);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(test.window, MONITOR_DEFAULTTONEAREST), &monitor));
    const RECT& work = monitor.rcWork;
    // A unit is a third of the width and half of the height, so the largest window is the largest
    // whole unit that fits both ways. A work area of 1920 x 1040 gives min(520, 640) = 520, a
    // window of 1560 x 1040.
    const int fullUnit = std::min((work.bottom - work.top) / 2, (work.right - work.left) / 3);
    // Unit 240 is the minimum window of 720 x 480. On a smaller work area the upper limit would
    // fall below the lower one and the checks that follow would mean nothing.
    ASSERT_GE(fullUnit, 240) << "the test screen is smaller than the launcher's minimum";

    MINMAXINFO info{};
    EXPECT_EQ(test.send(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
    EXPECT_EQ(info.ptMinTrackSize.x, 720);
    EXPECT_EQ(info.ptMinTrackSize.y, 480);
    EXPECT_EQ(info.ptMaxTrackSize.x, 3 * fullUnit);
    EXPECT_EQ(info.ptMaxTrackSize.y, 2 * fullUnit);
}

TEST(LauncherWindow, NoFrameIsComputedOrDrawn)
{
    IsolatedWindow test;
    ASSERT_TRUE(test.window);
    RECT window{}, client{};
    GetWindowRect(test.window, &window);
    GetClientRect(test.window, &client);
    // A client area as large as the whole window shows that no border or caption was taken off it.
    EXPECT_EQ(client.right, window.right - window.left);
    EXPECT_EQ(client.bottom, window.bottom - window.top);
    // A nonzero answer tells Windows that the background is dealt with, so it is not erased before
    // the launcher paints.
    EXPECT_EQ(test.send(WM_ERASEBKGND), 1);
    EXPECT_EQ(test.send(WM_NCPAINT, 1), 0);
}

TEST(LauncherWindowClose, AnIdleLauncherSavesItsSettingsAndIsDestroyed)
{
    PlayerWindow test;
    ASSERT_TRUE(test.window);
    // The file must be absent at first; otherwise its presence after the close would not prove
    // that the close wrote it.
    const auto settingsFile = test.fixture.places().settingsFile;
    ASSERT_FALSE(std::filesystem::exists(settingsFile));
    test.app.model.settings["hideOnGame"] = false;

    test.send(WM_CLOSE);
    // The fixture keeps the old handle value after the window is gone, so the test asks IsWindow,
    // while the App's own handle must have been reset to null.
    EXPECT_FALSE(IsWindow(test.window));
    EXPECT_EQ(test.app.window, nullptr);
    EXPECT_TRUE(pumpPendingMessages()) << "destroying the window ends the message loop";
    ASSERT_TRUE(std::filesystem::exists(settingsFile));
    // The fallback is true, the opposite of the stored value, so a file without the key fails the
    // check too.
    EXPECT_EQ(nlohmann::json::parse(lc::readFileText(settingsFile)).value("hideOnGame", true), false);
}

TEST(LauncherWindowClose, ABusyLauncherCancelsAndWaitsForTheEndOfTheTask)
{
    IsolatedWindow test;
    ASSERT_TRUE(test.window);
    {
        // The busy flag is set by hand, with no task thread behind it, under the mutex that guards
        // the task's state.
        std::lock_guard lock(test.app.taskMutex);
        test.app.busy = true;
    }
    // The second request must be as harmless as the first: a user who clicks close again while
    // waiting must not destroy the window under a running task.
    for (int request = 0; request < 2; ++request) {
        test.send(WM_CLOSE);
        EXPECT_TRUE(test.app.cancel);
        EXPECT_TRUE(test.app.closePending);
        EXPECT_TRUE(IsWindow(test.window)) << "close request " << request;
    }
    // This stands in for the end of the task. With closePending set, handling it both clears busy
    // and completes the close that was put off.
    test.send(lc::kTaskFinishedMessage);
    EXPECT_FALSE(IsWindow(test.window));
    std::lock_guard lock(test.app.taskMutex);
    EXPECT_FALSE(test.app.busy);
}

TEST(LauncherWindowClose, ClosingDuringARealTaskDestroysTheWindowWhenItsEndArrives)
{
    IsolatedWindow test;
    ASSERT_TRUE(test.window);
    // The promise holds the worker inside its body until the close request has been handled, so
    // the task cannot end first.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool cancelSeen = false;
    test.app.startTask(
        L"Проверка",
        [&] {
            released.wait();
            // Written on the worker and read by the test only after the thread has been joined, so
            // the plain bool needs no lock.
            cancelSeen = test.app.cancel;
            return std::wstring(L"готово");
        },
        false);

    // SendMessageW returns only when the window procedure is done, so cancel is already set when
    // the worker is released and the worker must see it.
    test.send(WM_CLOSE);
    EXPECT_TRUE(IsWindow(test.window));
    release.set_value();

    // A thread timer bounds the wait should the end never arrive.
    const UINT_PTR guard = SetTimer(nullptr, 0, 20000, nullptr);
    MSG message{};
    // IsWindow is tested first, because GetMessageW would block once the window is gone and no
    // message is left. The comparison with 0 also ends the loop on a quit message (0) and on an
    // error (-1).
    while (IsWindow(test.window) && GetMessageW(&message, nullptr, 0, 0) > 0) {
        // A timer made without a window arrives with a null hwnd, which tells this guard from any
        // timer that belongs to the launcher window.
        if (message.message == WM_TIMER && message.hwnd == nullptr) break;
        DispatchMessageW(&message);
    }
    KillTimer(nullptr, guard);
    EXPECT_FALSE(IsWindow(test.window));
    EXPECT_FALSE(test.app.taskThread.joinable()) << "the task's thread is joined before the window goes";
    EXPECT_TRUE(cancelSeen);
}

TEST(LauncherWindowClose, HiddenForTheGameOnlyHidesUnlessExitWasChosen)
{
    const struct {
        bool exitFromTray;
        bool destroyed;
    } cases[] = {{false, false}, {true, true}};
    for (const auto& c : cases) {
        IsolatedWindow test;
        ASSERT_TRUE(test.window);
        // The window is made visible first, without being activated; the fixture creates it
        // hidden, and the later visibility check would then pass without any hiding.
        ShowWindow(test.window, SW_SHOWNA);
        test.app.hiddenInTray = true;
        test.app.exitFromTray = c.exitFromTray;
        test.send(WM_CLOSE);
        EXPECT_EQ(!IsWindow(test.window), c.destroyed) << c.exitFromTray;
        if (!c.destroyed) {
            EXPECT_FALSE(IsWindowVisible(test.window));
        }
        // Neither path waits for a task: the close is either turned into hiding or carried out at
        // once.
        EXPECT_FALSE(test.app.closePending);
    }
}

TEST(LauncherWindowSizing, TheEndOfAMoveOrSizeRemembersTheWidthInDip)
{
    // The overrides start out missing, as an object with another key, and as a string. The mark
    // for the width must be added in the first two and must replace the string in the third, since
    // a string cannot hold keys.
    const struct {
        nlohmann::json userOverrides;
    } cases[] = {{nullptr}, {nlohmann::json::object({{"gpu", true}})}, {"not an object"}};
    for (const auto& c : cases) {
        PlayerWindow test;
        ASSERT_TRUE(test.window);
        if (!c.userOverrides.is_null()) test.app.model.settings["userOverrides"] = c.userOverrides;
        test.send(WM_ENTERSIZEMOVE);
        // The start size is noted when the drag begins; the fixture's window is 720 x 480.
        EXPECT_EQ(test.app.sizingStartSize, std::make_pair(720, 480));
        test.send(WM_EXITSIZEMOVE);

        const auto saved = nlohmann::json::parse(lc::readFileText(test.fixture.places().settingsFile));
        // The same checks run on the settings in memory and on those read back from the file, so a
        // value that was set but not saved is caught.
        for (const auto& settings : {test.app.model.settings, saved}) {
            EXPECT_EQ(settings["windowWidthDip"], 720);
            // JSON numbers compare by value, so 720.0 would also equal 720; the stored type needs
            // its own check.
            EXPECT_TRUE(settings["windowWidthDip"].is_number_integer());
            EXPECT_EQ(settings["userOverrides"]["windowWidthDip"], true) << c.userOverrides;
        }
        if (c.userOverrides.is_object()) {
            EXPECT_EQ(saved["userOverrides"]["gpu"], true);
        }
    }
}

TEST(LauncherWindowSizing, DraggingAnEdgeAndChangingTheDpiKeepWholeThreeByTwoUnits)
{
    IsolatedWindow test;
    ASSERT_TRUE(test.window);
    test.send(WM_ENTERSIZEMOVE);
    // Dragging the right edge to 801 pixels: unit round(801 / 3) = 267.
    RECT proposed{40, 40, 841, 500};
    // WM_SIZING is answered by editing the rectangle behind lParam, and TRUE says that it was
    // handled.
    EXPECT_EQ(test.send(WM_SIZING, WMSZ_RIGHT, reinterpret_cast<LPARAM>(&proposed)), TRUE);
    EXPECT_EQ(proposed.left, 40);
    EXPECT_EQ(proposed.top, 40);
    EXPECT_EQ(proposed.right, 841);
    // The dragged edge decides the width, and the height follows from it: 2 x 267 = 534 below the
    // top at 40 gives 574 in place of the proposed 500.
    EXPECT_EQ(proposed.bottom, 574);

    // A move to a 96 DPI monitor suggests 901 pixels: unit 300, 900 x 600.
    RECT suggested{40, 40, 941, 640};
    test.send(WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&suggested));
    RECT placed{};
    GetWindowRect(test.window, &placed);
    EXPECT_EQ(placed.left, 40);
    EXPECT_EQ(placed.top, 40);
    // The suggested width of 901 is not a whole number of units, so the right edge comes back by
    // one pixel to 40 + 900.
    EXPECT_EQ(placed.right, 940);
    EXPECT_EQ(placed.bottom, 640);
}

TEST(LauncherWindowSizing, ARoundedRegionFollowsTheSize)
{
    IsolatedWindow test;
    ASSERT_TRUE(test.window);
    ASSERT_TRUE(test.app.renderer);
    // The message is sent without resizing the window, so the scale and the region must come from
    // the size it carries: 1080 pixels over 3600 canvas units is 0.3.
    test.send(WM_SIZE, SIZE_RESTORED, MAKELPARAM(1080, 720));
    EXPECT_FLOAT_EQ(test.app.renderer->scaleX(), 0.3f);
    // Corner radius 30 pixels (the canvas scale times 100); the region
    // reaches the last pixel row and column of the window.
    lc::UniqueRegion region(CreateRectRgn(0, 0, 0, 0));
    // GetWindowRgn copies into a region that already exists, which is why an empty one is made
    // first; ERROR would mean that the window has no region.
    ASSERT_NE(GetWindowRgn(test.window, region.get()), ERROR);
    // The corner circle is centred near 30, 30. Point 4, 4 is about 37 pixels from there, beyond
    // the radius of 30, so it is cut off. Points 1079, 360 and 540, 719 are on the last column and
    // row, away from the corners.
    const struct {
        int x, y;
        bool inside;
    } points[] = {{0, 0, false}, {1079, 719, false}, {4, 4, false}, {540, 360, true},
                  {1079, 360, true}, {540, 719, true}, {30, 30, true}};
    for (const auto& p : points)
        EXPECT_EQ(PtInRegion(region.get(), p.x, p.y) != FALSE, p.inside) << p.x << "," << p.y;
    // A minimised window keeps its renderer's size.
    test.send(WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(160, 30));
    // Taking over the minimised width of 160 would have dropped the scale to about 0.04.
    EXPECT_FLOAT_EQ(test.app.renderer->scaleX(), 0.3f);
}

}  // namespace
