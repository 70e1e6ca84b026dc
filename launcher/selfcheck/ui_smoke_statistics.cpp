// The page half of the interface state self-check: the timing of the public
// statistics poll. Every request the poll starts is a promise that the
// group itself fulfils or fails, so nothing reaches the network.
#include <future>
#include <stdexcept>
#include <vector>

#include "builddata/main_server.h"
#include "core/text.h"
#include "launcher/selfcheck/ui_smoke_page_groups.h"

namespace lc {

using nlohmann::json;

namespace {

using Requests = std::vector<std::promise<json>>;

// One poll with the isolation lifted, as a launcher in normal mode polls.
void pollStatisticsNow(App& app, std::uint64_t now, Requests& requests)
{
    app.pollPublicStatsWith(now, true, requests);
}

// Carries the host and port of the group's only server entry and the current time, so that it
// stands for a fresh answer about that server.
json observation(std::int64_t registered, std::int64_t peak)
{
    return {{"host", wideToUtf8(mainServerAddress.get())},
            {"port", mainServerPort},
            {"observedAt", unixSeconds()},
            {"registered", registered},
            {"peak", peak},
            {"joining", 0}};
}

}  // namespace

void runStatisticsTimingGroup(SmokeRun& run, const App& page)
{
    std::unique_ptr<App> statistics = isolatedSmokeApp(run.given);
    App& app = *statistics;
    app.model = page.model;
    app.model.gamePath.clear();
    Server main;
    main.host = mainServerAddress.get();
    main.port = mainServerPort;
    main.mainRoster = true;
    app.model.servers = {main};
    app.model.nicknames.resize(1);
    app.model.selectedServer = 0;
    app.recomputeInstallation();
    app.hiddenInTray = true;
    app.gameRunning = true;

    // Each started request adds one promise, so the size counts the requests and an index picks
    // the one to answer.
    Requests requests;
    app.pollPublicStatsWith(0, false, requests);
    run.check("isolated mode never starts public statistics requests", requests.empty());

    pollStatisticsNow(app, 1000, requests);
    run.check("public statistics poll while in game with a hidden launcher and no HWND",
              requests.size() == 1 && app.statsFuture.valid() && app.window == nullptr);

    const json first = observation(17000, 211);
    requests[0].set_value(first);
    // The answer is already set when the poll at 1001 runs, and 15999 is one millisecond short of
    // 1000 + 15000, so a quick answer must not shorten the wait.
    pollStatisticsNow(app, 1001, requests);
    pollStatisticsNow(app, 15999, requests);
    run.check("public statistics keep their fifteen second interval after a fast response",
              requests.size() == 1 && app.publicStats == first);

    // The interval counts from the start of the request at 1000; counted from the poll at 1001,
    // this one would come a millisecond too early.
    pollStatisticsNow(app, 16000, requests);
    run.check("public statistics start the next request at the interval boundary", requests.size() == 2);

    // The second request stays unanswered here, although 31000 and 46000 lie one and two full
    // intervals after its start at 16000.
    for (const std::uint64_t now : {16001ULL, 31000ULL, 46000ULL}) pollStatisticsNow(app, now, requests);
    run.check("a pending statistics request never overlaps another request", requests.size() == 2);

    json second = first;
    second["registered"] = 17001;
    second["peak"] = 212;
    requests[1].set_value(second);
    // One poll does both: it takes the answer and, with the interval since 16000 long over, starts
    // the third request, hence the expected size of 3.
    pollStatisticsNow(app, 46001, requests);
    const json state = app.designState();
    const json server = state.at("servers").at(0);
    run.check("an open in-game launcher exposes later statistics without restarting",
              state.value("phase", json()) == "ingame" && server.value("registered", json()) == 17001 &&
                  server.value("peak", json()) == 212 && requests.size() == 3);

    requests[2].set_exception(std::make_exception_ptr(std::runtime_error("statistics fixture unavailable")));
    pollStatisticsNow(app, 46002, requests);
    run.check("failed statistics requests retain the last observation", app.publicStats == second);

    app.closePending = true;
    // 61001 is 46001 + 15000 and the third request has ended in failure, so closePending alone is
    // left to hold the poll back.
    pollStatisticsNow(app, 61001, requests);
    run.check("closing launchers never start public statistics requests", requests.size() == 3);

    app.closePending = false;
    app.model.servers[0].mainRoster = false;
    // Polls at the same time with closePending cleared again, so a request is due and only the
    // missing mainRoster flag can prevent it.
    pollStatisticsNow(app, 61001, requests);
    run.check("unrelated server rosters never start public statistics requests", requests.size() == 3);
}

}  // namespace lc
