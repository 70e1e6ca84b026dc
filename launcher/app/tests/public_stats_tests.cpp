/*
 * Checks the polling of public statistics: when a request starts, how its answer reaches
 * publicStats, and which counters may be copied out of it. A poll first collects a finished
 * statsFuture, then starts a new request if one is due and moves nextStatsPollMs 15 seconds on.
 * The fixture tests drive this through tick() with a hand-moved clock and real HTTPS requests to
 * localhost, while the rule tests pass times in directly and answer through promises.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "builddata/public_stats_host.h"
#include "core/text.h"
#include "launcher/app/public_stats.h"
#include "launcher/app/tests/app_fixture.h"
#include "testing/loopback.h"

namespace {

using lc::App;
using lc::testing::IsolatedApp;
using lc::testing::PlayerApp;
using lc::testing::TickClock;
using nlohmann::json;

// Replaces the whole list with one server, so with main set to false a server is still present and
// the mainRoster flag alone decides.
void giveMainRosterServer(App& app, bool main)
{
    lc::Server server;
    server.id = 1;
    server.host = L"198.51.100.1";
    server.mainRoster = main;
    app.model.servers = {server};
}

// A launcher in normal mode that asks the run's nginx for its statistics.
class PublicStats : public ::testing::Test {
protected:
    PublicStats()
    {
        lc::AppSeams seams = clock_.seams();
        player_ = std::make_unique<PlayerApp>(std::move(seams));
        app().model.settings["launcherApiUrl"] = "";
        app().model.settings["queryServer"] = false;
        giveMainRosterServer(app(), true);
    }
    App& app() { return *player_->app; }
    void publish(const std::string& text) const { mirror_.write("downloads/vorn-stats.json", text); }
    // Waits for the running request and hands its answer to the next tick.
    void finishRequest()
    {
        ASSERT_TRUE(app().statsFuture.valid());
        // The limit runs in real time, because the request does too; clock_ moves only when a test
        // advances it. If an assertion fails here the helper returns early and the tick is
        // skipped.
        ASSERT_EQ(app().statsFuture.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        app().tick();
    }

    // Member order matters: host_ uses mirror_'s name while it is built, and player_, declared
    // last, is destroyed first, while the host override and the mirror folder still exist.
    TickClock clock_;
    lc::testing::MirrorFolder mirror_{"stats"};
    lc::BuildValue<std::string>::Override host_{
        lc::publicStatsHost, "localhost:" + lc::testing::requireEnv("LC_TEST_HTTPS_PORT") + "/" + mirror_.name()};
    std::unique_ptr<PlayerApp> player_;
};

TEST_F(PublicStats, TheDocumentIsFetchedEvery15SecondsAndKeptUntilAnotherObjectArrives)
{
    const json first = {{"online", 100}};
    publish(first.dump());
    app().tick();
    finishRequest();
    EXPECT_EQ(app().publicStats, first);
    // The clock has not moved since the request began, so the next one is due exactly 15000 ms
    // after that start.
    EXPECT_EQ(app().nextStatsPollMs, *clock_.now + 15000);

    // A document that is not an object and a failed request both keep it.
    const char* const unusable[] = {"[1, 2, 3]", "{broken", ""};
    for (const char* text : unusable) {
        SCOPED_TRACE(text);
        publish(text);
        // Stops one millisecond short of the due time to show that no request starts early; the
        // next advance of 1 reaches it exactly. Each pass begins a request at its due time, so the
        // same steps fit the following pass.
        clock_.advance(14999);
        app().tick();
        EXPECT_FALSE(app().statsFuture.valid());
        clock_.advance(1);
        app().tick();
        finishRequest();
        EXPECT_EQ(app().publicStats, first);
    }
}

TEST_F(PublicStats, ClosingTheLauncherDoesNotWaitForAStalledRequest)
{
    const std::string id = lc::testing::uniqueName("stats-close");
    // The stall of 20000 ms is far longer than the 3 seconds allowed for closing. Ending in
    // "rest=" lets whatever path is appended to the host become a parameter value.
    const std::wstring stalled = lc::testing::faultUrl("stall-headers?ms=20000&id=" + id + "&rest=", true);
    // The scheme is cut off because publicStatsHost holds host and path only, as in the fixture's
    // own override.
    const lc::BuildValue<std::string>::Override host(lc::publicStatsHost,
                                                      lc::wideToUtf8(stalled).substr(std::string("https://").size()));
    app().tick();
    ASSERT_TRUE(app().statsFuture.valid());
    // Waits for the request to show up at the server, so the close below meets one that is truly
    // in flight.
    ASSERT_EQ(lc::testing::faultRequests(id, 1).size(), 1u);
    const auto begun = std::chrono::steady_clock::now();
    player_->app.reset();
    // Unmended, the strict request alone would hold it for its 5 s time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(3));
}

TEST(PublicStatsRule, OneRequestAtATimeAndOnlyForTheMainRoster)
{
    const TickClock clock;
    PlayerApp player(clock.seams());
    App& app = *player.app;
    giveMainRosterServer(app, true);
    std::vector<std::promise<json>> promises;
    // Each request started adds one promise, so the vector's size counts requests and its entries
    // let the test choose the answers.
    app.pollPublicStatsWith(1000, false, promises);
    ASSERT_EQ(promises.size(), 1u);
    // While the request runs nothing else happens, however late it is.
    app.pollPublicStatsWith(100000, false, promises);
    EXPECT_EQ(promises.size(), 1u);
    EXPECT_EQ(app.nextStatsPollMs, 16000u);
    promises[0].set_value(json{{"online", 7}});
    // One call does two things: it takes the finished answer and, being past 16000, starts the
    // second request, which moves the due time to 115000.
    app.pollPublicStatsWith(100000, false, promises);
    EXPECT_EQ(app.publicStats, json({{"online", 7}}));
    EXPECT_EQ(promises.size(), 2u);
    promises[1].set_exception(std::make_exception_ptr(std::runtime_error("offline")));

    // Without a main roster server the due time still moves by 15 s.
    giveMainRosterServer(app, false);
    // Called exactly when due: the failed second request is collected without touching the stored
    // document, no third one starts, and 115000 + 15000 gives 130000.
    app.pollPublicStatsWith(115000, false, promises);
    EXPECT_EQ(app.publicStats, json({{"online", 7}}));
    EXPECT_EQ(promises.size(), 2u);
    EXPECT_FALSE(app.statsFuture.valid());
    EXPECT_EQ(app.nextStatsPollMs, 130000u);
}

TEST(PublicStatsRule, IsolatedOrClosingLaunchersMakeNoRequest)
{
    IsolatedApp isolated;
    giveMainRosterServer(*isolated.app, true);
    std::vector<std::promise<json>> promises;
    isolated.app->pollPublicStatsWith(1000, false, promises);
    PlayerApp closing;
    giveMainRosterServer(*closing.app, true);
    closing.app->closePending = true;
    closing.app->pollPublicStatsWith(1000, false, promises);
    EXPECT_TRUE(promises.empty());
    // Unlike a missing main roster server, these two states leave the due time untouched.
    EXPECT_EQ(isolated.app->nextStatsPollMs, 0u);
    EXPECT_EQ(closing.app->nextStatsPollMs, 0u);
}

TEST(PublicStatsCounter, OnlyIntegersWithinTheBoundAreCopied)
{
    struct Case {
        json value;
        bool copied;
    };
    // Both ends of the range are included: 0 and 500 pass, -1 and 501 do not. 5.0 is refused
    // because JSON keeps it as a floating-point number, though its value is whole.
    const Case cases[] = {
        {0, true}, {500, true}, {-1, false}, {501, false}, {"5", false}, {5.0, false}, {json(), false}, {true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.dump());
        const json source = {{"online", c.value}};
        // 42 differs from the tested values, so an unwanted copy cannot go unnoticed.
        json destination = {{"online", 42}};
        lc::copyStatsCounter(source, destination, "online", 500);
        EXPECT_EQ(destination["online"], c.copied ? c.value : json(42));
        // nlohmann's comparison treats 5 and 5.0 as equal, so the type needs its own check.
        EXPECT_TRUE(c.copied ? destination["online"].is_number_integer() : true);
    }
    json destination = json::object();
    // A counter missing from the source must not create an empty entry in the destination.
    lc::copyStatsCounter(json{{"other", 1}}, destination, "online", 500);
    EXPECT_FALSE(destination.contains("online"));
}

}  // namespace
