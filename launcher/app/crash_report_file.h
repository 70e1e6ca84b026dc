#pragma once
// The crash report the player saves: written once into a new local file, or
// not at all. An existing file is never overwritten, a network path is never
// written (the report would leave the machine unsent through the key filter),
// and a write that fails part-way leaves nothing behind.
#include <windows.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "launcher/session/minidump_metadata.h"

namespace lc {

// Where tests step in; empty members are the real calls.
struct ReportFileSeams {
    // GetDriveTypeW of a root such as "C:\"; tests make a local drive remote.
    DriveTypeQuery driveType;
    // Writes the whole text into the open file and flushes it; false when
    // any part failed. Tests fail it part-way, as a full disk does.
    std::function<bool(HANDLE file, std::string_view text)> write;
};

// True when the path may not receive a report: relative (also "C:x" and
// "\x"), a UNC share, or on a drive the system calls remote.
bool reportPathRefused(const std::wstring& path, const ReportFileSeams& seams);

// Creates path (never an existing file) and writes text into it completely;
// false, with no file left, on any failure.
[[nodiscard]] bool writeNewReportFile(const std::filesystem::path& path, std::string_view text,
                                      const ReportFileSeams& seams);

}  // namespace lc
