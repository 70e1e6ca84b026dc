#pragma once
// Text forms shared by the crash evidence readers (event log, minidump) and
// their merge. The evidence leaves the machine, so a module is named only
// when it is one of a fixed list, and every number is written one way.
#include <array>
#include <nlohmann/json.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/session/game_exit.h"

namespace lc {

// Lower-case file names a fault module may be reported by; any other module
// becomes "other".
extern const std::array<std::string_view, 41> knownFaultModules;

// The lower-cased file name of path when it is a known fault module, else
// "other".
std::string faultModuleName(std::wstring_view path);

// The exception codes that mean the process crashed (access violations,
// stack and heap failures, fast-fail, breakpoints and the like).
bool isCrashExceptionCode(std::uint64_t code);

// "/" made "\", a leading "\\?\" dropped, every character lower-cased.
std::wstring normalizeEvidencePath(std::wstring_view path);

// "0x" and lower-case hexadecimal digits without leading zeros ("0x0").
std::string hexText(std::uint64_t value);

// The text narrowed when it has at most 32 characters of "0123456789.",
// else "".
std::string versionText(std::wstring_view text);

// 1 to 18 characters, an optional "0x"/"0X" prefix, then hexadecimal digits
// that fit in 64 bits; otherwise no value.
std::optional<std::uint64_t> parseHexValue(std::wstring_view text);

// A time belongs to the exit when the process's creation time is known, the
// exit and the time are not before it, and the time lies within 30 whole
// seconds of the exit.
bool withinExitWindow(std::uint64_t time, const GameExit& exit);

// The record (event or dump) names an offset in its fault module.
bool hasFaultOffset(const nlohmann::json& record);

// Two evidence records (event or dump) both name a fault offset and agree on
// the fault module and that offset.
bool evidenceMatches(const nlohmann::json& a, const nlohmann::json& b);

}  // namespace lc
