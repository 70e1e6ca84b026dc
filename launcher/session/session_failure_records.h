#pragma once
// What the session tracker writes down when a launch fails: the launcher's
// own observation, the exit record of the process that ended, and how the exit
// record joins the crash-log record into the session's report document. The
// records become the support report, so they carry names from fixed lists and
// numbers only.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace lc {

// "0x" and exactly eight upper-case hexadecimal digits: 20002 gives 0x00004E22.
std::wstring exitCodeText(std::uint32_t code);

// The snapshot time in milliseconds since 1970-01-01 UTC, or nothing for a
// FILETIME before that moment.
std::optional<std::uint64_t> unixMsOfFileTime(std::uint64_t fileTime);

// Copies every member of the exit record over the report (made an object when
// it is none). The start-up crash verdict only stands for an access
// violation; a crash-log record stays marked as the client's own report; the
// player's crash-log text gains the Windows exit code when it lacks it.
void addExitRecordToReport(nlohmann::json& report, const nlohmann::json& exitRecord, std::wstring& crashLogText,
                           bool& startupCrashRecognised);

}  // namespace lc
