#pragma once
// The roster query: one forced pass of the server queries over the roster,
// merged into the model, and the report of every server after it.
#include <filesystem>

#include <nlohmann/json.hpp>

#include "launcher/app/app.h"

namespace lc {

// Starts one pass (none when "queryServer" is off or the roster is empty),
// waits for its thread and merges its results, as the tick would.
void queryRosterOnce(App& app);

// {"protocol", "servers"}: each server's id, name, host, port, whether it
// answered and whether its counts are known; the counts only when it
// answered.
nlohmann::json rosterReport(const LauncherModel& model);

// The "--query-roster" mode: one pass, the report written to path; 0.
int queryRoster(App& app, const std::filesystem::path& path);

}  // namespace lc
