#pragma once
// Live counts and ping of the launcher's game servers: one query per server
// (the project's public status document with the UDP information query as
// fallback and ping source, or the UDP query alone), and the merge of its
// answer into the server record, whose live status then ages on its own.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "launcher/config/launcher_model.h"
#include "launcher/config/server_info.h"

namespace lc {

// One entry of a query pass: the server as it was queried, the answer, and
// whether the query succeeded (false when it threw; info is then empty).
struct ServerQueryResult {
    Server server;
    ServerInfo info;
    bool ok = false;
};

// Live counts count as valid this long after they were observed...
inline constexpr uint64_t kLiveValidMs = 90000;
// ...and as stale after this long.
inline constexpr uint64_t kLiveFreshMs = 15000;
// A measured ping is dropped this long after it was measured.
inline constexpr uint64_t kPingLifetimeMs = 30000;

// Whether the server is one of the project's own: on the main roster, or on
// the main port at one of the built-in project addresses.
bool isProjectServer(const Server& server);

using InfoOperation = std::function<ServerInfo()>;
using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// Runs the status operation; a status of 15 s or less wins at once. Else the
// UDP operation's answer wins; when that fails, an older status is returned
// aged by the whole seconds the UDP attempt took, unless it then passes
// 90 s or there was none, in which case the UDP failure is rethrown.
ServerInfo publicStatusOrUdp(const InfoOperation& status, const InfoOperation& udp,
                             const SteadyClock& clock = std::chrono::steady_clock::now);

// The network operations of a query, replaceable by tests.
struct ServerQueryOperations {
    // First kPublicStatusMaxBytes of url; *responseMs gets the response time
    // when the peer is expectedAddress and a time was measured, else -1.
    std::function<std::string(const std::wstring& url, std::wstring_view expectedAddress, int* responseMs)> probe;
    std::function<ServerInfo(const Server& server, unsigned timeoutMs, unsigned attempts)> samp;
    std::function<int64_t()> unixClock;
};
ServerQueryOperations defaultServerQueryOperations();

// Asks one server for its live counts and ping. With publicOnly, only the
// public status is used (and only the project's servers have one). Throws
// std::runtime_error (or a transfer error type) with the failure's message.
ServerInfo queryServer(const Server& server, unsigned timeoutMs, bool publicOnly);
ServerInfo queryServer(const Server& server, unsigned timeoutMs, bool publicOnly,
                       const ServerQueryOperations& operations);

// Runs queryServer and turns a failure into a result with ok false.
ServerQueryResult queryServerResult(const Server& server, unsigned timeoutMs, bool publicOnly);

// Merges one answer (none for a failed query) into server at nowMs, a tick of
// a monotonic millisecond clock. An answer older than the held counts or
// older than 90 s is refused: the held counts stay and are marked stale.
void applyQueryResult(Server& server, const std::optional<ServerInfo>& result, uint64_t nowMs);

// Merges every result into each server of the model with the same id, host
// and port (a failed result counts as a refused answer).
void applyQueryResults(LauncherModel& model, const std::vector<ServerQueryResult>& results, uint64_t nowMs);

// Ages the live status at nowMs; true when liveValid or liveStale changed or
// the ping was dropped, so the caller repaints.
bool refreshLiveState(Server& server, uint64_t nowMs);

// Age of the held counts at nowMs; none without a status or before its tick.
std::optional<uint64_t> statusAgeMs(const Server& server, uint64_t nowMs);

}  // namespace lc
