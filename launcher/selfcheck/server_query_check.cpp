/*
 * Asks one server once and reports its answer or its failure as JSON. queryServerCheck takes the
 * target from queriedServer, hands the real query to serverQueryReport as a callable and derives
 * the exit code from the finished report.
 */
#include "launcher/selfcheck/server_query_check.h"

#include <exception>
#include <stdexcept>

#include "core/files.h"
#include "core/text.h"
#include "launcher/config/server_query.h"

namespace lc {

Server queriedServer(const LauncherModel& model, const LauncherOptions& options)
{
    // A selection of -1 becomes 4294967295 here, so the one bound test below refuses negative and
    // too large selections alike.
    const auto index = static_cast<std::size_t>(static_cast<std::uint32_t>(model.selectedServer));
    if (index >= model.servers.size()) throw std::runtime_error("No server of the roster is selected");
    Server server = model.servers[index];
    if (!options.queryHost.empty()) server.host = options.queryHost;
    // 0 means not given; any other number, also a negative one, is taken as it is.
    if (options.queryPort != 0) server.port = options.queryPort;
    return server;
}

nlohmann::json serverQueryReport(const Server& server, bool publicOnly, const ServerQueryCall& query)
{
    nlohmann::json report = {
        {"host", wideToUtf8(server.host)},
        {"port", server.port},
        {"protocol", publicOnly ? "HTTPS aggregate" : "HTTPS aggregate with SA-MP UDP i fallback"}};
    try {
        // The query returns before any count is stored, so a throw leaves none of them in the
        // report.
        const ServerInfo info = query(server, kServerQueryCheckTimeoutMs, publicOnly);
        report["reachable"] = true;
        report["players"] = info.playing;
        report["maxPlayers"] = info.limit;
        report["pingMs"] = info.pingMs;
        report["queued"] = info.waiting;
        report["admissionQueue"] = info.admissionQueue;
        report["observationAgeSeconds"] = info.ageSeconds;
    } catch (const std::exception& error) {
        // A failed query is the report's answer, not the mode's failure.
        report["reachable"] = false;
        report["error"] = error.what();
    }
    return report;
}

int queryServerCheck(App& app, const LauncherOptions& options)
{
    const Server server = queriedServer(app.model, options);
    const nlohmann::json report =
        serverQueryReport(server, options.queryHttpsOnly, [](const Server& s, unsigned timeoutMs, bool publicOnly) {
            return queryServer(s, timeoutMs, publicOnly);
        });
    writeJsonAtomic(options.queryServerPath, report);
    // Both outcomes of serverQueryReport set "reachable", so the value is there to read.
    return report["reachable"].get<bool>() ? 0 : 1;
}

}  // namespace lc
