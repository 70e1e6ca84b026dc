// The notification icon and its menu on a real launcher window.
#include <gtest/gtest.h>

#include <windows.h>

#include "launcher/ui/tests/launcher_window_fixture.h"

namespace lc::testing {

// Lives in lc::testing so that argument-dependent lookup finds it when EXPECT_EQ compares whole
// vectors of menu items.
bool operator==(const RecordedMenuItem& a, const RecordedMenuItem& b)
{
    return a.text == b.text && a.command == b.command && a.greyed == b.greyed;
}

}  // namespace lc::testing

namespace {

using namespace lc::testing;

// While the window is hidden for the game, the first entry is greyed and its text gives the
// reason; otherwise it is the command that opens the window. Command numbers stay the same in both
// forms, and exit can be chosen in either.
TEST(TrayIcon, TheMenuSaysWhyTheWindowStaysAwayWhileTheGameRuns)
{
    const struct {
        bool hiddenForGame;
        std::vector<RecordedMenuItem> items;
    } cases[] = {
        {true, {{L"Игра запущена", 1, true}, {L"Выход из лаунчера", 2, false}}},
        {false, {{L"Открыть", 1, false}, {L"Выход из лаунчера", 2, false}}},
    };
    for (const auto& c : cases) {
        IsolatedWindow test;
        ASSERT_TRUE(test.window);
        test.app.hiddenInTray = c.hiddenForGame;
        test.send(lc::kTrayIconMessage, 1, WM_RBUTTONUP);
        // The second click shows that the menu is built afresh, with the same items, and that
        // entries do not pile up from the first one.
        test.send(lc::kTrayIconMessage, 1, WM_RBUTTONUP);
        ASSERT_EQ(test.port->menus.size(), 2u) << "a new menu on every right click";
        EXPECT_EQ(test.port->menus[0], c.items);
        EXPECT_EQ(test.port->menus[1], c.items);
    }
}

// Answer 0 stands for a menu closed without a choice, 1 for open and 2 for exit. Command 1 is
// ignored while the game runs even if the menu returns it, so the greyed entry is not the sole
// guard.
TEST(TrayIcon, MenuCommandsOpenTheWindowOrCloseTheLauncher)
{
    const struct {
        const char* name;
        bool hiddenForGame;
        UINT answer;
        bool iconAfter;
        bool visibleAfter;
        bool destroyed;
    } cases[] = {
        {"dismissed", false, 0, true, false, false},
        {"open", false, 1, false, true, false},
        {"open while the game runs is greyed", true, 1, true, false, false},
        {"exit", false, 2, false, false, true},
        {"exit while the game runs", true, 2, false, false, true},
    };
    for (const auto& c : cases) {
        IsolatedWindow test;
        ASSERT_TRUE(test.window);
        test.app.hiddenInTray = c.hiddenForGame;
        ASSERT_TRUE(test.app.setTrayIcon(true));
        // Has to be set before the click, since the menu is shown and answered while that message
        // is handled.
        test.port->menuAnswer = c.answer;

        test.send(lc::kTrayIconMessage, 1, WM_RBUTTONUP);
        // Lets messages posted by the command run before the window is examined.
        pumpPendingMessages();
        EXPECT_EQ(!IsWindow(test.window), c.destroyed) << c.name;
        EXPECT_EQ(test.app.exitFromTray, c.answer == 2) << c.name;
        EXPECT_EQ(test.app.trayIconShown, c.iconAfter) << c.name;
        // Visibility is asked only of a window that still exists.
        if (!c.destroyed) {
            EXPECT_EQ(IsWindowVisible(test.window) != FALSE, c.visibleAfter) << c.name;
        }
    }
}

// Single and double left clicks act alike, and restoring the window also removes the icon. While
// hidden for the game both are ignored and the icon stays; mouse movement never restores.
TEST(TrayIcon, ALeftClickBringsTheWindowBackOnlyWhenNotHiddenForTheGame)
{
    const struct {
        bool hiddenForGame;
        UINT click;
        bool restored;
    } cases[] = {
        {false, WM_LBUTTONUP, true},
        {false, WM_LBUTTONDBLCLK, true},
        {true, WM_LBUTTONUP, false},
        {true, WM_LBUTTONDBLCLK, false},
        {false, WM_MOUSEMOVE, false},
    };
    for (const auto& c : cases) {
        IsolatedWindow test;
        ASSERT_TRUE(test.window);
        test.app.hiddenInTray = c.hiddenForGame;
        ASSERT_TRUE(test.app.setTrayIcon(true));
        test.send(lc::kTrayIconMessage, 1, c.click);
        EXPECT_EQ(IsWindowVisible(test.window) != FALSE, c.restored) << c.click;
        EXPECT_EQ(test.app.trayIconShown, !c.restored) << c.click;
        EXPECT_TRUE(test.port->menus.empty());
    }
}

// hideToTray reports success and sets both flags, yet the window stays visible, so tray logic can
// be tested without windows vanishing from the desktop.
TEST(TrayIcon, AnIsolatedLauncherKeepsTheFlagsButNeverHidesItsWindow)
{
    IsolatedWindow test;
    ASSERT_TRUE(test.window);
    ShowWindow(test.window, SW_SHOWNA);
    ASSERT_TRUE(test.app.hideToTray());
    EXPECT_TRUE(test.app.hiddenInTray);
    EXPECT_TRUE(test.app.trayIconShown);
    EXPECT_TRUE(IsWindowVisible(test.window));

    test.app.restoreFromTray();
    EXPECT_FALSE(test.app.hiddenInTray);
    EXPECT_FALSE(test.app.trayIconShown);
}

// The shell broadcasts this registered message when it creates the taskbar anew, and icons added
// earlier are gone by then. trayIconShown turns true just for the hidden window, and hiddenInTray
// keeps its value in both passes.
TEST(TrayIcon, TheShellRestartingAddsTheIconAgainOnlyWhileHiddenForTheGame)
{
    const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    ASSERT_NE(taskbarCreated, 0u);
    for (const bool hidden : {true, false}) {
        IsolatedWindow test;
        ASSERT_TRUE(test.window);
        test.app.hiddenInTray = hidden;
        EXPECT_EQ(test.send(taskbarCreated), 0);
        EXPECT_EQ(test.app.trayIconShown, hidden);
        EXPECT_EQ(test.app.hiddenInTray, hidden);
    }
}

// Uses the desktop's own notification area, so the result depends on the machine. If the icon
// cannot be added, the window must stay visible, or the user would have no way back to it.
TEST(TrayIcon, TheRealShellTakesTheIconWhileTheWindowIsHiddenForTheGame)
{
    PlayerWindow test;
    ASSERT_TRUE(test.window);
    ShowWindow(test.window, SW_SHOWNA);
    if (!test.app.hideToTray()) {
        // No notification area: the window stays and the caller is told.
        EXPECT_FALSE(test.app.hiddenInTray);
        EXPECT_TRUE(IsWindowVisible(test.window));
        // Comes after the checks above, because it returns from the test at once.
        GTEST_SKIP() << "this desktop has no notification area";
    }
    EXPECT_TRUE(test.app.trayIconShown);
    EXPECT_FALSE(IsWindowVisible(test.window));
    // Restoring undoes all three effects of hiding: the icon, the flag and the hidden window.
    test.app.restoreFromTray();
    EXPECT_FALSE(test.app.trayIconShown);
    EXPECT_FALSE(test.app.hiddenInTray);
    EXPECT_TRUE(IsWindowVisible(test.window));
}

}  // namespace
