/*
 * Obtains one server's counts and ping and merges them into its record in the model.
 * queryServerResult runs queryServer, which uses the public status, the UDP query or both, and
 * returns the answer beside a copy of the server asked. applyQueryResults uses that copy to find
 * the record again, and refreshLiveState later ages it without a new query. Validity, staleness
 * and ping age are computed from ticks kept in the record, so nowMs must come from one monotonic
 * clock in every call.
 */
#include "launcher/config/server_query.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "builddata/main_server.h"
#include "builddata/project_servers.h"
#include "core/downloads.h"
#include "launcher/config/public_status.h"
#include "launcher/config/samp_query.h"

namespace lc {

namespace {

// A status this fresh is used without asking the server itself.
constexpr uint32_t kFreshStatusSeconds = 15;
// Older counts are never shown, however they were obtained.
constexpr uint64_t kMaxResultAgeSeconds = kLiveValidMs / 1000;
// The extra ping query after a status answer must stay short.
constexpr unsigned kPingQueryMaxMs = 350;

// The id alone is not enough: if a server's host or port changed after the query began, the old
// address's answer must not land on it.
bool sameEndpoint(const Server& a, const Server& b)
{
    return a.id == b.id && a.host == b.host && a.port == b.port;
}

// Valid and stale as held at nowMs; staleMark keeps a refusal's mark.
void updateLiveFlags(Server& server, uint64_t nowMs, bool staleMark)
{
    // The age includes what the answer already had on arrival: counts 10 s old and held for 6 s
    // are 16000 ms old, so valid but stale. Exactly 90000 ms is still valid.
    const std::optional<uint64_t> age = statusAgeMs(server, nowMs);
    if (age && *age <= kLiveValidMs) {
        server.liveValid = true;
        server.liveStale = staleMark || *age > kLiveFreshMs;
    } else {
        server.liveValid = false;
        server.liveStale = false;
    }
}

// A ping is shown only while it is young and the counts beside it are valid.
bool dropOldPing(Server& server, uint64_t nowMs)
{
    if (server.pingMs < 0) return false;
    // The order comparison comes first because the subtraction is unsigned: a tick later than
    // nowMs would wrap to a huge age.
    const bool young = nowMs >= server.pingTickMs && nowMs - server.pingTickMs <= kPingLifetimeMs;
    if (server.liveValid && young) return false;
    server.pingMs = -1;
    server.pingEstimated = false;
    server.pingTickMs = 0;
    return true;
}

}  // namespace

bool isProjectServer(const Server& server)
{
    if (server.mainRoster) return true;
    if (server.port != mainServerPort) return false;
    if (server.host == mainServerAddress.get()) return true;
    const std::vector<std::wstring>& further = furtherProjectServerAddresses.get();
    return std::find(further.begin(), further.end(), server.host) != further.end();
}

ServerInfo publicStatusOrUdp(const InfoOperation& status, const InfoOperation& udp, const SteadyClock& clock)
{
    std::optional<ServerInfo> held;
    try {
        held = status();
    } catch (const std::exception&) {
        // No status: the UDP answer alone decides.
    }
    if (held && held->ageSeconds <= kFreshStatusSeconds) return *held;
    // The clock is read before the UDP attempt, so the time spent waiting for it is added to the
    // status's age. Without a held status the value is never used.
    const auto noted = held ? clock() : std::chrono::steady_clock::time_point{};
    try {
        return udp();
    } catch (const std::exception&) {
        if (!held) throw;
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(clock() - noted).count();
        // A status of 80 s and a UDP failure after 7.9 s give 87 s, which is returned; a failure
        // after 11 s gives 91 s, and the UDP error is rethrown. The sum is 64 bits wide so that a
        // huge reported age cannot wrap into a small one.
        const uint64_t aged = uint64_t{held->ageSeconds} + static_cast<uint64_t>(std::max<int64_t>(elapsed, 0));
        if (aged > kMaxResultAgeSeconds) throw;
        held->ageSeconds = static_cast<uint32_t>(aged);
        return *held;
    }
}

ServerQueryOperations defaultServerQueryOperations()
{
    ServerQueryOperations operations;
    operations.probe = [](const std::wstring& url, std::wstring_view expectedAddress, int* responseMs) {
        return probeUrl(url, kPublicStatusMaxBytes, expectedAddress, responseMs);
    };
    operations.samp = querySampInformation;
    operations.unixClock = unixSeconds;
    return operations;
}

ServerInfo queryServer(const Server& server, unsigned timeoutMs, bool publicOnly)
{
    return queryServer(server, timeoutMs, publicOnly, defaultServerQueryOperations());
}

ServerInfo queryServer(const Server& server, unsigned timeoutMs, bool publicOnly,
                       const ServerQueryOperations& operations)
{
    if (!isProjectServer(server)) {
        if (publicOnly) throw std::runtime_error("Public server status is unavailable for this endpoint");
        return operations.samp(server, timeoutMs, 2);
    }

    // Only the first status URL is served by the game server's own address,
    // so only its response time says something about the way to the server.
    // Every fetch clears it: it survives only when that URL was fetched last.
    int httpRoundTripMs = -1;
    const std::vector<std::wstring> urls = publicStatusUrls();
    const std::wstring firstUrl = urls.empty() ? std::wstring() : urls.front();
    const StatusFetch fetch = [&](const std::wstring& url) {
        // Clearing before the probe also covers a probe that throws: a time measured by an earlier
        // fetch cannot outlive a later failed one.
        httpRoundTripMs = -1;
        if (url != firstUrl) return operations.probe(url, {}, nullptr);
        int measured = -1;
        std::string body = operations.probe(url, server.host, &measured);
        httpRoundTripMs = measured;
        return body;
    };
    const InfoOperation status = [&] { return fetchPublicStatus(server, fetch, operations.unixClock); };

    ServerInfo info;
    if (publicOnly) {
        info = status();
    } else {
        bool udpUsed = false;
        info = publicStatusOrUdp(status, [&] {
            udpUsed = true;
            return operations.samp(server, timeoutMs, 2);
        });
        // When UDP was asked, its answer already carries the ping, or it has just failed and
        // another wait would gain nothing. Otherwise one short attempt supplies the ping alone;
        // its counts are ignored.
        if (!udpUsed) {
            try {
                info.pingMs = operations.samp(server, std::min(timeoutMs, kPingQueryMaxMs), 1).pingMs;
            } catch (const std::exception&) {
                // The counts stand without a ping; the HTTPS time may fill in.
            }
        }
    }
    if (info.pingMs < 0 && httpRoundTripMs >= 0) {
        info.pingMs = httpRoundTripMs;
        info.pingFromHttp = true;
    }
    return info;
}

ServerQueryResult queryServerResult(const Server& server, unsigned timeoutMs, bool publicOnly)
{
    ServerQueryResult result;
    result.server = server;
    try {
        result.info = queryServer(server, timeoutMs, publicOnly);
        result.ok = true;
    } catch (const std::exception&) {
        result.ok = false;
    }
    return result;
}

void applyQueryResult(Server& server, const std::optional<ServerInfo>& result, uint64_t nowMs)
{
    server.queried = true;
    server.pingMs = result && result->pingMs >= 0 ? result->pingMs : -1;
    server.pingEstimated = result && result->pingMs >= 0 && result->pingFromHttp;
    server.pingTickMs = server.pingMs >= 0 ? nowMs : 0;

    // The held age must be taken before the record is overwritten. With counts held at 20 s, an
    // answer of 25 s is refused and one of exactly 20 s is accepted. A failed query is refused
    // too.
    const std::optional<uint64_t> held = statusAgeMs(server, nowMs);
    const bool refused =
        !result || result->ageSeconds > kMaxResultAgeSeconds || (held && uint64_t{result->ageSeconds} * 1000 > *held);
    if (!refused) {
        server.playing = result->playing;
        server.maxOnline = result->limit;
        server.waiting = result->waiting;
        server.statusTickMs = nowMs;
        server.hasStatus = true;
        server.statusAgeSeconds = result->ageSeconds;
    }
    // The flags come first because dropOldPing reads liveValid. The new ping was stored even for
    // refused counts, but it survives only if the held counts are still valid.
    updateLiveFlags(server, nowMs, refused);
    dropOldPing(server, nowMs);
}

void applyQueryResults(LauncherModel& model, const std::vector<ServerQueryResult>& results, uint64_t nowMs)
{
    for (const ServerQueryResult& result : results) {
        const std::optional<ServerInfo> info = result.ok ? std::optional<ServerInfo>(result.info) : std::nullopt;
        // The loop does not stop at the first match, so duplicate rows of one endpoint all get the
        // answer.
        for (Server& server : model.servers)
            if (sameEndpoint(server, result.server)) applyQueryResult(server, info, nowMs);
    }
}

bool refreshLiveState(Server& server, uint64_t nowMs)
{
    const bool wasValid = server.liveValid;
    const bool wasStale = server.liveStale;
    // Passing the current stale flag back in keeps the mark of a refused answer; age alone would
    // clear it while the counts are under 15 s old.
    updateLiveFlags(server, nowMs, server.liveStale);
    const bool pingDropped = dropOldPing(server, nowMs);
    return pingDropped || server.liveValid != wasValid || server.liveStale != wasStale;
}

std::optional<uint64_t> statusAgeMs(const Server& server, uint64_t nowMs)
{
    if (!server.hasStatus || nowMs < server.statusTickMs) return std::nullopt;
    return uint64_t{server.statusAgeSeconds} * 1000 + (nowMs - server.statusTickMs);
}

}  // namespace lc
