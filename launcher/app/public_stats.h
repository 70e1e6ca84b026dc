#pragma once
// The project's public statistics document, which the HTML interface shows as
// server telemetry: fetched every 15 s by the tick, one request at a time.
#include <atomic>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace lc {

// The statistics document can never be larger than this.
inline constexpr std::uint64_t kPublicStatsMaxBytes = 4096;

// "https://<web host>/downloads/vorn-stats.json".
std::wstring publicStatsUrl();

// The statistics job: the document over strict HTTPS, parsed as JSON without
// comments. Throws the transfer error, the parser's error, or "Cancelled"
// once stop is set (the launcher is closing).
nlohmann::json fetchPublicStats(const std::atomic_bool& stop);

// destination[name] := source[name] when that is a JSON integer within
// 0..maximum; anything else leaves destination as it was.
void copyStatsCounter(const nlohmann::json& source, nlohmann::json& destination, const std::string& name,
                      int maximum);

}  // namespace lc
