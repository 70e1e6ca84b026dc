/*
 * Decides whether two paths lead to the same object by opening each and comparing the identifiers
 * Windows reports for it. Both public functions rest on fileIdOf and differ only in what a path
 * that cannot be opened means: an exception in one, false in the other.
 */
#include "launcher/launch/file_identity.h"

#include <windows.h>

#include <optional>

#include "core/fs_error.h"
#include "core/unique_handle.h"

namespace lc {
namespace {

// The file index is unique only within its volume, so all three parts have to match.
struct FileId {
    DWORD volume = 0;
    DWORD high = 0;
    DWORD low = 0;
    bool operator==(const FileId&) const = default;
};

std::optional<FileId> fileIdOf(const std::filesystem::path& path)
{
    // Backup semantics open folders too; read-attributes access with full
    // sharing never conflicts with the game or another launcher holding them.
    UniqueHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
    return FileId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

}  // namespace

bool sameFileObject(const std::filesystem::path& a, const std::filesystem::path& b)
{
    const auto first = fileIdOf(a);
    if (!first) throwFileSystemError("equivalent", a);
    const auto second = fileIdOf(b);
    if (!second) throwFileSystemError("equivalent", b);
    return *first == *second;
}

bool sameFileObjectOrFalse(const std::filesystem::path& a, const std::filesystem::path& b) noexcept
{
    const auto first = fileIdOf(a);
    const auto second = first ? fileIdOf(b) : std::nullopt;
    // Two empty optionals would compare equal, so both are tested first: two paths that cannot be
    // opened count as different.
    return first && second && *first == *second;
}

}  // namespace lc
