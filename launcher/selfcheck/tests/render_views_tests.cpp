// The states the render views set up before the picture is drawn.
#include <gtest/gtest.h>

#include <string>

#include "core/com_apartment.h"
#include "launcher/app/dialog_ids.h"
#include "launcher/app/tests/app_fixture.h"
#include "launcher/selfcheck/render_views.h"

namespace {

using lc::testing::IsolatedApp;

// The apartment outlives the App and its renderer.
struct ViewApp {
    // Members are constructed in declaration order and destroyed in reverse, so this one has to
    // stay first; app, a reference into isolated, has to stay after isolated.
    lc::ComApartment apartment{COINIT_APARTMENTTHREADED};
    IsolatedApp isolated;
    std::unique_ptr<lc::App>& app = isolated.app;

    ViewApp()
    {
        // With live queries off, the player counts checked below come from setUpView and not from
        // a server's answer.
        app->model.settings["queryServer"] = false;
        lc::useOffscreenRenderer(*app, 720, 480);
    }
};

// Each row gets a fresh ViewApp, so a dialog or scroll offset left by one view cannot make the
// next row pass.
TEST(RenderViews, EachDialogViewOpensItsDialogAtItsPlace)
{
    // View names are matched exactly, including case: "Settings" opens nothing, just like an
    // unknown name, while "settings" opens the dialog. The scroll offsets are whole numbers that a
    // float holds exactly, so they can be compared with plain equality.
    const struct {
        const wchar_t* view;
        int dialog;
        float settingsScroll;
    } cases[] = {
        {L"main", lc::kNoDialog, 0},
        {L"no-such-view", lc::kNoDialog, 0},
        {L"Settings", lc::kNoDialog, 0},
        {L"settings", lc::kSettingsDialog, 0},
        {L"settings-old", lc::kSettingsDialog, 0},
        {L"settings-bottom", lc::kSettingsDialog, 4477.0f},
        {L"settings-launch", lc::kSettingsDialog, 2217.0f},
        {L"accounts", lc::kLoginDialog, 0},
        {L"login", lc::kLoginDialog, 0},
        {L"packages", lc::kPackagesDialog, 0},
        {L"help", lc::kHelpDialog, 0},
        {L"support-report", lc::kFailedSessionDialog, 0},
        {L"privacy", lc::kPrivacyDialog, 0},
    };
    for (const auto& c : cases) {
        ViewApp test;
        lc::App& app = *test.app;
        lc::setUpView(app, c.view, 800);
        EXPECT_EQ(app.dialog, c.dialog) << testing::PrintToString(std::wstring(c.view));
        EXPECT_EQ(app.settingsScroll, c.settingsScroll) << testing::PrintToString(std::wstring(c.view));
        // None of these views may pin the clock; a fixed time belongs to the easter views tested
        // below.
        EXPECT_FALSE(app.fixedClock.has_value());
    }
}

TEST(RenderViews, ViewsThatChangeTheModelChangeOnlyWhatTheyShow)
{
    {
        ViewApp test;
        lc::App& app = *test.app;
        lc::setUpView(app, L"settings-old", 800);
        EXPECT_EQ(app.model.settings["interfaceMode"], "old");
    }
    {
        ViewApp test;
        lc::App& app = *test.app;
        // Selecting index 1 and reading index 0 need two servers, so a shorter fixture roster has
        // to stop the test here.
        ASSERT_GE(app.model.servers.size(), 2u);
        // Starting on the second server makes the reset visible: once the roster shrinks to one
        // entry, index 1 would lie outside it.
        app.model.selectedServer = 1;
        // The id is copied because setUpView changes the vector, which could leave a reference
        // dangling. It shows later that the first server was reused and not replaced.
        const std::int32_t firstId = app.model.servers[0].id;
        lc::setUpView(app, L"queue", 800);
        ASSERT_EQ(app.model.servers.size(), 1u);
        const lc::Server& server = app.model.servers[0];
        EXPECT_EQ(server.id, firstId);
        EXPECT_EQ(server.name, L"VORN");
        // The server is full, 300 of 300, which gives the 65 waiting players a reason to queue.
        EXPECT_EQ(server.playing, 300);
        EXPECT_EQ(server.maxOnline, 300);
        EXPECT_EQ(server.waiting, 65);
        EXPECT_TRUE(server.queried && server.liveValid);
        EXPECT_EQ(app.model.selectedServer, 0);
    }
    {
        // An empty roster gets a server of its own to show the queue on.
        ViewApp test;
        lc::App& app = *test.app;
        app.model.servers.clear();
        lc::setUpView(app, L"queue", 800);
        ASSERT_EQ(app.model.servers.size(), 1u);
        EXPECT_EQ(app.model.servers[0].name, L"VORN");
    }
    {
        ViewApp test;
        lc::App& app = *test.app;
        lc::setUpView(app, L"nickname", 800);
        EXPECT_EQ(app.dialog, lc::kNicknameDialog);
        EXPECT_TRUE(app.model.nickname.empty());
    }
    {
        ViewApp test;
        lc::App& app = *test.app;
        lc::setUpView(app, L"support-report", 800);
        EXPECT_EQ(app.messageTitle, L"Игра неожиданно завершилась");
        EXPECT_EQ(app.sessionReport,
                  nlohmann::json({{"windowsExitCode", "0xC0000005"}, {"gameProcessPreviouslyObserved", true}}));
    }
}

TEST(RenderViews, ThePrivacyViewsOpenTheNoticeAsThePlayGateDoes)
{
    for (const bool atEnd : {false, true}) {
        ViewApp test;
        lc::App& app = *test.app;
        // The scroll offset and one pending choice start out dirty, so the checks below prove that
        // opening the notice resets both.
        app.privacyScroll = 50;
        app.pendingPlay[1] = true;
        lc::setUpView(app, atEnd ? L"privacy-end" : L"privacy", 800);
        EXPECT_EQ(app.dialog, lc::kPrivacyDialog);
        EXPECT_TRUE(app.playPending);
        for (const bool choice : app.pendingPlay) EXPECT_FALSE(choice);
        // The end view stores 100000 as its offset, and the plain view goes back from 50 to 0.
        EXPECT_EQ(app.privacyScroll, atEnd ? 100000.0f : 0.0f);
    }
}

TEST(RenderViews, EasterViewsShowTheEffectTheGivenTimeAfterItsStart)
{
    {
        ViewApp test;
        lc::App& app = *test.app;
        lc::setUpView(app, L"easter-quietfern", 1200);
        EXPECT_EQ(app.model.nickname, L"quietfern");
        ASSERT_TRUE(app.fixedClock.has_value());
        // The clock is pinned to the start at 100000 plus the requested 1200, so the effect is
        // always seen at the same moment.
        EXPECT_EQ(*app.fixedClock, 101200u);
        EXPECT_TRUE(app.effect.isRunning(*app.fixedClock));
        // The window renderer the frame goes to stays the picture's.
        EXPECT_TRUE(app.renderer->captureMode());
    }
    {
        ViewApp test;
        lc::App& app = *test.app;
        // Taken by value before the call, to show that an easter name without a known effect
        // leaves the nickname alone.
        const std::wstring nickname = app.model.nickname;
        lc::setUpView(app, L"easter-other", 0);
        EXPECT_EQ(app.model.nickname, nickname);
        // Even a zero delay pins the clock, here to the start itself; an empty optional would fail
        // this comparison.
        EXPECT_EQ(app.fixedClock, std::optional<std::uint64_t>(100000));
    }
}

}  // namespace
