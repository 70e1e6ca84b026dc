#pragma once
// The public status document through which the project publishes the live
// counts of its own game server, at three URLs. A copy is judged against the
// server it should describe (identity, freshness, consistent counts); the
// freshest valid copy wins. The transfer and the clock are the caller's.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "launcher/config/launcher_model.h"
#include "launcher/config/server_info.h"

namespace lc {

// A status document is small; callers fetch at most this many bytes, so a
// larger one arrives cut and fails to parse.
inline constexpr std::uint64_t kPublicStatusMaxBytes = 4096;

// The three status URLs in the order they are tried: the mirror's
// "/tv/status.json", then "/downloads/server-status.json" on the web site and
// on the second mirror.
std::vector<std::wstring> publicStatusUrls();

// document[key] as a JSON integer within [minimum, maximum]: throws
// "Invalid server status integer" for anything else than an integer (also
// when absent) and "Server status outside range" beyond the bounds.
std::int64_t statusInteger(const nlohmann::json& document, const char* key, std::int64_t minimum, std::int64_t maximum);

// Judges one parsed status document for server at now (Unix seconds).
ServerInfo parsePublicStatus(const nlohmann::json& document, const Server& server, std::int64_t now);

using StatusFetch = std::function<std::string(const std::wstring& url)>;
using UnixClock = std::function<std::int64_t()>;

// Tries the status URLs in order: the first copy at most 15 s old is
// returned at once, else the newest valid copy, judged again at the clock's
// time once all were tried. With no valid copy the last failure is rethrown.
ServerInfo fetchPublicStatus(const Server& server, const StatusFetch& fetch, const UnixClock& clock);

}  // namespace lc
