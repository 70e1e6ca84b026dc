/*
 * Deletes an uncommitted temporary file when its owner leaves scope, treating a folder of that
 * name as not its own.
 */
#include "launcher/launch/prepared_file.h"

#include <windows.h>

#include <utility>

namespace lc {
namespace {

void removePreparedFile(const std::filesystem::path& path) noexcept
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        // The layer below SetFileAttributesW reads 0 as "leave them as they are".
        const DWORD cleared = attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
        // Clearing the flag from a file that has only read-only set gives 0, so
        // FILE_ATTRIBUTE_NORMAL is passed to make the change take effect.
        SetFileAttributesW(path.c_str(), cleared ? cleared : FILE_ATTRIBUTE_NORMAL);
    }
    DeleteFileW(path.c_str());
}

}  // namespace

PreparedFile::PreparedFile(std::filesystem::path path) noexcept : path_(std::move(path))
{
}

PreparedFile::~PreparedFile()
{
    if (!committed_) removePreparedFile(path_);
}

}  // namespace lc
