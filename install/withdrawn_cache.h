#pragma once
// Withdrawn files in a game folder. The withdrawn cache file is removed on
// sight (deleted, or moved into a quarantine folder when it cannot be
// deleted); every other withdrawn file stops the caller and stays in place.
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "core/unique_handle.h"

namespace lc {

struct WithdrawnDeleteResult {
    bool found = false;        // opened and identified as the withdrawn cache file
    bool removed = false;      // gone from its place, deleted or quarantined
    bool readOnly = false;     // it carried the read-only attribute
    bool quarantined = false;  // moved into quarantine rather than deleted
    std::uint32_t error = 0;   // Windows error of the last failed step
};

// Marks an open file for deletion: the POSIX form (gone at once, ignores the
// read-only attribute) or the classic delete-on-close. False with the last
// error set. Tests pass their own to reach what Windows refuses rarely.
using MarkForDeletion = std::function<bool(HANDLE file, bool posix)>;
[[nodiscard]] bool markForDeletion(HANDLE file, bool posix);

// The sweep: "kx_cache.dat" and any top-level file of its size with its
// content are removed, then the scan runs. Throws WithdrawnGameFileError,
// FileSystemError and the path errors of the root checks.
void removeWithdrawnCache(const std::filesystem::path& gameFolder);

// Deletes or quarantines path when it is the withdrawn cache file and logs
// it; throws WithdrawnGameFileError when it is and cannot be removed; does
// nothing otherwise.
void removeWithdrawnFile(const std::filesystem::path& path, const MarkForDeletion& mark = markForDeletion);

// Deletion, then deletion with the read-only attribute cleared, then
// quarantine when allowed.
WithdrawnDeleteResult deleteWithdrawnFile(const std::filesystem::path& path, std::string_view expectedSha256,
                                          bool deleteWithPosixFirst, bool allowQuarantine,
                                          const MarkForDeletion& mark = markForDeletion);

// One attempt on a handle opened without following links.
WithdrawnDeleteResult deleteByHandle(const std::filesystem::path& path, std::string_view expectedSha256,
                                     bool deleteWithPosixFirst, bool clearReadOnly, bool quarantine,
                                     const MarkForDeletion& mark = markForDeletion);

// True when the open file is a plain disk file of the cache file's size whose
// content has the expected digest; info receives its basic information.
bool readSmallFileByHandle(HANDLE file, std::string_view expectedSha256, FILE_BASIC_INFO& info);

// Renames the open file (opened with delete access) into
// ".launcher-backups\withdrawn-cache" beside it, holding every folder on the
// way open so none can be swapped for a link meanwhile. False with the last
// error set.
[[nodiscard]] bool quarantineFile(HANDLE file, const std::filesystem::path& path);

// Opens (and with create, first creates) a real folder, not a link, and adds
// its handle to held. False with the last error set.
[[nodiscard]] bool openDirectoryNoFollow(std::vector<UniqueHandle>& held, const std::filesystem::path& folder,
                                         bool create);

// The decision on an opened folder's attribute tag: only a directory that is
// no reparse point may receive a quarantined file.
bool isRealDirectory(DWORD attributes);

// Refuses (WithdrawnGameFileError) any withdrawn file by its name or, among
// the top-level files, by its size and digest. Changes nothing.
void scanWithdrawnFiles(const std::filesystem::path& gameFolder);

// The name a quarantined file gets: "kx-cache-<pid>-<tick>-<sequence>.quarantine".
std::wstring quarantineName(std::uint64_t processId, std::uint64_t tick, std::uint64_t sequence);

}  // namespace lc
