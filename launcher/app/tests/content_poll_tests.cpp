/*
 * Drives the launcher's content refresh in two ways: through tick against a local server, and by
 * handing a ready document straight to pollLauncherApi. A due tick starts a fetch on its own
 * thread and a later tick applies or rejects the result, so a full round takes two ticks with a
 * wait between them. The period is measured on a clock the test moves, which makes it exact to the
 * millisecond; the closing tests measure real time instead.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "builddata/launcher_api_hosts.h"
#include "builddata/mirror_host.h"
#include "core/files.h"
#include "core/text.h"
#include "launcher/app/tests/app_fixture.h"
#include "launcher/config/launcher_api_sources.h"
#include "testing/log_watch.h"
#include "testing/loopback.h"

namespace {

using lc::App;
using lc::testing::IsolatedApp;
using lc::testing::PlayerApp;
using lc::testing::ThreadEnds;
using lc::testing::TickClock;
using nlohmann::json;

struct Row {
    int id;
    std::string host;
    int port;
};

// A content document of the given servers whose first news item names it.
json contentDocument(const std::vector<Row>& rows, const std::string& news)
{
    json servers = json::array();
    for (const Row& row : rows)
        servers.push_back({{"id", row.id},
                           {"name", "Server " + std::to_string(row.id)},
                           {"host", row.host},
                           {"port", row.port},
                           {"maxOnline", 900},
                           {"color", "#112233"}});
    return {{"schemaVersion", 1},
            {"servers", servers},
            {"news", {{{"title", news}, {"time", ""}, {"color", "#ffffff"}, {"url", ""}}}},
            {"events", json::array()},
            {"links", {{"website", ""}, {"forum", ""}, {"store", ""}, {"help", ""}, {"registration", ""}}}};
}

// The addresses come from a block reserved for documentation, so no real host is meant. Tests that
// compare selections change one field of the first entry, which is the selected server.
const std::vector<Row> kTwoServers = {{11, "198.51.100.11", 7777}, {12, "198.51.100.12", 7777}};

std::string firstNews(const App& app)
{
    return app.model.news.empty() ? "" : lc::wideToUtf8(app.model.news.front().title);
}

// A launcher in normal mode whose content document is served by the run's
// nginx, with the tick's clock and the ends of its threads in the test's hand.
class ContentPoll : public ::testing::Test {
protected:
    ContentPoll()
    {
        // Both seams must be in place before the App exists, because its constructor takes them
        // over; the settings below need only be there before the first tick.
        lc::AppSeams seams = clock_.seams();
        ends_.attach(seams);
        player_ = std::make_unique<PlayerApp>(std::move(seams));
        app().model.settings["launcherApiUrl"] = url();
        app().model.settings["apiRefreshSeconds"] = 30;
        // Only the content poll starts threads in these tests.
        app().model.settings["queryServer"] = false;
    }
    App& app() { return *player_->app; }
    std::string url() const { return lc::wideToUtf8(mirror_.httpsUrl("api.json")); }
    void publish(const json& document) const { mirror_.write("api.json", document.dump()); }

    // One tick starts the fetch; once its thread has ended the next applies it.
    void fetchAndApply()
    {
        // Read before the tick, since a quick fetch may end before the wait begins. For the same
        // reason the running flag alone does not prove a start: a finished fetch has cleared it,
        // but its thread stays joinable until the next tick.
        const int before = ends_.ended();
        app().tick();
        ASSERT_TRUE(app().apiRunning || app().apiThread.joinable());
        ASSERT_TRUE(ends_.waitFor(before + 1));
        app().tick();
    }
    std::size_t fetches() const { return lc::testing::mirrorAccesses(mirror_.name() + "/api.json", 1).size(); }

    TickClock clock_;
    ThreadEnds ends_;
    lc::testing::MirrorFolder mirror_{"content"};
    // Declared last and so destroyed first: the App goes away while the served folder still
    // exists.
    std::unique_ptr<PlayerApp> player_;
};

TEST_F(ContentPoll, TheDocumentIsFetchedOnItsPeriodAppliedAndCached)
{
    publish(contentDocument(kTwoServers, "first"));
    fetchAndApply();
    EXPECT_EQ(firstNews(app()), "first");
    ASSERT_EQ(app().model.servers.size(), 2u);
    EXPECT_EQ(app().nextQueryMs, 0u);
    // The clock stands at 1000000 throughout the fetch, so with a period of 30 s the next one is
    // due at 1030000.
    EXPECT_EQ(app().nextApiRefreshMs, *clock_.now + 30000);
    const json cache = lc::readJsonFile(player_->places().cacheFile, json());
    EXPECT_EQ(cache.value("url", ""), url());
    EXPECT_EQ(cache["payload"], contentDocument(kTwoServers, "first"));

    // Within the period no second fetch starts; after it the new document
    // replaces the old one.
    publish(contentDocument(kTwoServers, "second"));
    // The clock now reads 1029999, one millisecond short of the due time; the single step further
    // down reaches 1030000, which already counts as due.
    clock_.advance(29999);
    app().tick();
    EXPECT_FALSE(app().apiThread.joinable());
    EXPECT_EQ(fetches(), 1u);
    clock_.advance(1);
    fetchAndApply();
    EXPECT_EQ(firstNews(app()), "second");
}

TEST_F(ContentPoll, AFailedFetchKeepsTheLastContentAndIsLoggedOncePerFetch)
{
    publish(contentDocument(kTwoServers, "kept"));
    fetchAndApply();
    ASSERT_EQ(firstNews(app()), "kept");

    const lc::testing::LogWatch log;
    // One text fails to parse, the other parses but offers no servers, so both kinds of rejection
    // are covered.
    const char* const broken[] = {"{not json", R"({"schemaVersion": 1, "servers": []})"};
    for (const char* text : broken) {
        SCOPED_TRACE(text);
        mirror_.write("api.json", text);
        clock_.advance(30000);
        fetchAndApply();
        EXPECT_EQ(firstNews(app()), "kept");
        EXPECT_FALSE(app().apiError.empty());
    }
    EXPECT_EQ(log.count("Launcher content refresh failed; retaining last valid content: "), 2u);
}

TEST_F(ContentPoll, ANewServerTakesTheNicknameSavedForItAndKnownServersKeepTheirs)
{
    publish(contentDocument(kTwoServers, "first"));
    fetchAndApply();
    app().model.nicknames = {L"Known_Player", L"Other_Player"};
    app().model.nickname = L"Known_Player";

    // The player once used server 13 under another name.
    lc::LauncherModel saved;
    saved.servers = {lc::Server{}, lc::Server{}};
    saved.servers[0].id = 13;
    // Server 11 is saved too, under a different name, to show that for a server already known the
    // name in memory wins over the registry.
    saved.servers[1].id = 11;
    saved.nicknames = {L"Saved_Player", L"Registry_Player"};
    saved.nickname = L"Saved_Player";
    saved.selectedServer = 0;
    saved.saveRegistry(player_->registry.path());

    publish(contentDocument({{11, "198.51.100.11", 7777}, {13, "198.51.100.13", 7777}}, "third server"));
    clock_.advance(30000);
    fetchAndApply();
    ASSERT_EQ(firstNews(app()), "third server");
    // Nicknames go by the position of their server. Server 12 is gone and its name with it;
    // position 0 still belongs to 11, and position 1 now to 13, which brings Saved_Player from the
    // registry. The selection stays on 11, so the current nickname does not change.
    ASSERT_EQ(app().model.nicknames.size(), 2u);
    EXPECT_EQ(lc::wideToUtf8(app().model.nicknames[0]), "Known_Player");
    EXPECT_EQ(lc::wideToUtf8(app().model.nicknames[1]), "Saved_Player");
    EXPECT_EQ(lc::wideToUtf8(app().model.nickname), "Known_Player");
}

// A fault-server host part that stalls the headers for ms; the fixed document
// path lands in an ignored parameter.
std::string stallingHost(int ms, const std::string& id)
{
    const std::wstring url =
        lc::testing::faultUrl("stall-headers?ms=" + std::to_string(ms) + "&id=" + id + "&rest=", true);
    // Only the scheme is cut off. Port, path and query stay in the result, which is what lets a
    // text used as a host select the stall.
    return lc::wideToUtf8(url).substr(std::string("https://").size());
}

// Closing while the source stalls: the launcher ends well before the stall
// or the request's own time-outs would.
class ClosingDuringAFetch : public ContentPoll {
protected:
    void closeWhileStalled(const std::string& url, const std::string& id, std::size_t requests)
    {
        app().model.settings["launcherApiUrl"] = url;
        app().tick();
        ASSERT_TRUE(app().apiRunning);
        // The App is closed only once the server has seen the requests; closing earlier could pass
        // without one being open.
        ASSERT_EQ(lc::testing::faultRequests(id, requests).size(), requests);
        const auto begun = std::chrono::steady_clock::now();
        player_->app.reset();
        // Unmended, the strict requests alone would hold it for their 5 s time-out.
        EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(3));
    }
};

TEST_F(ClosingDuringAFetch, OfTheOfficialSources)
{
    // Both official sources answer only after 20 s, beyond the 12 s the
    // fetch would otherwise wait for them.
    const std::string id = lc::testing::uniqueName("content-close");
    const std::string host = stallingHost(20000, id);
    // Both overrides must stand before launcherApiSources is called below. They share one host and
    // one id, hence the two requests expected under it; the invalid names are reserved never to
    // resolve.
    const lc::BuildValue<std::string>::Override primary(lc::mirrorHost, host);
    const lc::BuildValue<lc::LauncherApiHosts>::Override hosts(
        lc::launcherApiHosts, lc::LauncherApiHosts{host, {"d1.invalid", "d2.invalid", "d3.invalid", "d4.invalid",
                                                          "d5.invalid", "d6.invalid"}});
    closeWhileStalled(lc::launcherApiSources()[0], id, 2);
}

TEST_F(ClosingDuringAFetch, OfAnotherAddress)
{
    const std::string id = lc::testing::uniqueName("content-close-other");
    closeWhileStalled(lc::wideToUtf8(lc::testing::faultUrl("stall-headers?ms=20000&id=" + id, true)), id, 1);
}

TEST(ContentPollThread, AThreadThatCannotStartIsLoggedAndTriedAgainAtTheNextPeriod)
{
    const TickClock clock;
    lc::AppSeams seams = clock.seams();
    seams.startThread = lc::testing::failingThreadStart;
    PlayerApp player(std::move(seams));
    App& app = *player.app;
    app.model.settings["launcherApiUrl"] = "https://localhost:1/api.json";
    app.model.settings["apiRefreshSeconds"] = 30;
    app.model.settings["queryServer"] = false;
    const lc::testing::LogWatch log;
    const char* const line = "Launcher content refresh thread could not be started";
    app.tick();
    EXPECT_FALSE(app.apiRunning);
    EXPECT_EQ(log.count(line), 1u);
    // A failed start uses up its period as a fetch would: the log still holds one line after 29999
    // ms and gets its second at 30000.
    clock.advance(29999);
    app.tick();
    EXPECT_EQ(log.count(line), 1u);
    clock.advance(1);
    app.tick();
    EXPECT_EQ(log.count(line), 2u);
}

// The application of a fetched document on the UI thread, fed directly: the
// thread that fetched it has ended.
void applyFetched(App& app, const json& document)
{
    app.apiResult = document;
    app.apiRunning = false;
    // The poll takes a joinable thread with the flag cleared for a finished fetch, so an empty
    // thread is enough. The poll must also have joined the thread of an earlier call, because
    // assigning over a joinable std::thread ends the program. Unforced, it starts no fetch of its
    // own in isolated mode.
    app.apiThread = std::thread([] {});
    app.pollLauncherApi(false);
}

TEST(ContentApplication, HitRegionsSurviveOnlyForTheSameSelection)
{
    struct Case {
        const char* name;
        std::vector<Row> rows;
        bool playKept;
    };
    const Case cases[] = {
        {"only the news changed", kTwoServers, true},
        {"selected server's port changed", {{11, "198.51.100.11", 7778}, {12, "198.51.100.12", 7777}}, false},
        {"selected server's host changed", {{11, "198.51.100.99", 7777}, {12, "198.51.100.12", 7777}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IsolatedApp fixture;
        App& app = *fixture.app;
        applyFetched(app, contentDocument(kTwoServers, "before"));
        ASSERT_EQ(firstNews(app), "before");
        app.hitRegions = {{{0, 0, 10, 10}, "play"}, {{0, 20, 10, 30}, "server:1"}};
        app.pressedId = "play";
        app.hoveredId = "server:1";
        app.nextQueryMs = 99;
        applyFetched(app, contentDocument(c.rows, "after"));
        EXPECT_EQ(firstNews(app), "after");
        EXPECT_EQ(app.hoveredId, "");
        EXPECT_EQ(app.nextQueryMs, 0u);
        // Play stays valid only while the selected server keeps its host and port. When 7777
        // becomes 7778 for server 11, a press begun before the change loses both its id and its
        // region. The server row and the hover are dropped in all three cases.
        EXPECT_EQ(app.pressedId, c.playKept ? "play" : "");
        ASSERT_EQ(app.hitRegions.size(), c.playKept ? 1u : 0u);
        if (c.playKept) {
            EXPECT_EQ(app.hitRegions.front().id, "play");
        }
    }
}

TEST(ContentApplication, ScreenStateIsFittedToTheNewContent)
{
    IsolatedApp fixture;
    App& app = *fixture.app;
    // Index, scroll and caret lie far outside the new content on purpose, while the anchor is
    // already valid and must be left alone.
    app.eventIndex = 5;
    app.serverScroll = 5000;
    app.focusedField = 1;
    app.caret = 40;
    app.selectionAnchor = 3;
    json document = contentDocument(kTwoServers, "fitted");
    document["events"] = {{{"id", "a"}, {"title", "A"}, {"url", ""}, {"color", "#ffffff"}, {"enabled", true}},
                          {{"id", "b"}, {"title", "B"}, {"url", ""}, {"color", "#ffffff"}, {"enabled", true}}};
    applyFetched(app, document);
    ASSERT_EQ(app.apiError, "");
    ASSERT_EQ(app.model.events.size(), 2u);
    EXPECT_EQ(app.eventIndex, 1u);
    // Two rows fit the list: nothing to scroll.
    EXPECT_FLOAT_EQ(app.serverScroll, 0.0f);
    EXPECT_EQ(app.caret, app.model.nickname.size());
    EXPECT_EQ(app.selectionAnchor, 3u);
}

TEST(ContentApplication, AnInvalidDocumentLeavesTheModelAsItWas)
{
    IsolatedApp fixture;
    App& app = *fixture.app;
    applyFetched(app, contentDocument(kTwoServers, "kept"));
    // The second server repeats id 11, which rejects the document as a whole: its news, valid in
    // itself, is not taken either.
    applyFetched(app, contentDocument({{11, "198.51.100.11", 7777}, {11, "198.51.100.12", 7777}}, "duplicate"));
    EXPECT_EQ(firstNews(app), "kept");
    EXPECT_EQ(app.apiError, "Duplicate launcher server ID");
    // Cleared on failure as well, so the rejected document is not left for a later poll.
    EXPECT_TRUE(app.apiResult.is_null());
}

TEST(ContentPollGate, IsolatedModeFetchesOnlyWhenForcedAndNeverWithoutAnAddress)
{
    struct Case {
        const char* name;
        std::string url;
        bool force;
        bool starts;
    };
    // The forced case really starts a thread, so the address stays on this machine.
    const std::string unused = "https://localhost:1/unused.json";
    const Case cases[] = {
        {"not forced", unused, false, false},
        {"forced", unused, true, true},
        {"forced without an address", "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IsolatedApp fixture;
        App& app = *fixture.app;
        app.model.settings["launcherApiUrl"] = c.url;
        app.pollLauncherApi(c.force);
        EXPECT_EQ(app.apiThread.joinable(), c.starts);
        if (app.apiThread.joinable()) app.apiThread.join();
    }
}

}  // namespace
