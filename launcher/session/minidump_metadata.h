#pragma once
// The local Windows Error Reporting dump of one ended game process: where it
// lies, whether it may be opened, and the metadata read from it. Only a dump
// of exactly that process (id, creation second, exception code, time) counts.
#include <windows.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "launcher/session/game_exit.h"

namespace lc {

// GetDriveTypeW of a root ("C:\"); tests stand in removable and network
// drives, which this machine cannot show.
using DriveTypeQuery = std::function<UINT(const std::wstring& root)>;
UINT windowsDriveType(const std::wstring& root);

// LocalAppData\CrashDumps\<image file name>.<process id>.dmp, only while
// the exit holds the ended process open (its id cannot have been reused).
std::optional<std::filesystem::path> minidumpPathFor(const GameExit& exit);

// An absolute path on a fixed drive whose every component, from the root
// directory to the file itself, exists and is no link.
bool isSafeLocalDumpPath(const std::filesystem::path& path, const DriveTypeQuery& driveType = windowsDriveType);

// The WindowsMinidumpMetadata record, or null when the dump is absent,
// unusable or of another process.
nlohmann::json readMinidumpMetadata(const std::filesystem::path& path, const GameExit& exit);

}  // namespace lc
