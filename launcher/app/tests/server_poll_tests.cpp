/*
 * Checks how the launcher polls game servers and what a manual refresh sets off, with UDP
 * responders on the loopback address and a local mirror standing in for real services. A pass runs
 * on the app's query thread: one tick starts it, and a later tick or pollServers call on the
 * test's thread merges the results into model.servers. The tests therefore wait for the thread's
 * end between those two steps and move time with a clock of their own. The refresh tests read the
 * next due times, or join the feed task and complete it by hand.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/text.h"
#include "launcher/app/tests/app_fixture.h"
#include "launcher/app/tests/recording_ui_port.h"
#include "testing/loopback.h"
#include "testing/udp_responder.h"

namespace {

using lc::App;
using lc::testing::IsolatedApp;
using lc::testing::PlayerApp;
using lc::testing::ThreadEnds;
using lc::testing::TickClock;
using lc::testing::UdpResponder;
using nlohmann::json;

// A game server on 127.0.0.1 that answers the information query with
// players of limit; a silent one answers nothing.
std::unique_ptr<UdpResponder> gameServer(std::optional<int> players, int limit = 500)
{
    // The test is for presence, not for a nonzero value: gameServer(0) would still answer, with
    // zero players, while nullopt gives the silent server.
    std::optional<std::uint32_t> count;
    if (players) count = static_cast<std::uint32_t>(*players);
    return std::make_unique<UdpResponder>(lc::testing::gameServerScript(count, static_cast<std::uint32_t>(limit)));
}

lc::Server serverOn(int id, int port)
{
    lc::Server server;
    server.id = id;
    server.host = L"127.0.0.1";
    server.port = port;
    return server;
}

// A launcher in normal mode querying the servers it is given, with the
// tick's clock and the ends of its threads in the test's hand.
class ServerPoll : public ::testing::Test {
protected:
    // The seams have to be complete before the app is built, because they are moved into it; the
    // settings are changed afterwards on the finished model.
    ServerPoll()
    {
        lc::AppSeams seams = clock_.seams();
        ends_.attach(seams);
        player_ = std::make_unique<PlayerApp>(std::move(seams));
        app().model.settings["launcherApiUrl"] = "";
        app().model.settings["queryServer"] = true;
        app().model.settings["queryIntervalSeconds"] = 20;
    }
    App& app() { return *player_->app; }

    // One tick starts a pass; once its thread has ended the next merges it.
    void queryAndMerge()
    {
        // Read before the tick, since a fast thread could end before a later read, and waitFor
        // would then expect one end too many.
        const int before = ends_.ended();
        app().tick();
        ASSERT_TRUE(app().queryThread.joinable());
        ASSERT_TRUE(ends_.waitFor(before + 1));
        app().tick();
    }

    // Members are destroyed in reverse order, so the app goes first, while the clock and the
    // thread counter its seams were made from still exist.
    TickClock clock_;
    ThreadEnds ends_;
    std::unique_ptr<PlayerApp> player_;
};

TEST_F(ServerPoll, AnUnreachableServerDoesNotHideTheOthersAnswers)
{
    const auto first = gameServer(120);
    const auto silent = gameServer(std::nullopt);
    // The silent server sits between the other two, so the 30 of 200 from this one shows that the
    // pass went on after a query without an answer.
    const auto third = gameServer(30, 200);
    app().model.servers = {serverOn(1, first->port()), serverOn(2, silent->port()), serverOn(3, third->port())};
    queryAndMerge();
    const std::vector<lc::Server>& servers = app().model.servers;
    EXPECT_TRUE(servers[0].liveValid);
    EXPECT_EQ(servers[0].playing, 120);
    EXPECT_EQ(servers[0].maxOnline, 500);
    // queried says that the pass covered this server, liveValid that an answer came; a silent
    // server ends up with true and false.
    EXPECT_TRUE(servers[1].queried);
    EXPECT_FALSE(servers[1].liveValid);
    EXPECT_TRUE(servers[2].liveValid);
    EXPECT_EQ(servers[2].playing, 30);
    EXPECT_EQ(servers[2].maxOnline, 200);
    // The merge takes the results out, so a later tick cannot apply them a second time.
    EXPECT_TRUE(app().queryResults.empty());
}

TEST_F(ServerPoll, PassesFollowTheIntervalAndTheLiveValuesAge)
{
    const auto server = gameServer(5);
    app().model.servers = {serverOn(1, server->port())};
    queryAndMerge();
    ASSERT_TRUE(app().model.servers[0].liveValid);
    EXPECT_EQ(server->requests(), 1);
    // The clock stands still between the two ticks, so the next pass is due exactly 20 * 1000 ms
    // from now.
    EXPECT_EQ(app().nextQueryMs, *clock_.now + 20000);

    // Without a pass the counts go stale after 15 s; no pass starts before
    // the interval has passed.
    clock_.advance(16000);
    app().tick();
    EXPECT_FALSE(app().queryThread.joinable());
    EXPECT_TRUE(app().model.servers[0].liveStale);
    // 16000 + 4000 reaches the 20000 ms interval exactly, and a pass must already start at that
    // point.
    clock_.advance(4000);
    queryAndMerge();
    EXPECT_EQ(server->requests(), 2);
    EXPECT_FALSE(app().model.servers[0].liveStale);
}

TEST_F(ServerPoll, AServerWhoseAddressChangedDuringThePassGetsNothingFromIt)
{
    const auto server = gameServer(77);
    app().model.servers = {serverOn(1, server->port())};
    // The steps of queryAndMerge are spelled out here because the address has to change after the
    // thread has ended and before the second tick merges.
    const int before = ends_.ended();
    app().tick();
    ASSERT_TRUE(ends_.waitFor(before + 1));
    // The id stays 1, so a merge that matched by id alone would write 77 players to an address
    // that was not asked.
    app().model.servers[0].port = server->port() + 1;
    app().tick();
    EXPECT_FALSE(app().model.servers[0].queried);
    EXPECT_EQ(app().model.servers[0].playing, 0);
}

TEST_F(ServerPoll, ClosingTheLauncherStopsThePassBetweenServers)
{
    // Four silent servers: the whole pass would take four query time-outs.
    std::vector<std::unique_ptr<UdpResponder>> silent;
    app().model.servers.clear();
    for (int id = 1; id <= 4; ++id) {
        silent.push_back(gameServer(std::nullopt));
        app().model.servers.push_back(serverOn(id, silent.back()->port()));
    }
    app().tick();
    ASSERT_TRUE(app().queryRunning);
    const auto begun = std::chrono::steady_clock::now();
    // Destroying the app has to end the query thread too. A query already under way may finish,
    // but the pass must not go on through the roster, so the fourth responder sees no request.
    player_->app.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(3500));
    EXPECT_EQ(silent[3]->requests(), 0);
}

TEST(ServerPollGate, IsolatedModeQueriesOnlyWhenForcedAndAForcedPassIsMergedLater)
{
    const auto server = gameServer(9);
    const TickClock clock;
    lc::AppSeams seams = clock.seams();
    ThreadEnds ends;
    ends.attach(seams);
    IsolatedApp fixture(std::move(seams));
    App& app = *fixture.app;
    app.model.settings["queryServer"] = true;
    app.model.servers = {serverOn(1, server->port())};
    app.pollServers(false);
    EXPECT_FALSE(app.queryThread.joinable());
    app.pollServers(true);
    ASSERT_TRUE(app.queryThread.joinable());
    ASSERT_TRUE(ends.waitFor(1));
    // The unforced call starts nothing in isolated mode, yet it still joins the finished thread
    // and merges its answer. If the merge sat behind the same gate, the 9 players would not reach
    // the model.
    app.pollServers(false);
    EXPECT_EQ(app.model.servers[0].playing, 9);
    EXPECT_FALSE(app.queryThread.joinable());
}

TEST(ServerPollGate, QueryingOffOrAnEmptyRosterStartsNoPass)
{
    struct Case {
        const char* name;
        bool querying;
        bool servers;
    };
    const Case cases[] = {{"querying off", false, true}, {"empty roster", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IsolatedApp fixture;
        App& app = *fixture.app;
        app.model.settings["queryServer"] = c.querying;
        if (!c.servers) app.model.servers.clear();
        // Forced, so isolated mode cannot be the reason why no pass starts; the setting or the
        // empty roster has to hold it back.
        app.pollServers(true);
        EXPECT_FALSE(app.queryThread.joinable());
    }
}

// The manual refresh, with every per-user file of the test's own.
class ManualRefresh : public ::testing::Test {
protected:
    ManualRefresh()
    {
        lc::AppSeams seams;
        seams.ui = ui_;
        // The root is copied into the lambda and returned whichever folder is asked for, so the
        // per-user paths end up under the temporary folder.
        seams.knownFolders = [root = localAppData_.path()](lc::KnownFolder) { return root; };
        player_ = std::make_unique<PlayerApp>(std::move(seams));
        app().model.settings["launcherApiUrl"] = "";
        app().model.settings["queryServer"] = false;
        app().model.settings["feedUrl"] = "";
        // 777 is a marker: refresh makes a poll due by writing 0, and a time it leaves alone still
        // reads 777.
        app().nextApiRefreshMs = app().nextQueryMs = app().nextReleasePollMs = 777;
    }
    App& app() { return *player_->app; }

    lc::testing::TempFolder localAppData_;
    std::shared_ptr<lc::testing::RecordingUiPort> ui_ = std::make_shared<lc::testing::RecordingUiPort>();
    std::unique_ptr<PlayerApp> player_;
};

TEST_F(ManualRefresh, MakesThePollsOfTheConfiguredSourceDue)
{
    struct Case {
        const char* name;
        json api;
        bool querying;
        std::uint64_t apiDue;
        std::uint64_t queryDue;
    };
    // A content address makes the API and query times due even with querying off, while querying
    // alone leaves the API time at 777.
    const Case cases[] = {
        {"content address", "https://localhost:1/api.json", false, 0, 0},
        {"server queries only", "", true, 777, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app().model.settings["launcherApiUrl"] = c.api;
        app().model.settings["queryServer"] = c.querying;
        app().nextApiRefreshMs = app().nextQueryMs = app().nextReleasePollMs = 777;
        app().refresh();
        EXPECT_EQ(app().nextReleasePollMs, 0u);
        EXPECT_EQ(app().nextApiRefreshMs, c.apiDue);
        EXPECT_EQ(app().nextQueryMs, c.queryDue);
        EXPECT_EQ(app().dialog, 0);
        // busy is shared with the task thread, so it is read under taskMutex. Here refresh only
        // moves due times and starts no task.
        std::lock_guard lock(app().taskMutex);
        EXPECT_FALSE(app().busy);
    }
}

TEST_F(ManualRefresh, WithoutAnySourceTheMessageExplainsWhatToSet)
{
    app().refresh();
    EXPECT_EQ(app().dialog, 4);
    EXPECT_EQ(lc::wideToUtf8(app().messageTitle), "Данные серверов");
    // rfind with position 0 can match only at the start, so a result of 0 means that the text
    // begins with this sentence, whatever follows it.
    EXPECT_EQ(lc::wideToUtf8(app().messageText).rfind("На экране сохранён снимок оригинального лаунчера.", 0), 0u);
}

TEST_F(ManualRefresh, ALegacyFeedIsDownloadedOnceAndAppliedByTheTaskCompletion)
{
    const lc::testing::MirrorFolder mirror("feed");
    app().model.servers = {serverOn(4, 7777), serverOn(5, 7777)};
    // The braces build an array holding one object, so the feed names server 5 and says nothing
    // about server 4.
    const json feed = {{"servers", {{{"id", 5}, {"online", 321}, {"maxOnline", 600}}}}};
    mirror.write("feed.json", feed.dump());
    app().model.settings["feedUrl"] = lc::wideToUtf8(mirror.httpsUrl("feed.json"));
    app().refresh();
    {
        std::lock_guard lock(app().taskMutex);
        ASSERT_TRUE(app().busy);
        EXPECT_EQ(lc::wideToUtf8(app().taskTitle), "Получаем данные серверов");
    }
    // A second refresh while the task runs is dropped by the task runner.
    app().refresh();
    // The download must be over before the completion runs. onTaskFinished is then called by hand
    // on this thread, which moves the counts into the model.
    app().taskThread.join();
    app().onTaskFinished();
    EXPECT_EQ(lc::testing::mirrorAccesses(mirror.name() + "/feed.json").size(), 1u);
    EXPECT_EQ(app().model.servers[1].playing, 321);
    EXPECT_EQ(app().model.servers[1].maxOnline, 600);
    EXPECT_EQ(lc::readJsonFile(lc::userDataFolder([&](lc::KnownFolder) { return localAppData_.path(); }) /
                                   L"feed.json",
                               json()),
              feed);
}

TEST_F(ManualRefresh, AnInvalidFeedEndsTheTaskWithItsErrorAndWritesNothing)
{
    const lc::testing::MirrorFolder mirror("badfeed");
    app().model.servers = {serverOn(4, 7777)};
    // Id 99 is not in the roster, which holds 4 alone, so the feed is refused.
    mirror.write("feed.json", R"({"servers": [{"id": 99, "online": 1}]})");
    app().model.settings["feedUrl"] = lc::wideToUtf8(mirror.httpsUrl("feed.json"));
    app().refresh();
    app().taskThread.join();
    EXPECT_EQ(lc::wideToUtf8(lc::testing::taskDetailOf(app())), "Unknown local server ID in feed");
    app().onTaskFinished();
    EXPECT_EQ(app().model.servers[0].playing, 0);
    EXPECT_FALSE(std::filesystem::exists(
        lc::userDataFolder([&](lc::KnownFolder) { return localAppData_.path(); }) / L"feed.json"));
}

}  // namespace
