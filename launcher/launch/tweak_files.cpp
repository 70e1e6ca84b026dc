/*
 * Wraps the Win32 file calls the tweaks need. The queries and the removal take a missing path as a
 * normal answer and throw on other failures, while the replacing move returns false and leaves the
 * reason in GetLastError. The seams call the function a test has set, or else the real one.
 */
#include "launcher/launch/tweak_files.h"

#include <windows.h>

#include "core/files.h"
#include "core/fs_error.h"
#include "launcher/session/game_process.h"

namespace lc {
namespace {

namespace fs = std::filesystem;

}  // namespace

// Copying is not allowed as a fallback, so both paths must be on the same volume.
bool moveReplacingWriteThrough(const fs::path& from, const fs::path& to)
{
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool TweakSeams::gameRunsIn(const fs::path& folder) const
{
    return gameRunning ? gameRunning(folder) : isGameRunningIn(folder);
}

bool TweakSeams::replace(const fs::path& from, const fs::path& to) const
{
    return move ? move(from, to) : moveReplacingWriteThrough(from, to);
}

bool pathExists(const fs::path& path)
{
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    if (isMissingPathError(GetLastError())) return false;
    throwFileSystemError("exists", path);
}

FileStatus fileStatus(const fs::path& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        if (isMissingPathError(GetLastError())) return {};
        throwFileSystemError("status", path);
    }
    FileStatus status;
    status.exists = true;
    // A symbolic link to a file therefore has exists true but regular false.
    status.regular = !(data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
    // Widened before the shift, as shifting 32 bits by 32 is undefined. High 1 and low 5 give
    // 4294967301.
    status.size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return status;
}

void copyFileOverwriting(const fs::path& source, const fs::path& target)
{
    if (!copyFileWritable(source, target, CopyTarget::Replace)) throwFileSystemError("copy_file", target);
}

void removeFileIfPresent(const fs::path& path)
{
    // A read-only file or a folder makes DeleteFileW fail, and that is raised.
    if (DeleteFileW(path.c_str()) || isMissingPathError(GetLastError())) return;
    throwFileSystemError("remove", path);
}

}  // namespace lc
