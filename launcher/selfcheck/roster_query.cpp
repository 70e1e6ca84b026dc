/*
 * Runs one pass of the server queries to its end and turns the model into a JSON report.
 * queryRosterOnce works through App::pollServers, rosterReport reads nothing but the model, and
 * queryRoster chains the two and writes the file.
 */
#include "launcher/selfcheck/roster_query.h"

#include <chrono>
#include <thread>

#include "core/files.h"
#include "core/text.h"

namespace lc {

void queryRosterOnce(App& app)
{
    app.pollServers(true);
    // The pass is bounded by the queries' own time-outs.
    while (app.queryRunning) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The results reach the model through this call, so a report made before it would miss them.
    app.pollServers(true);
}

nlohmann::json rosterReport(const LauncherModel& model)
{
    nlohmann::json servers = nlohmann::json::array();
    for (const Server& server : model.servers) {
        nlohmann::json entry = {{"id", server.id},
                                {"name", wideToUtf8(server.name)},
                                {"host", wideToUtf8(server.host)},
                                {"port", server.port},
                                {"reachable", server.liveValid},
                                {"onlineKnown", server.queried}};
        // Counts are left out instead of given as 0, so that an unreachable server cannot be taken
        // for an empty one.
        if (server.liveValid) {
            entry["players"] = server.playing;
            entry["maxPlayers"] = server.maxOnline;
            entry["queued"] = server.waiting;
        }
        servers.push_back(std::move(entry));
    }
    return {{"protocol", "SA-MP UDP i"}, {"servers", std::move(servers)}};
}

int queryRoster(App& app, const std::filesystem::path& path)
{
    queryRosterOnce(app);
    writeJsonAtomic(path, rosterReport(app.model));
    return 0;
}

}  // namespace lc
