#pragma once
// The body of a crash report sent to support. A report document holds more
// than may leave the machine: only a fixed list of keys survives, strings
// that could name a file or a time of day are dropped, and depth, array
// length and numbers are bounded, so the body stays small and carries
// nothing of the player's files.
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lc {

// The one text of every failed send, from a refused random source to a reply
// that does not confirm the report.
inline constexpr char kCrashReportSendFailedText[] =
    "Не удалось отправить отчёт. Повторите попытку или сохраните файл и передайте его в поддержку.";

// Throws std::runtime_error with kCrashReportSendFailedText.
[[noreturn]] void crashReportSendFailed();

// The 42 object keys that survive filtering, compared exactly.
const std::set<std::string, std::less<>>& crashReportKeys();

// The filtered value; null means the value is left out. Seven levels of
// nesting survive, arrays keep their first 32 surviving elements.
nlohmann::json sanitizeReport(const nlohmann::json& value, int depth);

// sanitizeReport(report, 0) for an object, else an empty object.
nlohmann::json sanitizedReport(const nlohmann::json& report);

// 32 lower-case hexadecimal digits from 16 bytes of the system random
// generator; the send failure when the generator refuses.
std::string newReportId();

// {"schemaVersion": 1, "reportId", "nickname", "report": the filtered
// report}. Throws the send failure for a nickname that breaks the rule, an
// identifier that is not 32 lower-case hex digits, a report that filters to
// nothing, or a body longer than 32 KiB.
nlohmann::json buildCrashReportBody(const nlohmann::json& report, std::wstring_view nickname,
                                    std::string_view reportId);

// The body as it is sent and saved for comparison: compact, keys in
// ascending order, UTF-8 unescaped. Throws the send failure for text that is
// not UTF-8.
std::string crashReportBodyText(const nlohmann::json& body);

inline constexpr std::size_t kCrashReportBodyLimit = 32768;

}  // namespace lc
