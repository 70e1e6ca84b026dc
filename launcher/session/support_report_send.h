#pragma once
// The one HTTPS POST of a crash report to the support service. The reply must
// confirm the very identifier that was sent; anything else is the one send
// failure, which invites the player to retry or to save the file instead.
#include <string>

#include <nlohmann/json.hpp>

namespace lc {

// Blocks (task thread). Returns body["reportId"] once the host confirmed it;
// throws the send failure (support_report.h) otherwise. No proxy, no
// credentials, no redirect followed, nothing written to disk.
std::string sendCrashReport(const nlohmann::json& body);

}  // namespace lc
