#pragma once
// A server feed: current online counts, and optionally new addresses, of
// servers the model already knows, applied all or nothing.
#include <nlohmann/json.hpp>

#include "launcher/config/launcher_model.h"

namespace lc {

inline constexpr std::size_t kMaxFeedRows = 128;

// Checks every row of feed ({"servers": [{"id", "online", "maxOnline"?,
// "host"?, "port"?}, ...]}) and only then replaces model.servers with the
// updated list. Never adds or removes a server. Throws std::runtime_error
// (or the JSON library's error for a row of the wrong shape); the model is
// unchanged after any failure.
void applyServerFeed(LauncherModel& model, const nlohmann::json& feed);

}  // namespace lc
