// The page half of the interface state self-check, first part: the project cards,
// the page's state document and the names and telemetry the page shows for
// a server. The page App has no game folder and two servers of its own.
#include "builddata/main_server.h"
#include "builddata/project_links.h"
#include "core/text.h"
#include "launcher/config/launcher_model.h"
#include "launcher/selfcheck/ui_smoke_page_groups.h"
#include "launcher/ui/links.h"
#include "launcher/ui/design_state.h"
#include "launcher/ui/main_screen.h"

namespace lc {

using nlohmann::json;

namespace {

// A telemetry key the page reads as unknown: missing or null.
bool lacks(const json& telemetry, const char* key)
{
    // The end test comes first, because an end iterator must not be dereferenced for the null
    // test.
    const auto found = telemetry.find(key);
    return found == telemetry.end() || found->is_null();
}

void projectCardGroup(SmokeRun& run)
{
    const ProjectLinks& links = projectLinks.get();
    const std::wstring website = projectCardUrl("website");
    run.check("project cards open the official destinations",
              projectCardUrl("discord") == links.communityChatInvite &&
                  projectCardUrl("telegram") == links.messengerChannel &&
                  projectCardUrl("news") == projectCardUrl("telegram") && website.rfind(L"https://", 0) == 0 &&
                  website.find(L'/', 8) == website.size() - 1);
    // Both inputs must give an empty string; a full address is treated as an unknown ID and not
    // passed through.
    run.check("project cards reject raw URLs and unknown IDs",
              projectCardUrl("https://example.org/").empty() && projectCardUrl("unknown").empty());
}

// Gives the page App a known state. The IDs 51 and 77 differ from the row indices 0 and 1, so a
// mix-up of the two would be noticed.
void setUpPageApp(App& app)
{
    app.model.gamePath.clear();
    app.model.servers.resize(2);
    app.model.servers[0].id = 51;
    app.model.servers[1].id = 77;
    app.model.selectedServer = 0;
    app.model.nicknames = {L"First_Player", L"Second_Player"};
    app.model.nickname = app.model.nicknames[0];
    app.model.settings["queryServer"] = true;
    app.model.settings.erase("userOverrides");
    // The live data is marked invalid although four players are waiting, so a queue taken from
    // stale data would show up as 4.
    app.model.servers[0].liveValid = false;
    app.model.servers[0].waiting = 4;
    // Comes after the game path is cleared, so that the state document reports "install".
    app.recomputeInstallation();
}

void stateDocumentGroup(SmokeRun& run, App& app)
{
    json state = app.designState();
    const json& settings = state.at("settings");
    // The selection is reported as the ID 51, not as row 0.
    run.check("design exposes only approved fields and real installation state",
              state.at("action") == "install" && state.at("selected") == 51 && !settings.contains("arguments") &&
                  !settings.contains("gameManifestUrl"));
    const json& first = state.at("servers").at(0);
    // An unknown player count is null, which the page can tell from a real zero. The queue is 0
    // although waiting holds 4.
    run.check("design represents missing server telemetry without inventing a count",
              first.at("online").is_null() && first.at("queued") == 0);

    app.model.servers[0].liveValid = true;
    app.model.servers[0].playing = 163;
    // Assigning a new document ends the life of what settings and first refer to, so a new
    // reference is taken below.
    state = app.designState();
    const json& live = state.at("servers").at(0);
    run.check("design displays real server online and queue", live.at("online") == 163 && live.at("queued") == 4);
}

// Builds the main server from the built-in address and port, so that it matches the endpoint in
// the statistics document.
Server mainServer()
{
    Server server;
    server.id = 1;
    server.name = L"VORN";
    server.host = mainServerAddress.get();
    server.port = mainServerPort;
    server.mainRoster = true;
    return server;
}

void displayNameGroup(SmokeRun& run)
{
    const Server server = mainServer();
    // The alias applies only to the displayed text; the stored name, host and port stay as they
    // were.
    run.check("SELTIS branding preserves the live roster identity and endpoint",
              serverDisplayName(server) == L"SELTIS" && server.name == L"VORN" &&
                  server.host == mainServerAddress.get() && server.port == mainServerPort);
    // This row has no endpoint and spells the name in other letter case, yet still gets the alias.
    // The next one shares ID 1 but has another name, so the ID alone is not enough.
    Server offline;
    offline.id = 1;
    offline.name = L"Vorn";
    run.check("offline SELTIS alias", serverDisplayName(offline) == L"SELTIS");
    Server other;
    other.id = 1;
    other.name = L"Other";
    run.check("unrelated servers keep their names", serverDisplayName(other) == L"Other");
}

// 23:59:00 Moscow time of one day, and the next midnight there.
constexpr std::int64_t kObservedAt = 1727989140;
// Fifteen seconds after the observation, at 23:59:15, so still within the same Moscow day.
constexpr std::int64_t kShortlyAfter = 1727989155;

// Besides the accepted values it holds uniqueToday and private, which must not be forwarded, and a
// hostRttMs that must not be taken for the player's ping.
json statisticsDocument()
{
    return {{"host", wideToUtf8(mainServerAddress.get())},
            {"port", mainServerPort},
            {"observedAt", kObservedAt},
            {"registered", 17000},
            {"uniqueToday", 450},
            {"peak", 211},
            {"joining", 0},
            {"hostRttMs", 49},
            {"private", "never forward"}};
}

// Feeds one document to serverTelemetry at different times and for different servers, so each
// result differs by the clock, the ping fields or the endpoint.
void telemetryGroup(SmokeRun& run)
{
    Server server = mainServer();
    // A queue of 99 beside a joining value of 0 shows which of the two is reported.
    server.waiting = 99;
    const json document = statisticsDocument();

    json result = serverTelemetry(server, document, kShortlyAfter);
    run.check("daily values and zero pending are independent of the queue",
              result.value("registered", json()) == 17000 && result.value("peak", json()) == 211 &&
                  result.value("joining", json()) == 0 && lacks(result, "private"));
    // The key must be present and null. contains comes first, because at throws on a missing key.
    run.check("shared server data cannot supply a player's ping", result.contains("pingMs") &&
                                                                      result.at("pingMs").is_null() &&
                                                                      result.value("pingEstimated", json()) == false);

    server.pingMs = 27;
    server.pingEstimated = true;
    result = serverTelemetry(server, document, kShortlyAfter);
    run.check("local gateway estimate is marked",
              result.value("pingMs", json()) == 27 && result.value("pingEstimated", json()) == true);
    run.check("retired daily player count is ignored", lacks(result, "uniqueToday"));

    server.pingMs = 18;
    server.pingEstimated = false;
    // Forty seconds after the observation joining is gone, whereas at fifteen seconds it was still
    // reported.
    result = serverTelemetry(server, document, 1727989180);
    run.check("direct ping wins and stale pending expires", result.value("pingMs", json()) == 18 &&
                                                                result.value("pingEstimated", json()) == false &&
                                                                lacks(result, "joining"));

    // This time is 60 seconds after the observation and exactly midnight in Moscow, so the peak
    // belongs to the day before.
    result = serverTelemetry(server, document, 1727989200);
    run.check("Moscow midnight clears previous day", lacks(result, "peak"));

    // Twenty seconds before the observation, so the document appears to come from the future.
    result = serverTelemetry(server, document, 1727989120);
    run.check("reject future data", lacks(result, "registered"));

    json invalid = document;
    // A negative number and a number written as text must both be dropped, not corrected or
    // converted.
    invalid["joining"] = -1;
    invalid["registered"] = "500";
    result = serverTelemetry(server, invalid, kShortlyAfter);
    run.check("reject invalid counts", lacks(result, "registered") && lacks(result, "joining"));

    // Only the port differs, so a matching host is not enough to receive the values.
    Server elsewhere = server;
    elsewhere.port = mainServerPort + 1;
    result = serverTelemetry(elsewhere, document, kShortlyAfter);
    run.check("different endpoint gets no private metrics", lacks(result, "peak"));
}

}  // namespace

// The groups with a page parameter share one isolated App, and setUpPageApp has to run before
// them. The App lives until the last group returns.
void runPageGroups(SmokeRun& run)
{
    std::unique_ptr<App> page = isolatedSmokeApp(run.given);
    projectCardGroup(run);
    setUpPageApp(*page);
    stateDocumentGroup(run, *page);
    displayNameGroup(run);
    telemetryGroup(run);
    runStatisticsTimingGroup(run, *page);
    runPageCommandGroups(run, *page);
}

}  // namespace lc
