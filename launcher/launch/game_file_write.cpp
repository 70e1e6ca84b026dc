/*
 * Writes bytes to a file, reads files back for comparison, and moves a prepared file over a game
 * file. commitPreparedFile joins these steps into one chain in which the first failure stops all
 * later ones, so the target is not touched until every check has passed.
 */
#include "launcher/launch/game_file_write.h"

#include <windows.h>

#include <algorithm>
#include <stdexcept>

#include "core/files.h"
#include "core/unique_handle.h"

namespace lc {

bool writeFileBytes(const std::filesystem::path& path, std::string_view bytes)
{
    UniqueHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    while (!bytes.empty()) {
        // Chunks of at most 1 MiB keep the length within a DWORD. The loop advances by what was
        // really written, so a short write is continued.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 20));
        DWORD written = 0;
        if (!WriteFile(file.get(), bytes.data(), chunk, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    // The flush reports what a failing close would: data that never reached
    // the disk.
    return FlushFileBuffers(file.get()) != 0;
}

bool fileHoldsExactly(const std::filesystem::path& path, std::string_view bytes)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
    const uint64_t size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    if (size != bytes.size()) return false;
    try {
        return readFileText(path) == bytes;
    } catch (const std::runtime_error&) {
        return false;
    }
}

bool commitPreparedFile(const std::filesystem::path& folder, const std::filesystem::path& target,
                        PreparedFile& prepared, std::string_view before, std::string_view after,
                        const TweakSeams& seams)
{
    const std::filesystem::path& path = prepared.path();
    // The order matters: the running game and the old content of the target are checked last,
    // right before the move, to keep the time for a change in between short.
    const bool committed = writeFileBytes(path, after) && fileHoldsExactly(path, after) && !seams.gameRunsIn(folder) &&
                           fileHoldsExactly(target, before) && seams.replace(path, target);
    if (committed) prepared.commit();
    return committed;
}

}  // namespace lc
