#pragma once
// The check of a launcher installer file against its signed release, and
// the command-line check of a record file and an installer.
#include <windows.h>

#include <filesystem>

#include "core/unique_handle.h"
#include "updater/signed_release.h"

namespace lc {

// A signed record is at most this long, on a host and in a file.
inline constexpr std::uint64_t kReleaseRecordCap = 8192;

// Refuses an open handle that is not a plain file (a directory or a reparse
// point), or whose information cannot be read: "Invalid launcher update file".
void checkPlainFileHandle(HANDLE file);

// Opens the installer for reading, sharing read access only and without
// following a reparse point, and returns that handle once its size, SHA-256
// and file version equal the release's. While the caller holds it no process
// can write, rename or delete the file, so the checked bytes are the bytes
// that run. Failures: "Cannot open launcher installer", "Invalid launcher
// update file", "Launcher installer does not match its signed release".
UniqueHandle verifyReleaseInstaller(const std::filesystem::path& installer, const Release& release);

// Returns when the record file (at most 8192 bytes: "Launcher update manifest
// is too large") holds a valid signed release and the installer matches it;
// otherwise throws what failed.
void verifyLauncherRelease(const std::filesystem::path& record, const std::filesystem::path& installer);

}  // namespace lc
