#pragma once
// The single server query: the selected server (or another host and port
// given on the command line) asked once for its live counts.
#include <functional>

#include <nlohmann/json.hpp>

#include "launcher/app/app.h"
#include "launcher/app/launcher_options.h"
#include "launcher/config/server_info.h"

namespace lc {

inline constexpr unsigned kServerQueryCheckTimeoutMs = 1800;

// lc::queryServer, or a test's stand-in.
using ServerQueryCall = std::function<ServerInfo(const Server& server, unsigned timeoutMs, bool publicOnly)>;

// A copy of the selected server with the options' host (when not empty) and
// port (when not 0). Throws when no server of the roster is selected.
Server queriedServer(const LauncherModel& model, const LauncherOptions& options);

// {"host", "port", "protocol", "reachable"} and the counts of the answer, or
// "reachable" false with the failure's "error".
nlohmann::json serverQueryReport(const Server& server, bool publicOnly, const ServerQueryCall& query);

// The "--query-server" mode: the report written to the options' path; 0
// when the server answered, else 1.
int queryServerCheck(App& app, const LauncherOptions& options);

}  // namespace lc
