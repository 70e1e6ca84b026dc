/*
 * Calls App::tick by hand, without the window timer and, where time matters, on a clock that moves
 * only when a test advances it, so a period can be met to the millisecond. The tests set App's
 * fields, tick, and read back carousel, hover, poll and effect state. The last two call
 * startPollThread directly, to see what a failed start and a failing body leave behind.
 */
#include <gtest/gtest.h>

#include <memory>
#include <system_error>

#include "launcher/app/tests/app_fixture.h"
#include "launcher/session/tests/fake_game.h"
#include "testing/log_watch.h"

namespace {

using lc::App;
using lc::testing::IsolatedApp;
using lc::testing::PlayerApp;

using Clock = lc::testing::TickClock;

void giveCarousel(App& app, std::size_t banners, std::size_t events)
{
    app.model.banners.assign(banners, L"banner.png");
    app.model.events.assign(events, lc::LauncherEvent{});
}

TEST(Tick, TheCarouselStepsAfter8001MsUnlessADialogIsOpenOrThePointerRestsOnTheBanner)
{
    struct Case {
        const char* name;
        std::uint64_t waited;
        int dialog;
        const char* hovered;
        bool steps;
    };
    const Case cases[] = {
        {"before the period", 8000, 0, "", false},     {"at the period", 8001, 0, "", true},
        {"dialog open", 20000, 1, "", false},          {"pointer on the banner", 20000, 0, "banner", false},
        {"pointer elsewhere", 20000, 0, "play", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Clock clock;
        IsolatedApp fixture(clock.seams());
        App& app = *fixture.app;
        giveCarousel(app, 3, 2);
        app.dialog = c.dialog;
        app.hoveredId = c.hovered;
        clock.advance(c.waited);
        // One tick makes at most one step, so even 20000 ms of waiting lead to index 1 and not 2.
        app.tick();
        EXPECT_EQ(app.bannerIndex, c.steps ? 1 : 0);
        EXPECT_EQ(app.eventIndex, c.steps ? 1u : 0u);
        // A step stamps the current time. An overdue carousel held by a dialog or the pointer
        // keeps its old stamp, so it steps at the first tick after the hold ends.
        EXPECT_EQ(app.carouselSwitchMs, c.steps ? *clock.now : *clock.now - c.waited);
    }
}

// With two banners the index goes 0, 1, 0. For the empty event list stepIndex divides by 1 instead
// of 0, so (0 + 1) % 1 leaves the index at 0.
TEST(Tick, TheCarouselWrapsAndWithoutItemsOnlyItsTimeMoves)
{
    const Clock clock;
    IsolatedApp fixture(clock.seams());
    App& app = *fixture.app;
    giveCarousel(app, 2, 0);
    for (int step = 0; step < 2; ++step) {
        clock.advance(8001);
        app.tick();
    }
    EXPECT_EQ(app.bannerIndex, 0);
    EXPECT_EQ(app.eventIndex, 0u);
    EXPECT_EQ(app.carouselSwitchMs, *clock.now);
}

TEST(Tick, HoverEasesTowardsItsTargetAndSettles)
{
    struct Case {
        float start;
        bool hovered;
        float after;
    };
    // Each tick covers 22 percent of the way to the target: 0 becomes 0.22 and 1 becomes 0.78. At
    // 0.996 the distance of 0.004 is within the settled limit of 0.005, so the value stays.
    const Case cases[] = {
        {0.0f, true, 0.22f},
        {1.0f, false, 0.78f},
        {0.996f, true, 0.996f},
        {0.004f, false, 0.004f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        IsolatedApp fixture;
        App& app = *fixture.app;
        app.hitRegions = {{{0, 0, 10, 10}, "play"}};
        app.hover["play"] = c.start;
        app.hover["gone"] = 0.5f;
        app.hoveredId = c.hovered ? "play" : "";
        app.tick();
        EXPECT_NEAR(app.hover["play"], c.after, 1e-6);
        EXPECT_FLOAT_EQ(app.hover["gone"], 0.5f);
    }
}

TEST(Tick, HiddenInTheTrayDuringAGameOnlyTheSessionIsPolledOutsideIsolatedMode)
{
    const Clock clock;
    PlayerApp player(clock.seams());
    IsolatedApp isolated(clock.seams());
    // The player's launcher learns from the session poll, which runs first,
    // that the game of its folder runs; the isolated copy polls no session.
    const lc::testing::TempFolder gameFolder;
    const lc::testing::HelperProcess game = lc::testing::startFakeGame(gameFolder.path(), L"gta_sa.exe");
    player.app->model.gamePath = gameFolder.path().wstring();
    for (App* app : {player.app.get(), isolated.app.get()}) {
        giveCarousel(*app, 3, 3);
        app->hiddenInTray = true;
    }
    // Set by hand so that both copies are hidden during a game and differ in isolation, which
    // decides whether tick returns before the carousel.
    isolated.app->gameRunning = true;
    clock.advance(9000);
    player.app->tick();
    isolated.app->tick();
    EXPECT_TRUE(player.app->gameRunning);
    EXPECT_EQ(player.app->bannerIndex, 0);
    EXPECT_EQ(isolated.app->bannerIndex, 1);
}

// For an isolated App tick still calls the polls, so each has to hold back by itself. The settings
// and the server are filled in so that an empty configuration is not what keeps them idle.
TEST(Tick, AnIsolatedLauncherRunsNoneOfThePolls)
{
    const Clock clock;
    IsolatedApp fixture(clock.seams());
    App& app = *fixture.app;
    app.model.settings["launcherApiUrl"] = "https://localhost:1/api.json";
    app.model.settings["queryServer"] = true;
    app.model.settings["manifestPath"] = "https://localhost:1/manifest.json";
    app.model.servers.resize(1);
    app.model.servers[0].mainRoster = true;
    app.verificationRequired = true;
    app.tick();
    EXPECT_FALSE(app.apiThread.joinable());
    EXPECT_FALSE(app.queryThread.joinable());
    EXPECT_FALSE(app.releaseFuture.valid());
    EXPECT_FALSE(app.statsFuture.valid());
    EXPECT_FALSE(app.requiredCheckStarted);
    for (std::uint64_t due : {app.nextApiRefreshMs, app.nextQueryMs, app.nextReleasePollMs, app.nextStatsPollMs,
                              app.nextRequiredCheckMs})
        EXPECT_EQ(due, 0u);
}

TEST(Tick, EffectAnimationFollowsTheRunningEffect)
{
    const Clock clock;
    IsolatedApp fixture(clock.seams());
    App& app = *fixture.app;
    app.tick();
    EXPECT_FALSE(app.effectAnimating);
    ASSERT_EQ(app.effect.trigger(L"quietfern", *clock.now), 4);
    app.tick();
    EXPECT_TRUE(app.effectAnimating);
    // The effect is over by then. The tick that finds this out clears the flag and repaints once
    // more, as running differs from effectAnimating.
    clock.advance(60000);
    app.tick();
    EXPECT_FALSE(app.effectAnimating);
}

TEST(Tick, APollThreadThatCannotStartIsLoggedAndTriedAgainLater)
{
    lc::AppSeams seams;
    seams.startThread = lc::testing::failingThreadStart;
    IsolatedApp fixture(std::move(seams));
    App& app = *fixture.app;
    const lc::testing::LogWatch log;
    bool ran = false;
    app.startPollThread(app.queryThread, app.queryRunning, "Server query", [&] { ran = true; });
    EXPECT_FALSE(app.queryRunning);
    EXPECT_FALSE(app.queryThread.joinable());
    EXPECT_FALSE(ran);
    EXPECT_EQ(log.count("Server query thread could not be started"), 1u);
}

TEST(Tick, APollThreadClearsItsRunningFlagWhenItEndsEvenAfterAnError)
{
    IsolatedApp fixture;
    App& app = *fixture.app;
    const lc::testing::LogWatch log;
    app.startPollThread(app.apiThread, app.apiRunning, "Launcher content",
                        [] { throw std::runtime_error("Launcher configuration unavailable"); });
    // The thread clears the flag as its last step, after the log line, so both can be checked
    // without a race once it is joined.
    app.apiThread.join();
    EXPECT_FALSE(app.apiRunning);
    EXPECT_EQ(log.count("Launcher content failed: Launcher configuration unavailable"), 1u);
}

}  // namespace
