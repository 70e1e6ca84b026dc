#pragma once
// The one log of all three programs: "launcher.log" in the per-user folder.
// Each call opens, appends one whole line and closes, with no rotation, so
// any thread of any of the programs may log at any time.
#include <windows.h>

#include <string>
#include <string_view>

namespace lc {

// Appends "<local time> <text>\n". Never fails its caller: a line that cannot
// be written is lost.
void logLine(std::string_view text) noexcept;

// "2026-1-5 9:4:7 text\n": numbers without leading zeros, text byte for byte.
std::string formatLogLine(const SYSTEMTIME& time, std::string_view text);

}  // namespace lc
