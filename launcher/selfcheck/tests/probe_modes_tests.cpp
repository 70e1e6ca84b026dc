// The probe modes on an App of the tests: which mode the options pick, what
// each report holds, and what a failure leaves behind.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "builddata/mirror_host.h"
#include "core/com_apartment.h"
#include "builddata/public_status_hosts.h"
#include "core/files.h"
#include "core/text.h"
#include "install/manifest_mirrors.h"
#include "launcher/app/tests/app_fixture.h"
#include "launcher/config/public_status.h"
#include "launcher/config/server_query.h"
#include "launcher/selfcheck/api_check.h"
#include "launcher/selfcheck/launch_check.h"
#include "launcher/selfcheck/roster_query.h"
#include "launcher/selfcheck/self_check_modes.h"
#include "launcher/selfcheck/server_query_check.h"
#include "testing/loopback.h"
#include "testing/udp_responder.h"

namespace {

namespace fs = std::filesystem;
using lc::testing::IsolatedApp;
using lc::testing::gameServerScript;
using lc::testing::UdpResponder;
using nlohmann::json;
using namespace std::chrono_literals;

// An isolated App that cannot reach outside the loopback: no content
// address and no live queries unless a test sets them.
struct OfflineApp : IsolatedApp {
    OfflineApp()
    {
        app->model.settings["launcherApiUrl"] = "";
        app->model.settings["queryServer"] = false;
    }
    // Lets a test pass *app where an lc::App is wanted; app.app is the pointer for reaching its
    // members.
    lc::App& operator*() { return *app; }
};

// A report that is not valid JSON throws here and so fails the test that reads it.
json readReport(const fs::path& path)
{
    return json::parse(lc::testing::readFile(path));
}

// Fields not set here keep their defaults; the status document test sets mainRoster on top.
lc::Server loopbackServer(std::int32_t id, std::int32_t port)
{
    lc::Server server;
    server.id = id;
    server.name = L"Сервер " + std::to_wstring(id);
    server.host = L"127.0.0.1";
    server.port = port;
    return server;
}

// ---- which mode runs --------------------------------------------------------

// Every report path is given; after each run the winner's option is taken
// away and the next one in the order must win. Only the winner writes.
TEST(SelfCheckModes, TheFirstRequestedModeInTheFixedOrderIsTheOnlyOneThatRuns)
{
    // The pictures are PNG files.
    const lc::ComApartment apartment(COINIT_APARTMENTTHREADED);
    const lc::testing::TempFolder out;
    // Answers the server query, which is why that step can expect exit code 0.
    UdpResponder server(gameServerScript(5, 50));
    // A negative exitCode means that the mode has to run but its result is not compared.
    struct Step {
        const char* report;
        std::wstring lc::LauncherOptions::*path;
        int exitCode;
    };
    // The rows follow the order of the mode table, because each run expects the first row still
    // requested to win.
    const Step steps[] = {
        {"api.json", &lc::LauncherOptions::apiCheckPath, 0},
        {"window.json", &lc::LauncherOptions::windowSmokePath, -1},
        {"roster.json", &lc::LauncherOptions::queryRosterPath, 0},
        {"server.json", &lc::LauncherOptions::queryServerPath, 0},
        {"launch.json", &lc::LauncherOptions::launchCheckPath, 0},
    };
    lc::LauncherOptions options;
    // All paths are set up front, so the first run faces seven requests and each later run one
    // fewer.
    for (const Step& step : steps) options.*step.path = (out / step.report).wstring();
    // The interface self-check and the render lose to all of them.
    options.uiSmokePath = (out / "ui.json").wstring();
    options.renderPath = (out / "picture.png").wstring();
    options.queryHost = L"127.0.0.1";
    options.queryPort = server.port();

    for (const Step& step : steps) {
        SCOPED_TRACE(step.report);
        // A new App for each run keeps the changes one mode makes to the model away from the next.
        OfflineApp app;
        const std::optional<int> code = lc::runSelfCheckModes(*app, options);
        ASSERT_TRUE(code.has_value());
        if (step.exitCode >= 0) {
            EXPECT_EQ(*code, step.exitCode);
        }
        // The addresses are compared, so just the row being run may have a file. Earlier reports
        // are deleted below, hence a file found here was written by this run.
        for (const Step& other : steps) EXPECT_EQ(fs::exists(out / other.report), &other == &step) << other.report;
        EXPECT_FALSE(fs::exists(out / "ui.json"));
        // The api check draws its picture too when it succeeded.
        EXPECT_EQ(fs::exists(out / "picture.png"), step.path == &lc::LauncherOptions::apiCheckPath);
        // Most runs draw no picture; remove returns false for a missing file and does not throw.
        fs::remove(out / "picture.png");
        fs::remove(out / step.report);
        // An empty path withdraws the request, which makes the next row the first one set.
        options.*step.path = std::wstring();
    }

    // Withdrawn without having run, so the render is the last request left.
    options.uiSmokePath.clear();
    OfflineApp app;
    EXPECT_EQ(lc::runSelfCheckModes(*app, options), std::optional<int>(0));
    EXPECT_TRUE(fs::exists(out / "picture.png"));

    // With every path empty the answer has to be nullopt and not 0.
    options.renderPath.clear();
    EXPECT_EQ(lc::runSelfCheckModes(*app, options), std::nullopt);
}

// ---- api check --------------------------------------------------------------

TEST(ApiCheck, WithoutAContentAddressNothingIsFetchedAndTheModelAsLoadedIsReported)
{
    const lc::testing::TempFolder out;
    OfflineApp app;
    lc::LauncherOptions options;
    options.apiCheckPath = (out / "api.json").wstring();
    // With no address no error is left, and no error counts as success.
    EXPECT_EQ(lc::apiCheck(*app, options), 0);
    // A joinable thread would mean that a fetch was started and never collected.
    EXPECT_FALSE(app.app->apiThread.joinable());

    const json report = readReport(out / "api.json");
    EXPECT_EQ(report["url"], "");
    EXPECT_EQ(report["success"], true);
    EXPECT_EQ(report["error"], "");
    EXPECT_EQ(report["isolated"], true);
    EXPECT_EQ(report["servers"], app.app->model.servers.size());
    EXPECT_EQ(report["news"], app.app->model.news.size());
    EXPECT_EQ(report["activeEvents"], app.app->model.events.size());
    ASSERT_EQ(report["roster"].size(), app.app->model.servers.size());
    // front() relies on the loaded roster having at least one server.
    const lc::Server& first = app.app->model.servers.front();
    EXPECT_EQ(report["roster"][0], json({{"id", first.id},
                                         {"name", lc::wideToUtf8(first.name)},
                                         {"host", lc::wideToUtf8(first.host)},
                                         {"port", first.port}}));
}

// A content document of two loopback servers, one news item and one event.
json contentDocument()
{
    return {{"schemaVersion", 1},
            {"servers",
             {{{"id", 41}, {"name", "Первый"}, {"host", "127.0.0.1"}, {"port", 7801}, {"maxOnline", 500}, {"color", "#112233"}},
              {{"id", 42}, {"name", "Второй"}, {"host", "127.0.0.2"}, {"port", 7802}, {"maxOnline", 500}, {"color", "#445566"}}}},
            {"news", {{{"title", "Новость"}, {"time", ""}, {"color", "#ffffff"}, {"url", ""}}}},
            {"events", json::array()},
            {"links", {{"website", ""}, {"forum", ""}, {"store", ""}, {"help", ""}, {"registration", ""}}}};
}

TEST(ApiCheck, AFetchedDocumentIsAppliedAndReportedWithTheRuntimeValues)
{
    const lc::testing::TempFolder out;
    const lc::testing::MirrorFolder mirror("api-check");
    mirror.write("api.json", contentDocument().dump());
    OfflineApp app;
    const std::string url = lc::wideToUtf8(mirror.httpsUrl("api.json"));
    // Set after the OfflineApp is built, since its constructor blanks the address.
    app.app->model.settings["launcherApiUrl"] = url;
    lc::LauncherOptions options;
    options.apiCheckPath = (out / "api.json").wstring();
    // An ASSERT, because the values checked below mean nothing unless the document arrived; the
    // message shows the error the app kept.
    ASSERT_EQ(lc::apiCheck(*app, options), 0) << app.app->apiError;

    const json report = readReport(out / "api.json");
    EXPECT_EQ(report["url"], url);
    EXPECT_EQ(report["success"], true);
    EXPECT_EQ(report["servers"], 2);
    EXPECT_EQ(report["news"], 1);
    // The size is asserted before the second entry is read by its index.
    ASSERT_EQ(report["roster"].size(), 2u);
    // The second entry shows that the document's servers took the place of the loaded ones and
    // kept their order.
    EXPECT_EQ(report["roster"][1], json({{"id", 42}, {"name", "Второй"}, {"host", "127.0.0.2"}, {"port", 7802}}));
    const json& settings = app.app->model.settings;
    // Whether "serverDefaults" is present depends on the settings the app ends up with, so both
    // outcomes are accepted, each with its own rule for "runtime".
    if (settings.contains("serverDefaults")) {
        for (const char* key : {"gameManifestUrl", "apiRefreshSeconds", "queryIntervalSeconds", "heroTitle", "heroText",
                                "footerText", "serverDefaults"})
            EXPECT_EQ(report["runtime"][key], settings[key]) << key;
    } else {
        EXPECT_FALSE(report.contains("runtime"));
    }
}

TEST(ApiCheck, AFailedFetchIsReportedWithExitCodeOneAndNoPicture)
{
    const lc::testing::TempFolder out;
    // Nothing is written to this mirror, so the address points at a document that is not there.
    const lc::testing::MirrorFolder mirror("api-check-missing");
    OfflineApp app;
    app.app->model.settings["launcherApiUrl"] = lc::wideToUtf8(mirror.httpsUrl("absent.json"));
    lc::LauncherOptions options;
    options.apiCheckPath = (out / "api.json").wstring();
    // A picture is asked for on purpose: its absence at the end shows that the failure return
    // comes before the drawing.
    options.renderPath = (out / "picture.png").wstring();
    EXPECT_EQ(lc::apiCheck(*app, options), 1);

    const json report = readReport(out / "api.json");
    EXPECT_EQ(report["success"], false);
    EXPECT_FALSE(report["error"].get<std::string>().empty());
    // The report has to carry the app's own error text unchanged.
    EXPECT_EQ(report["error"], app.app->apiError);
    EXPECT_FALSE(fs::exists(out / "picture.png"));
}

TEST(ApiCheck, RuntimeValuesAreReportedOnlyWithServerDefaultsAndEachMustBeThere)
{
    OfflineApp app;
    // A reference into the model, so each change below is seen by the next apiCheckReport call; no
    // fetch is involved.
    json& settings = app.app->model.settings;
    settings.erase("serverDefaults");
    EXPECT_FALSE(lc::apiCheckReport(*app).contains("runtime"));

    // This key alone switches the runtime part on, after which the other six have to exist as
    // well.
    settings["serverDefaults"] = {{"queryServer", false}};
    for (const char* key : {"gameManifestUrl", "apiRefreshSeconds", "queryIntervalSeconds", "heroTitle", "heroText",
                            "footerText"})
        settings[key] = std::string("value of ") + key;
    const json report = lc::apiCheckReport(*app);
    EXPECT_EQ(report["runtime"]["heroText"], "value of heroText");
    EXPECT_EQ(report["runtime"]["serverDefaults"], settings["serverDefaults"]);
    // Six keys from the loop and "serverDefaults" make 7.
    EXPECT_EQ(report["runtime"].size(), 7u);

    // With "serverDefaults" still present, one missing key is enough to make the report throw.
    settings.erase("footerText");
    EXPECT_THROW(lc::apiCheckReport(*app), json::out_of_range);
}

// ---- roster query -----------------------------------------------------------

TEST(RosterQuery, OnePassReportsEveryServerAndTheCountsOnlyOfThoseThatAnswered)
{
    const lc::testing::TempFolder out;
    UdpResponder answers(gameServerScript(17, 200));
    UdpResponder quiet(gameServerScript(std::nullopt));
    OfflineApp app;
    app.app->model.servers = {loopbackServer(1, answers.port()), loopbackServer(2, quiet.port())};
    // Keeps the nickname list as long as the roster, which the test has just replaced by hand.
    app.app->model.nicknames.resize(2);
    app.app->model.selectedServer = 0;
    // Turned on again because OfflineApp switches live queries off.
    app.app->model.settings["queryServer"] = true;
    EXPECT_EQ(lc::queryRoster(*app, out / "roster.json"), 0);
    // Not joinable means that the pass was collected and left no thread behind.
    EXPECT_FALSE(app.app->queryThread.joinable());

    const json report = readReport(out / "roster.json");
    EXPECT_EQ(report["protocol"], "SA-MP UDP i");
    ASSERT_EQ(report["servers"].size(), 2u);
    const json& reached = report["servers"][0];
    EXPECT_EQ(reached["id"], 1);
    EXPECT_EQ(reached["name"], "Сервер 1");
    EXPECT_EQ(reached["host"], "127.0.0.1");
    EXPECT_EQ(reached["port"], answers.port());
    EXPECT_EQ(reached["reachable"], true);
    EXPECT_EQ(reached["onlineKnown"], true);
    EXPECT_EQ(reached["players"], 17);
    EXPECT_EQ(reached["maxPlayers"], 200);
    // The script is given no waiting count to compare with, so the presence of the key is all that
    // is checked.
    EXPECT_TRUE(reached.contains("queued"));
    const json& missed = report["servers"][1];
    EXPECT_EQ(missed["reachable"], false);
    for (const char* key : {"players", "maxPlayers", "queued"}) EXPECT_FALSE(missed.contains(key)) << key;
}

TEST(RosterQuery, WithQueriesOffTheRosterIsReportedAsLoaded)
{
    const lc::testing::TempFolder out;
    UdpResponder answers(gameServerScript(17, 200));
    OfflineApp app;
    app.app->model.servers = {loopbackServer(1, answers.port())};
    app.app->model.nicknames.resize(1);
    // The mode ends with 0 even though no query ran: its exit code does not tell whether servers
    // answered.
    EXPECT_EQ(lc::queryRoster(*app, out / "roster.json"), 0);
    EXPECT_EQ(answers.requests(), 0);
    const json report = readReport(out / "roster.json");
    ASSERT_EQ(report["servers"].size(), 1u);
    // With no pass to merge, both flags are still those the server was built with.
    EXPECT_EQ(report["servers"][0]["reachable"], false);
    EXPECT_EQ(report["servers"][0]["onlineKnown"], false);
}

// ---- single server query ----------------------------------------------------

TEST(ServerQueryCheck, HostAndPortOfTheOptionsReplaceTheSelectedServersOnlyWhenGiven)
{
    lc::LauncherModel model;
    model.servers = {loopbackServer(1, 7001), loopbackServer(2, 7002)};
    // Differs from the first server's host, so the expected values show which entry was copied.
    model.servers[1].host = L"10.1.1.2";
    model.selectedServer = 1;
    // The rows cover neither override, the host alone, the port alone and both together; the last
    // one shows that a negative port counts as given.
    const struct {
        std::wstring host;
        int port;
        std::wstring queriedHost;
        int queriedPort;
    } cases[] = {
        {L"", 0, L"10.1.1.2", 7002},
        {L"192.0.2.9", 0, L"192.0.2.9", 7002},
        {L"", 7777, L"10.1.1.2", 7777},
        {L"192.0.2.9", -4, L"192.0.2.9", -4},
    };
    for (const auto& c : cases) {
        lc::LauncherOptions options;
        options.queryHost = c.host;
        options.queryPort = c.port;
        const lc::Server server = lc::queriedServer(model, options);
        EXPECT_EQ(server.host, c.queriedHost);
        EXPECT_EQ(server.port, c.queriedPort);
        // The options cannot change the id, so 2 proves that the second server was the base.
        EXPECT_EQ(server.id, 2);
    }
    // The two values just outside a roster of two: -1 turns into a huge index, and 2 equals the
    // size.
    for (const std::int32_t selected : {-1, 2}) {
        model.selectedServer = selected;
        EXPECT_THROW(lc::queriedServer(model, {}), std::runtime_error) << selected;
    }
}

TEST(ServerQueryCheck, TheReportCarriesTheAnswerOrOnlyTheFailure)
{
    const lc::Server server = loopbackServer(1, 7001);
    // The values all differ, so a count stored under the wrong key would fail the comparison. The
    // ping of -1 has to pass through unchanged.
    lc::ServerInfo info;
    info.playing = 300;
    info.limit = 500;
    info.pingMs = -1;
    info.waiting = 12;
    info.admissionQueue = true;
    info.ageSeconds = 9;
    // Both start values differ from the expected ones, so the checks pass only if the callable was
    // really called with the right arguments.
    bool askedPublicOnly = false;
    unsigned askedTimeout = 0;
    const json answered =
        lc::serverQueryReport(server, true, [&](const lc::Server&, unsigned timeoutMs, bool publicOnly) {
            askedTimeout = timeoutMs;
            askedPublicOnly = publicOnly;
            return info;
        });
    EXPECT_EQ(askedTimeout, 1800u);
    EXPECT_TRUE(askedPublicOnly);
    // Comparing the whole object also fails on a key too many.
    EXPECT_EQ(answered, json({{"host", "127.0.0.1"},
                              {"port", 7001},
                              {"protocol", "HTTPS aggregate"},
                              {"reachable", true},
                              {"players", 300},
                              {"maxPlayers", 500},
                              {"pingMs", -1},
                              {"queued", 12},
                              {"admissionQueue", true},
                              {"observationAgeSeconds", 9}}));

    // The return type is spelled out because a lambda that only throws would be deduced as void
    // and not convert to ServerQueryCall.
    const json failed = lc::serverQueryReport(server, false, [](const lc::Server&, unsigned, bool) -> lc::ServerInfo {
        throw std::runtime_error("Server query timed out");
    });
    // Compared whole again, which proves that a failure brings no counts with it.
    EXPECT_EQ(failed, json({{"host", "127.0.0.1"},
                            {"port", 7001},
                            {"protocol", "HTTPS aggregate with SA-MP UDP i fallback"},
                            {"reachable", false},
                            {"error", "Server query timed out"}}));
}

TEST(ServerQueryCheck, AServerThatDoesNotAnswerEndsWithOneAndItsError)
{
    const lc::testing::TempFolder out;
    UdpResponder quiet(gameServerScript(std::nullopt));
    OfflineApp app;
    lc::LauncherOptions options;
    options.queryServerPath = (out / "server.json").wstring();
    // Host and port come from the options; the loaded roster supplies just the server they are
    // laid over.
    options.queryHost = L"127.0.0.1";
    options.queryPort = quiet.port();
    // The time-out does not escape as an exception: it gives exit code 1 and the report is still
    // written.
    EXPECT_EQ(lc::queryServerCheck(*app, options), 1);
    const json report = readReport(out / "server.json");
    EXPECT_EQ(report["reachable"], false);
    EXPECT_EQ(report["error"], "Server query timed out");
    EXPECT_EQ(report["port"], quiet.port());
}

// The project's server is answered from the public status document on the
// run's mirror; with the HTTPS switch the game server is never asked.
TEST(ServerQueryCheck, TheProjectServerIsAnsweredFromTheStatusDocument)
{
    const lc::testing::TempFolder out;
    // Would answer 3 of 100, while the document says 640 of 1000, so the reported counts reveal
    // which source was used.
    UdpResponder game(gameServerScript(3, 100));
    const lc::testing::MirrorFolder mirror("status-check");
    lc::Server server = loopbackServer(5, game.port());
    server.mainRoster = true;
    // Host and port repeat those of the server under test, and the observation is dated three
    // seconds back to give a known least age.
    const json status = {{"schemaVersion", 1}, {"host", "127.0.0.1"}, {"port", game.port()},
                         {"observedAt", lc::unixSeconds() - 3},       {"limit", 1000},
                         {"playing", 640},  {"seats", 640},           {"waiting", 25}};
    // Only copy "a" receives the document. The hosts "b" and "c" set below have none, so the
    // answer has to come from the primary host.
    mirror.write("a/tv/status.json", status.dump());
    const auto host = [&](const char* copy) {
        return lc::wideToUtf8(mirror.httpsUrl(copy)).substr(std::string("https://").size());
    };
    // Both overrides are named locals, so they last through the query below.
    const lc::BuildValue<std::string>::Override primary(lc::mirrorHost, host("a"));
    const lc::BuildValue<lc::PublicStatusHosts>::Override hosts(lc::publicStatusHosts, {host("b"), host("c")});

    OfflineApp app;
    app.app->model.servers = {server};
    app.app->model.nicknames.resize(1);
    app.app->model.selectedServer = 0;
    lc::LauncherOptions options;
    options.queryServerPath = (out / "server.json").wstring();
    // Rules out the UDP fallback, so a failure to read the document would show as exit code 1.
    options.queryHttpsOnly = true;
    EXPECT_EQ(lc::queryServerCheck(*app, options), 0);
    const json report = readReport(out / "server.json");
    EXPECT_EQ(report["protocol"], "HTTPS aggregate");
    EXPECT_EQ(report["reachable"], true);
    EXPECT_EQ(report["players"], 640);
    EXPECT_EQ(report["maxPlayers"], 1000);
    // At least 3 and not exactly 3, since a second may pass between writing the document and
    // asking.
    EXPECT_GE(report["observationAgeSeconds"].get<unsigned>(), 3u);
    EXPECT_EQ(game.requests(), 0);
}

// ---- launch check -----------------------------------------------------------

TEST(LaunchCheck, ThePlayersOwnSettingsGiveTheReportedCommandLine)
{
    const lc::testing::TempFolder out;
    const lc::testing::TempFolder game;
    lc::testing::PlayerApp player;
    lc::App& app = *player.app;
    lc::testing::useStarterProfile(app.model, game.path(), lc::wideToUtf8(lc::canonicalManifestUrl()), 7);
    // Two bytes are enough: the launch check starts nothing, so the file need not be runnable.
    lc::testing::writeFile(game / L"tvlstarter.exe", "MZ");
    app.model.nickname = L"Ivan_Petrov";
    EXPECT_EQ(lc::launchCheck(app, out / "launch.json"), 0);

    const json report = readReport(out / "launch.json");
    const std::string command = report["command"];
    EXPECT_EQ(report["nickname"], "Ivan_Petrov");
    EXPECT_EQ(report["workingDirectory"], lc::wideToUtf8(game.path().wstring()));
    EXPECT_NE(command.find("Ivan_Petrov"), std::string::npos) << command;
    EXPECT_NE(command.find("127.0.0.1"), std::string::npos) << command;
    EXPECT_NE(command.find("7777"), std::string::npos) << command;
    // rfind with position 0 can match only at the very start, so the command has to begin with the
    // quoted executable.
    EXPECT_EQ(command.rfind("\"" + report["executable"].get<std::string>() + "\"", 0), 0u) << command;
    // Nothing of the player's was written.
    EXPECT_FALSE(fs::exists(player.places().settingsFile));
}

TEST(LaunchCheck, AModelThatCannotStartThrowsAndWritesNoReport)
{
    const lc::testing::TempFolder out;
    OfflineApp app;
    app.app->model.nickname = L"not a nickname";
    // launchCommand is evaluated as an argument of writeJsonAtomic, so its throw comes before any
    // writing begins.
    EXPECT_THROW(lc::launchCheck(*app, out / "launch.json"), std::runtime_error);
    EXPECT_FALSE(fs::exists(out / "launch.json"));
}

}  // namespace
