#include "launcher/config/public_status.h"

#include <exception>
#include <limits>
#include <optional>
#include <stdexcept>

#include "builddata/mirror_host.h"
#include "builddata/public_status_hosts.h"
#include "core/text.h"

namespace lc {
namespace {

using nlohmann::json;

constexpr int64_t kMaxStatusAgeSeconds = 90;
constexpr int64_t kFreshStatusSeconds = 15;
constexpr int64_t kClockSkewSeconds = 5;  // a server clock slightly ahead of ours is tolerated
constexpr int64_t kMaxSeats = 1000;

[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}

// Either both "countKind" and "admissionQueue" or neither; without them the
// counts are taken to follow an admission queue.
bool admissionQueueOf(const json& document, int64_t playing, int64_t seats, int64_t waiting)
{
    if (!document.contains("countKind") && !document.contains("admissionQueue")) return true;
    const json& kind = document.at("countKind");
    const json& queue = document.at("admissionQueue");
    if (!kind.is_string() || !queue.is_boolean()) fail("Invalid public server status count kind");
    const bool admissionQueue = queue.get<bool>();
    const bool consistent =
        admissionQueue ? kind == "playing" : kind == "connected" && playing == seats && waiting == 0;
    if (!consistent) fail("Inconsistent public server status counts");
    return admissionQueue;
}

}  // namespace

std::vector<std::wstring> publicStatusUrls()
{
    // Built from the build data on every call (three short strings) so that
    // a test's substitute hosts take effect.
    const PublicStatusHosts& hosts = publicStatusHosts.get();
    return {
        L"https://" + utf8ToWide(mirrorHost.get()) + L"/tv/status.json",
        L"https://" + utf8ToWide(hosts.webSite) + L"/downloads/server-status.json",
        L"https://" + utf8ToWide(hosts.secondMirror) + L"/downloads/server-status.json",
    };
}

int64_t statusInteger(const json& document, const char* key, int64_t minimum, int64_t maximum)
{
    const auto member = document.find(key);
    if (member == document.end() || !member->is_number_integer()) fail("Invalid server status integer");
    // An unsigned value past the signed range is outside every bound; a
    // plain cast would wrap it to a negative number.
    if (member->is_number_unsigned() &&
        member->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        fail("Server status outside range");
    const int64_t value = member->get<int64_t>();
    if (value < minimum || value > maximum) fail("Server status outside range");
    return value;
}

ServerInfo parsePublicStatus(const json& document, const Server& server, int64_t now)
{
    const bool identified = document.is_object() && document.contains("schemaVersion") &&
                            document["schemaVersion"].is_number_integer() && document["schemaVersion"] == 1;
    if (!identified || document.at("host").get<std::string>() != wideToUtf8(server.host))
        fail("Invalid public server status identity");

    if (statusInteger(document, "port", 1, 65535) != server.port) fail("Wrong server status port");

    const int64_t observedAt = statusInteger(document, "observedAt", 1, now + kClockSkewSeconds);
    if (now - observedAt > kMaxStatusAgeSeconds) fail("Public server status is stale");

    const int64_t limit = statusInteger(document, "limit", 1, kMaxSeats);
    const int64_t playing = statusInteger(document, "playing", 0, limit);
    const int64_t seats = statusInteger(document, "seats", playing, limit);
    const int64_t waiting = statusInteger(document, "waiting", 0, kMaxSeats - seats);

    ServerInfo info;
    info.playing = static_cast<int32_t>(playing);
    info.limit = static_cast<int32_t>(limit);
    info.waiting = static_cast<int32_t>(waiting);
    info.admissionQueue = admissionQueueOf(document, playing, seats, waiting);
    info.ageSeconds = now > observedAt ? static_cast<uint32_t>(now - observedAt) : 0;
    return info;
}

ServerInfo fetchPublicStatus(const Server& server, const StatusFetch& fetch, const UnixClock& clock)
{
    std::optional<json> best;
    int64_t bestObservedAt = 0;
    std::exception_ptr lastFailure;
    for (const std::wstring& url : publicStatusUrls()) {
        try {
            json document = json::parse(fetch(url));
            const ServerInfo info = parsePublicStatus(document, server, clock());
            if (info.ageSeconds <= kFreshStatusSeconds) return info;
            const int64_t observedAt = document["observedAt"].get<int64_t>();
            if (!best || observedAt > bestObservedAt) {  // a tie keeps the earlier URL
                best = std::move(document);
                bestObservedAt = observedAt;
            }
        } catch (const std::exception&) {
            lastFailure = std::current_exception();
        }
    }
    if (!best) std::rethrow_exception(lastFailure);
    // Judged again outside the guard: time has passed while the other URLs
    // were tried, and a copy that has gone stale meanwhile must fail.
    return parsePublicStatus(*best, server, clock());
}

}  // namespace lc
