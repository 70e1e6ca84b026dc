#pragma once
// File steps the game-folder tweaks that keep their own backups share, with
// the two seams tests need: whether a game runs from the folder, and the
// final replacing move, so that a fault can be injected at any step of a
// switch.
#include <cstdint>
#include <filesystem>
#include <functional>

namespace lc {

using GameRunningTest = std::function<bool(const std::filesystem::path& folder)>;
// Moves from over to (replacing it) with write-through; false on failure with
// the error in GetLastError.
using ReplacingMove = std::function<bool(const std::filesystem::path& from, const std::filesystem::path& to)>;

[[nodiscard]] bool moveReplacingWriteThrough(const std::filesystem::path& from, const std::filesystem::path& to);

struct TweakSeams {
    GameRunningTest gameRunning;  // empty: lc::isGameRunningIn
    ReplacingMove move;           // empty: moveReplacingWriteThrough

    bool gameRunsIn(const std::filesystem::path& folder) const;
    // False when the move failed; GetLastError says why.
    [[nodiscard]] bool replace(const std::filesystem::path& from, const std::filesystem::path& to) const;
};

// Existence without following the last link; a failed test other than a
// missing path raises FileSystemError "exists".
bool pathExists(const std::filesystem::path& path);

struct FileStatus {
    bool exists = false;
    bool regular = false;  // not a folder, not a reparse point
    uint64_t size = 0;
};
// A failed query other than a missing path raises FileSystemError "status".
FileStatus fileStatus(const std::filesystem::path& path);

// Copies over an existing target (also a read-only one); the copy is never
// read-only. Failure: FileSystemError "copy_file".
void copyFileOverwriting(const std::filesystem::path& source, const std::filesystem::path& target);

// A missing file is fine; another failure raises FileSystemError "remove".
void removeFileIfPresent(const std::filesystem::path& path);

}  // namespace lc
