/*
 * Runs the loading of the launcher document against local servers: which URLs are tried, which of
 * two answers reaches the model, how long a stalled source can hold up the call, and when a saved
 * copy is accepted. A test points the two official hosts at its own folder, publishes JSON there,
 * calls the loader, then reads the model or the exact error text. Source URLs are computed from
 * the overridden hosts, so the overrides must stand during each load.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "builddata/launcher_api_hosts.h"
#include "builddata/mirror_host.h"
#include "core/text.h"
#include "launcher/config/launcher_api_fetch.h"
#include "launcher/config/launcher_api_sources.h"
#include "testing/error_message.h"
#include "testing/loopback.h"
#include "testing/temp_folder.h"

namespace {

using lc::testing::messageOf;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// The roster wait of the tests whose source stalls on purpose. Tests whose
// sources all answer keep the product's bound: on a loaded machine two TLS
// fetches under Wine can take longer than this.
constexpr std::chrono::milliseconds kShortWait{1500};

// A roster with the main server (id 1) and one more; `from` names the
// source in the news so a test can tell which document was applied.
json roster(int revision, const std::string& mainHost, int mainPort, const std::string& from)
{
    return {{"schemaVersion", 1},
            {"revision", revision},
            {"servers",
             {{{"id", 1},
               {"name", "Main"},
               {"host", mainHost},
               {"port", mainPort},
               {"maxOnline", 900},
               {"color", "#112233"}},
              {{"id", 2},
               {"name", "Second"},
               {"host", "two.trevalon.test"},
               {"port", 7777},
               {"maxOnline", 900},
               {"color", "#112233"}}}},
            {"news", {{{"title", from}, {"time", ""}, {"color", "#ffffff"}, {"url", ""}}}},
            {"events", json::array()},
            {"links", {{"website", ""}, {"forum", ""}, {"store", ""}, {"help", ""}, {"registration", ""}}}};
}

std::string newsTitle(const lc::LauncherModel& model)
{
    return model.news.empty() ? "" : lc::wideToUtf8(model.news.front().title);
}

std::string mirrorHost()
{
    return "localhost:" + lc::testing::requireEnv("LC_TEST_HTTPS_PORT");
}

// Points the two official sources at this test's own mirror folder
// (".../a/tv/r4.json" and ".../b/downloads/launcher-api.json").
class OfficialSources {
public:
    // The host value already contains a folder, as in "localhost:PORT/NAME/a"; the source builder
    // appends "/tv/r4.json", which the mirror finds as a/tv/r4.json in this object's folder. A
    // given primaryHost replaces the first source alone, so a stalling primary can be paired with
    // a working web site.
    explicit OfficialSources(const std::string& primaryHost = {})
        : primary_(lc::mirrorHost, primaryHost.empty() ? mirrorHost() + "/" + mirror_.name() + "/a" : primaryHost),
          hosts_(lc::launcherApiHosts, lc::LauncherApiHosts{mirrorHost() + "/" + mirror_.name() + "/b",
                                                            {"d1.invalid", "d2.invalid", "d3.invalid", "d4.invalid",
                                                             "d5.invalid", "d6.invalid"}})
    {
    }
    void primary(const json& document) const { mirror_.write("a/tv/r4.json", document.dump()); }
    void webSite(const json& document) const { mirror_.write("b/downloads/launcher-api.json", document.dump()); }
    std::string primaryUrl() const { return lc::launcherApiSources()[0]; }
    std::string webSiteUrl() const { return lc::launcherApiSources()[1]; }
    const lc::testing::MirrorFolder& mirror() const { return mirror_; }

private:
    // Must stay the first member: members are initialised in declaration order and both overrides
    // use mirror_.name(). Destruction runs the other way, so the overrides end before the folder
    // goes.
    lc::testing::MirrorFolder mirror_{"fetch"};
    lc::BuildValue<std::string>::Override primary_;
    lc::BuildValue<lc::LauncherApiHosts>::Override hosts_;
};

// A fault-server host part that stalls the headers for ms and then answers
// the pattern; the fixed document path lands in an ignored parameter. The id
// lets a test find its requests in the server's log.
std::string stallingHost(int ms, const std::string& id = "none")
{
    const std::wstring url =
        lc::testing::faultUrl("stall-headers?ms=" + std::to_string(ms) + "&id=" + id + "&rest=", true);
    return lc::wideToUtf8(url).substr(std::string("https://").size());
}

TEST(LauncherApiFetch, CandidatesAreBothOfficialSourcesOrTheUrlAlone)
{
    OfficialSources sources;
    const std::string primary = sources.primaryUrl();
    const std::string web = sources.webSiteUrl();
    const std::string development = "https://d2.invalid/development/trevalon/api/launcher";
    struct Case {
        std::string url;
        std::vector<std::string> expected;
    };
    // An official URL stands for the pair, primary first, whichever of them was asked for. A
    // numeric r query on the primary is kept in its slot, so "?r=42" is fetched as given, while
    // "?x=1" does not match the official form and is tried alone.
    const std::vector<Case> cases = {
        {primary, {primary, web}},
        {primary + "?r=42", {primary + "?r=42", web}},
        {web, {primary, web}},
        {development, {primary, web}},
        {"https://content.example.invalid/launcher.json", {"https://content.example.invalid/launcher.json"}},
        {primary + "?x=1", {primary + "?x=1"}},
    };
    for (const Case& c : cases) EXPECT_EQ(lc::launcherApiCandidates(c.url), c.expected) << c.url;
}

TEST(LauncherApiFetch, NewestRosterRevisionWinsAndDisagreementFails)
{
    struct Case {
        const char* name;
        json primary;  // null: not published (404)
        json webSite;
        std::string expected;  // the applied source's news title, or the exact failure
    };
    // Revision is compared first: 81 beats 80 even from the second source. At equal revisions the
    // host and port of server 1 must agree, so 7777 against 7778 is an error, not a choice. A
    // missing or unreadable copy drops out as long as the other one is good.
    const std::vector<Case> cases = {
        {"later newer revision wins", roster(80, "m.test", 7777, "primary"), roster(81, "m.test", 7777, "web"), "web"},
        {"same revision, same main server: first source", roster(80, "m.test", 7777, "primary"),
         roster(80, "m.test", 7777, "web"), "primary"},
        {"same revision, other host", roster(80, "m.test", 7777, "primary"), roster(80, "n.test", 7777, "web"),
         "Conflicting VORN addresses in the newest roster revision"},
        {"same revision, other port", roster(80, "m.test", 7777, "primary"), roster(80, "m.test", 7778, "web"),
         "Conflicting VORN addresses in the newest roster revision"},
        {"later older revision ignored", roster(81, "m.test", 7777, "primary"), roster(80, "n.test", 7777, "web"),
         "primary"},
        {"primary missing", nullptr, roster(80, "m.test", 7777, "web"), "web"},
        {"both missing: last failure", nullptr, nullptr, "HTTP 404"},
        {"malformed web copy", roster(80, "m.test", 7777, "primary"), json("{"), "primary"},
    };
    for (const Case& c : cases) {
        OfficialSources sources;
        if (!c.primary.is_null()) sources.primary(c.primary);
        // json("{") is a JSON string holding one brace. It is written raw to give a file that does
        // not parse; dump() would add quotes and make it valid JSON.
        if (c.webSite.is_string())
            sources.mirror().write("b/downloads/launcher-api.json", c.webSite.get<std::string>());
        else if (!c.webSite.is_null())
            sources.webSite(c.webSite);
        lc::LauncherModel model;
        json returned;
        const std::string message = messageOf(
            [&] { returned = lc::loadLauncherDocument(model, sources.primaryUrl(), false, nullptr); });
        // messageOf yields "no error" when nothing was thrown. A case meant to fail that loads
        // anyway is still caught here, because its expected text is not a news title.
        if (message == "no error") {
            EXPECT_EQ(newsTitle(model), c.expected) << c.name;
            EXPECT_EQ(returned["news"][0]["title"], c.expected) << c.name;
            EXPECT_EQ(model.rosterRevision, returned["revision"].get<int64_t>()) << c.name;
            ASSERT_FALSE(model.servers.empty()) << c.name;
            EXPECT_TRUE(model.servers.front().mainRoster) << c.name;
        } else {
            EXPECT_EQ(message, c.expected) << c.name;
            EXPECT_TRUE(model.servers.empty() && model.rosterRevision == 0) << c.name;
        }
    }
}

TEST(LauncherApiFetch, ASourceBehindTheModelsRevisionIsRefused)
{
    OfficialSources sources;
    lc::LauncherModel model;
    sources.primary(roster(81, "m.test", 7777, "held"));
    lc::loadLauncherDocument(model, sources.primaryUrl(), false, nullptr);
    ASSERT_EQ(model.rosterRevision, 81);

    // The primary is now behind at 80 while the web site equals the held 81. Equal is enough, so
    // the second source is applied; once that drops to 80 as well, no candidate is left.
    sources.primary(roster(80, "m.test", 7777, "primary"));
    sources.webSite(roster(81, "m.test", 7777, "web"));
    lc::loadLauncherDocument(model, sources.primaryUrl(), false, nullptr);
    EXPECT_EQ(newsTitle(model), "web");

    sources.webSite(roster(80, "m.test", 7777, "web old"));
    EXPECT_EQ(messageOf([&] { lc::loadLauncherDocument(model, sources.primaryUrl(), false, nullptr); }),
              "Previous VORN roster revision");
    EXPECT_EQ(newsTitle(model), "web");
}

TEST(LauncherApiFetch, DemandedMainServerNeedsARecentRoster)
{
    // The third argument demands the main server. Both sources agree in each round, so the
    // revision alone decides: 78 is refused, 79 and 80 pass.
    for (int revision : {78, 79, 80}) {
        OfficialSources sources;
        sources.primary(roster(revision, "m.test", 7777, "primary"));
        sources.webSite(roster(revision, "m.test", 7777, "web"));
        lc::LauncherModel model;
        const std::string message =
            messageOf([&] { lc::loadLauncherDocument(model, sources.primaryUrl(), true, nullptr); });
        EXPECT_EQ(message, revision < 79 ? "Сервис не вернул актуальный адрес SELTIS" : "no error") << revision;
    }
}

TEST(LauncherApiFetch, StallingSourceIsCutOffAtTheBound)
{
    OfficialSources sources(stallingHost(6000));
    sources.webSite(roster(80, "m.test", 7777, "web"));
    lc::LauncherModel model;
    // The source stalls for 6000 ms, the wait is 1500 ms and 1500 ms more is allowed for a slow
    // machine. The limit of 3000 ms is half the stall, so a call that sat it out could not pass.
    const Clock::time_point start = Clock::now();
    lc::loadLauncherDocument(model, sources.primaryUrl(), false, nullptr, kShortWait);
    EXPECT_LT(Clock::now() - start, kShortWait + std::chrono::milliseconds(1500));
    EXPECT_EQ(newsTitle(model), "web");
}

TEST(LauncherApiFetch, RostersReportEachSourceInOrder)
{
    OfficialSources sources;
    sources.webSite(roster(80, "m.test", 7777, "web"));
    // The slowest source stands first, so the index checks below show that replies follow the
    // order of the URLs, not the order of completion. A failed source fills its own slot and
    // throws nothing.
    const std::vector<std::string> urls = {
        lc::wideToUtf8(lc::testing::faultUrl("stall-headers?ms=6000", true)),
        lc::wideToUtf8(lc::testing::faultUrl("status?code=503", true)), sources.webSiteUrl(),
        lc::wideToUtf8(lc::testing::faultUrl("ok?size=10", false)),  // plain http is refused
    };
    const Clock::time_point start = Clock::now();
    const std::vector<lc::RosterReply> replies = lc::readProjectRosters(urls, nullptr, kShortWait);
    EXPECT_LT(Clock::now() - start, kShortWait + std::chrono::milliseconds(1500));
    ASSERT_EQ(replies.size(), urls.size());
    EXPECT_EQ(replies[0].error, "VORN roster request timed out");
    EXPECT_EQ(replies[0].text, "");
    EXPECT_EQ(replies[1].error, "HTTP 503");
    EXPECT_EQ(replies[2].error, "");
    EXPECT_EQ(json::parse(replies[2].text), roster(80, "m.test", 7777, "web"));
    EXPECT_NE(replies[3].error, "");
    EXPECT_NE(replies[3].error, "VORN roster request timed out");
}

TEST(LauncherApiFetch, BothSourcesSilentFailWithTheTimeOut)
{
    // OfficialSources keeps the web site on the working mirror, so both hosts are overridden by
    // hand here.
    lc::BuildValue<std::string>::Override primary(lc::mirrorHost, stallingHost(6000));
    lc::BuildValue<lc::LauncherApiHosts>::Override webSite(lc::launcherApiHosts,
                                                           lc::LauncherApiHosts{stallingHost(6000), {}});
    lc::LauncherModel model;
    EXPECT_EQ(
        messageOf([&] { lc::loadLauncherDocument(model, lc::launcherApiSources()[0], false, nullptr, kShortWait); }),
        "VORN roster request timed out");
}

TEST(LauncherApiFetch, CancelWhileAwaitingEndsAtOnce)
{
    const std::string id = lc::testing::uniqueName("cancel-roster");
    OfficialSources sources(stallingHost(6000, id));
    std::atomic<bool> cancel{false};
    lc::LauncherModel model;
    // The player cancels once the request has reached the stalling server.
    Clock::time_point cancelledAt;
    // faultRequests waits for one logged request with this id, so the flag is set during the
    // stall, not before the fetch. cancelledAt is a plain variable, so it may be read only after
    // join().
    std::jthread canceller([&] {
        lc::testing::faultRequests(id, 1);
        cancelledAt = Clock::now();
        cancel = true;
    });
    EXPECT_EQ(messageOf([&] { lc::loadLauncherDocument(model, sources.primaryUrl(), false, &cancel); }),
              "Запуск отменён");
    // Taken before join(), so that waiting for the thread does not count towards the time from
    // cancel to return.
    const Clock::time_point endedAt = Clock::now();
    canceller.join();
    EXPECT_EQ(lc::testing::faultRequests(id).size(), 1u) << "the request was in flight when the player cancelled";
    EXPECT_LT(endedAt - cancelledAt, std::chrono::milliseconds(1000));

    // A flag set before the call gives the same message; the 404 of the unpublished web document
    // does not come first.
    std::atomic<bool> already{true};
    EXPECT_EQ(messageOf([&] { lc::readProjectRosters({sources.webSiteUrl()}, &already); }), "Запуск отменён");
}

TEST(LauncherApiFetch, OtherUrlIsFetchedAloneAndAppliedUnofficially)
{
    lc::testing::MirrorFolder mirror("fetch-other");
    mirror.write("good.json", roster(5, "m.test", 7777, "other").dump());
    mirror.write("bad.json", "[1]");
    lc::LauncherModel model;
    // The main server is demanded and revision 5 is far below 79, yet the load succeeds: that rule
    // is for official sources. For the same reason rosterRevision stays 0 and server 1 gets no
    // mark.
    const json document = lc::loadLauncherDocument(model, lc::wideToUtf8(mirror.httpsUrl("good.json")), true, nullptr);
    EXPECT_EQ(document["news"][0]["title"], "other");
    EXPECT_EQ(newsTitle(model), "other");
    EXPECT_EQ(model.rosterRevision, 0);
    ASSERT_FALSE(model.servers.empty());
    EXPECT_FALSE(model.servers.front().mainRoster);

    // Plain http is accepted for such a URL: the body arrives and is refused for its content,
    // since [1] is valid JSON but not an object.
    EXPECT_EQ(
        messageOf([&] { lc::loadLauncherDocument(model, lc::wideToUtf8(mirror.httpUrl("bad.json")), false, nullptr); }),
        "Unsupported launcher API schema");
    EXPECT_EQ(newsTitle(model), "other");
}

TEST(LauncherApiFetch, CachedCopyIsUsedOnlyForTheUrlItWasFetchedFor)
{
    const lc::testing::TempFolder profile;
    // Every known folder resolves to the temporary one, so the real user profile is not used. The
    // lambda holds profile by reference, so profile must outlive it.
    const lc::KnownFolderLookup lookup = [&profile](lc::KnownFolder) { return profile.path(); };
    const std::filesystem::path cache = lc::launcherApiCachePath(lookup);
    EXPECT_EQ(cache.filename().wstring(), L"launcher-api.json");
    EXPECT_EQ(cache.parent_path().wstring(), lc::userDataFolder(lookup).wstring());

    OfficialSources sources;
    const std::string url = sources.primaryUrl();
    lc::LauncherModel empty;
    EXPECT_FALSE(lc::loadCachedDocument(empty, cache, url)) << "missing file";

    lc::saveCachedDocument(cache, url, roster(80, "m.test", 7777, "cached"));
    struct Case {
        const char* name;
        std::string url;
        bool applied;
    };
    // The stored URL is compared byte for byte. substr(5) drops "https", so the third case differs
    // just in the case of its scheme and is still refused.
    const std::vector<Case> cases = {
        {"same url", url, true},
        {"another url", sources.webSiteUrl(), false},
        {"same url, other case", "HTTPS" + url.substr(5), false},
        {"no url", "", false},
    };
    for (const Case& c : cases) {
        lc::LauncherModel model;
        EXPECT_EQ(lc::loadCachedDocument(model, cache, c.url), c.applied) << c.name;
        EXPECT_EQ(newsTitle(model), c.applied ? "cached" : "") << c.name;
        if (c.applied) {
            EXPECT_TRUE(model.servers.front().mainRoster) << c.name;
        }
    }

    lc::LauncherModel held;
    ASSERT_TRUE(lc::loadCachedDocument(held, cache, url));
    // Saving does not check the payload, so a bad server list can reach the file. Loading then
    // returns false and the model keeps its news.
    lc::saveCachedDocument(cache, url, json{{"schemaVersion", 1}, {"servers", "not a list"}});
    EXPECT_FALSE(lc::loadCachedDocument(held, cache, url)) << "malformed payload";
    EXPECT_EQ(newsTitle(held), "cached");
    lc::testing::writeFile(cache, "{not json");
    EXPECT_FALSE(lc::loadCachedDocument(held, cache, url)) << "damaged file";
}

}  // namespace
