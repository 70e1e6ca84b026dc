#include "launcher/config/server_feed.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <unordered_set>

#include "core/text.h"

namespace lc {
namespace {

using nlohmann::json;

constexpr int64_t kMaxCount = 100000;
constexpr std::size_t kMaxHostBytes = 253;
constexpr std::string_view kHostCharacters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.:-_[]";

// Beyond every range a feed number may have; keeps saturated values exact.
constexpr int64_t kSaturation = int64_t{1} << 40;

// A feed number read like the JSON library reads a 32-bit integer (a
// fraction cut toward zero, a boolean as 0 or 1, any other type its type
// error), except that a value beyond 32 bits stays beyond every range
// instead of wrapping into one: 4294967296 must not pass as 0 players.
int64_t feedNumber(const json& value)
{
    switch (value.type()) {
        case json::value_t::number_integer:
            return std::clamp(value.get<int64_t>(), -kSaturation, kSaturation);
        case json::value_t::number_unsigned:
            return static_cast<int64_t>(std::min<uint64_t>(value.get<uint64_t>(), kSaturation));
        case json::value_t::number_float:
            return static_cast<int64_t>(
                std::clamp(std::trunc(value.get<double>()), double(-kSaturation), double(kSaturation)));
        default:
            return value.get<int32_t>();  // booleans, or the library's "type must be number" error
    }
}

bool isFeedHost(const std::string& host)
{
    return !host.empty() && host.size() <= kMaxHostBytes &&
           host.find_first_not_of(kHostCharacters) == std::string::npos;
}

void applyRow(std::vector<Server>& servers, std::unordered_set<int64_t>& seen, const json& row)
{
    const int64_t id = feedNumber(row.at("id"));
    if (!seen.insert(id).second) throw std::runtime_error("Duplicate server ID in feed");
    const auto target = std::find_if(servers.begin(), servers.end(), [&](const Server& s) { return s.id == id; });
    if (target == servers.end()) throw std::runtime_error("Unknown local server ID in feed");

    const int64_t online = feedNumber(row.at("online"));
    const auto maxOnlineMember = row.find("maxOnline");
    const int64_t maxOnline = maxOnlineMember == row.end() ? target->maxOnline : feedNumber(*maxOnlineMember);
    if (online < 0 || online > kMaxCount || maxOnline < 1 || maxOnline > kMaxCount)
        throw std::runtime_error("Invalid server counts");
    target->playing = static_cast<int32_t>(online);
    target->maxOnline = static_cast<int32_t>(maxOnline);
    target->queried = true;
    target->liveValid = true;

    if (const auto host = row.find("host"); host != row.end()) {
        const std::string text = host->get<std::string>();
        if (!isFeedHost(text)) throw std::runtime_error("Invalid server hostname");
        target->host = utf8ToWide(text);
    }
    if (const auto port = row.find("port"); port != row.end()) {
        const int64_t value = feedNumber(*port);
        if (value < 1 || value > 65535) throw std::runtime_error("Invalid server port");
        target->port = static_cast<int32_t>(value);
    }
}

}  // namespace

void applyServerFeed(LauncherModel& model, const json& feed)
{
    const auto rows = feed.find("servers");  // end() for a document that is not an object
    if (rows == feed.end() || !rows->is_array() || rows->size() > kMaxFeedRows)
        throw std::runtime_error("Feed requires servers[] with at most 128 rows");

    // Every row is checked against a scratch list; the model sees the result
    // only once the last row has passed.
    std::vector<Server> servers = model.servers;
    std::unordered_set<int64_t> seen;
    for (const json& row : *rows) applyRow(servers, seen, row);
    model.servers = std::move(servers);
}

}  // namespace lc
