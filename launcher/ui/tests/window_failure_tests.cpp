// No exception leaves the window procedure: creation fails cleanly with its
// reason, and a failing frame is reported once instead of on every paint.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdexcept>

#include "launcher/app/launcher_entry.h"
#include "launcher/ui/tests/launcher_window_fixture.h"

namespace {

using namespace lc::testing;

// The LRESULT return type is never used for a value; it lets a lambda written as "return
// failWith(...)" deduce the result type a window handler must have.
LRESULT failWith(const char* text)
{
    throw std::runtime_error(text);
}

TEST(LauncherWindowFailure, AFailedCreationRefusesTheWindowAndKeepsTheReason)
{
    IsolatedApp isolated;
    lc::App& app = *isolated.app;
    // Windows takes -1 from WM_CREATE as a refusal: it destroys the window and CreateWindowExW
    // returns null.
    EXPECT_EQ(lc::runWindowHandler(app, WM_CREATE, [] { return failWith("Windows graphics error 0x887A0004"); }), -1);
    EXPECT_EQ(app.windowCreationError, "Windows graphics error 0x887A0004");
    EXPECT_EQ(app.dialog, 0) << "creation failures are the entry's to report";
}

TEST(LauncherWindowFailure, ARepeatedFailureIsShownOnceAndEachNewOneAgain)
{
    IsolatedApp isolated;
    lc::App& app = *isolated.app;
    // Steps share one App, so failures accumulate. The fourth repeats the first text after another
    // was shown, and the message stays "out of memory": every text shown is remembered, not just
    // the latest. The byte 0xFF is not valid UTF-8 and arrives as U+FFFD.
    const struct {
        UINT message;
        const char* text;
        std::wstring shown;
    } steps[] = {
        {WM_PAINT, "device lost", L"device lost"},
        {WM_PAINT, "device lost", L"device lost"},
        {WM_SIZE, "out of memory", L"out of memory"},
        {WM_PAINT, "device lost", L"out of memory"},
        {WM_TIMER, "bad \xFF byte", L"bad \xFFFD byte"},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(lc::runWindowHandler(app, step.message, [&] { return failWith(step.text); }), 0);
        EXPECT_EQ(app.dialog, 4);
        EXPECT_EQ(app.messageText, step.shown) << step.text;
        EXPECT_EQ(app.messageTitle, L"Ошибка окна лаунчера");
    }
    // Five failures carry three distinct texts.
    EXPECT_EQ(app.shownWindowFailures.size(), 3u);
}

TEST(LauncherWindowFailure, AHandlerThatSucceedsReturnsItsOwnResult)
{
    IsolatedApp isolated;
    // HTBOTTOMRIGHT is nonzero, so it cannot be confused with the 0 returned for a failed handler.
    EXPECT_EQ(lc::runWindowHandler(*isolated.app, WM_NCHITTEST, [] { return LRESULT{HTBOTTOMRIGHT}; }), HTBOTTOMRIGHT);
    EXPECT_TRUE(isolated.app->shownWindowFailures.empty());
}

TEST(LauncherWindowFailure, AFailingDestroyStillEndsTheMessageLoop)
{
    IsolatedApp isolated;
    // Empties the queue first, so that a quit message left by an earlier test on this thread
    // cannot satisfy the final check.
    pumpPendingMessages();
    lc::runWindowHandler(*isolated.app, WM_DESTROY, [] { return failWith("icon"); });
    EXPECT_TRUE(pumpPendingMessages());
}

TEST(LauncherWindowFailure, WithoutAGraphicsApartmentTheEntryReportsWhyTheWindowFailed)
{
    // No COM apartment on this thread: the renderer of WM_CREATE cannot be
    // made, which must fail the creation with its own text.
    PlayerApp player;
    player.app->assetsRoot = programFolder();
    try {
        lc::UniqueWindow window = lc::createLauncherWindow(*player.app, GetModuleHandleW(nullptr), SW_HIDE);
        ADD_FAILURE() << "a window without a renderer was created";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot create launcher window: " + player.app->windowCreationError);
        // The comparison above would also hold with an empty reason, so the reason is checked
        // separately.
        EXPECT_FALSE(player.app->windowCreationError.empty());
    }
    EXPECT_EQ(player.app->window, nullptr);
    // Leaves no messages from the failed creation to a later test on this thread.
    pumpPendingMessages();
}

}  // namespace
