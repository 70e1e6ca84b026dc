// The server poll: every "queryIntervalSeconds" a thread asks every server of
// a copy of the roster for its live counts, one after the other; once the
// thread has ended the UI thread merges the answers into the roster. Between
// passes the live values age on every tick. Passes never overlap: a new one
// starts only after the last was joined.
#include <string>

#include "launcher/app/app.h"
#include "launcher/app/poll_settings.h"

namespace lc {
namespace {

constexpr unsigned kQueryTimeoutMs = 1800;

// The query thread. A closing launcher stops the pass between two servers;
// the servers not asked get no result and keep their live values.
void queryServersWorker(App* app, std::vector<Server> roster)
{
    std::vector<ServerQueryResult> results;
    for (const Server& server : roster) {
        if (app->pollsStopping) break;
        results.push_back(queryServerResult(server, kQueryTimeoutMs, false));
    }
    app->queryResults = std::move(results);
    app->queryRunning.exchange(false);
}

}  // namespace

void App::pollServers(bool force)
{
    const std::uint64_t now = nowMs();
    if (queryThread.joinable() && !queryRunning) {
        queryThread.join();
        // A result reaches every roster entry with its id, host and port; an
        // entry whose address changed since the pass began gets nothing.
        applyQueryResults(model, queryResults, now);
        queryResults.clear();
        invalidate();
    }

    const bool querying = flagSetting(model.settings, "queryServer");
    if (querying) {
        bool changed = false;
        for (Server& server : model.servers)
            if (server.hasStatus && refreshLiveState(server, now)) changed = true;
        if (changed) invalidate();
    }

    if ((isolated && !force) || !querying || queryRunning || model.servers.empty() || nowMs() < nextQueryMs) return;
    std::vector<Server> roster = model.servers;
    nextQueryMs = periodSettingMs(model.settings, "queryIntervalSeconds", 15) + nowMs();
    // A thread that cannot be started is logged and the pass is tried again
    // when it is next due.
    startPollThread(queryThread, queryRunning, "Server query", [this, roster = std::move(roster)]() mutable {
        queryServersWorker(this, std::move(roster));
    });
}

}  // namespace lc
