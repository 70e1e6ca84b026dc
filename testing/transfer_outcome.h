#pragma once
// How a transfer ended, as one comparable text, so tests of downloads can be
// tables of (request, expected outcome).
#include <functional>
#include <string>

namespace lc::testing {

// "ok", "HTTP 302" (HttpFailure), "network 12002" or "network 12002 deadline"
// (NetworkFailure), "range unavailable" (DownloadRangeUnavailable),
// "resume rejected", "segment lost: <message>", or "error: <message>".
std::string transferOutcome(const std::function<void()>& transfer);

}  // namespace lc::testing
