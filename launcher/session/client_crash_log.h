#pragma once
// Reads the crash log the game client writes into its folder ("crashlog.log")
// after a session, and turns it into the player's failure text and the
// native-client report record. The file is outside input: every read is
// bounded by size and every parse by line count and length, and the file is
// never changed.
#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace lc {

// Module file names a mapped stack frame may carry by name (lower case);
// every other module is reported as "other" so no player file name leaves
// the machine.
extern const std::array<std::string_view, 27> knownStackModules;

// The crash-log test of the launch room (isD3d9On12StartupCrash) arrives as a
// parameter: the session room sits beside launch and does not include it.
using StartupCrashTest = std::function<bool(std::string_view text)>;

// Empty when no log written during this session was accepted; then report and
// startupCrashRecognised are untouched. Otherwise report becomes the
// NativeClientReport and startupCrashRecognised the verdict of
// isD3d9On12StartupCrash on the whole text.
std::wstring readClientCrashLog(const std::wstring& path, std::uint64_t recordedWriteTime, std::uint64_t snapshotTime,
                                nlohmann::json& report, bool& startupCrashRecognised,
                                const StartupCrashTest& isD3d9On12StartupCrash);

// The steps after the file was read, fed directly by tests: lastWriteTime is
// the log's, already checked against the snapshot and the clock.
std::wstring clientCrashLogFromText(std::string_view text, std::uint64_t lastWriteTime, std::uint64_t snapshotTime,
                                    nlohmann::json& report, bool& startupCrashRecognised,
                                    const StartupCrashTest& isD3d9On12StartupCrash);

// True when the handle's information rules the file out before any read: a
// folder, a link opened as itself, empty, or larger than 64 KiB. Kept apart
// because Wine shows a host link to a file as a plain file.
bool crashLogFileRefused(DWORD attributes, std::uint64_t size);

// True when the log's last write cannot belong to this session.
bool crashLogTimeRefused(std::uint64_t lastWriteTime, std::uint64_t recordedWriteTime, std::uint64_t snapshotTime,
                         std::uint64_t now);

// The value after prefix on the line the prefix's first occurrence begins, or
// "" when that occurrence is mid-line, the value is empty, longer than
// longest or holds a character outside allowed.
std::string crashLogLineValue(std::string_view text, std::string_view prefix, std::string_view allowed,
                              std::size_t longest);

// The numbered frames after the first "Stacktrace:" line, at most 32; a
// malformed line ends the list.
nlohmann::json crashLogStackFrames(std::string_view text);

}  // namespace lc
