#pragma once
// Brings a game folder in step with a manifest: verify, fetch what is missing
// or damaged into the download cache, then replace the live files as one
// transaction. Every file that is overwritten or removed is first moved into
// a fresh backup folder and every step is recorded, so that any failure,
// whatever its type, can be undone in reverse and the folder returns to its
// previous state. The installed-state file is written only once every file
// is in place. Backup folders are kept: they are the player's only copy of
// what an install replaced.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "install/download_cache.h"
#include "install/download_workers.h"
#include "install/folder_verification.h"
#include "install/install_progress.h"
#include "install/manifest.h"

namespace lc {

inline constexpr wchar_t kBackupFolder[] = L".launcher-backups";

// Whether a game, starter or in-game browser runs from the folder. The test
// belongs to the session room above this one; the caller hands it down.
using GameRunningTest = std::function<bool(const std::filesystem::path& gameFolder)>;

// Named moments of the replace phase. Tests act there (hold a file open,
// pause so that another process can kill the install, throw); the product
// passes no hook.
enum class TransactionPoint {
    StateMoved,   // the state file has gone into the backup folder
    BeforeFile,   // a pending file is next; target is its live path
    BackedUp,     // the live file is in the backup folder, the new one not yet in place
    Installed,    // the new file is in place
    Removed,      // a removal has gone into the backup folder
    BeforeState,  // every file is in place, the state file is next
};
using TransactionHook = std::function<void(TransactionPoint point, const std::filesystem::path& target)>;

// What the install needs from the rooms above it, and the seams tests use.
struct InstallEnvironment {
    GameRunningTest isGameRunning;  // empty: the folder counts as in use (never changed)
    AcceptedFileTest acceptedFile;  // files the launch room rewrites on purpose (help image, interface)
    FreeSpaceQuery freeSpace;       // empty: the volume's real free space
    TransactionHook hook;           // empty: none
    // The tick that names the backup folder; empty: GetTickCount64. Tests
    // fix it to meet a folder of the same tick without waiting for the clock.
    std::function<std::uint64_t()> tick;
};

// One step of the transaction, enough to undo it.
struct RollbackEntry {
    std::filesystem::path target;  // the live file
    std::filesystem::path backup;  // where the live file was saved
    std::filesystem::path ready;   // the cache file the new content came from; empty for a removal
    bool movedToBackup = false;
    bool installed = false;
};

// How one install runs, beyond the folder, the manifest and the cancel flag.
// Named fields, so that a call reads as what it asks for.
struct InstallOptions {
    FileCountProgress progress{};      // finished files, files, bytes done, bytes in all; empty: none
    std::uint64_t speedLimit = 0;      // bytes per second; 0: none (and the bundle phase runs)
    StageProgress stage{};             // stage reports; empty: none
    std::string source{};              // manifest URL the build comes from; empty: no state file is written
    bool sweepWithdrawnCache = false;  // install only: the withdrawn-cache sweep runs first
    bool startupMode = false;          // installLocked only: the start-up subset (install never uses it)
    InstallEnvironment environment{};
};

// Checks and creates the folder, takes the game-folder lock and installs.
// An official source is recorded under its first canonical URL and leaves a
// fresh start-up catalog behind. Throws with the player-facing reason.
void install(const std::filesystem::path& gameFolder, const Manifest& manifest, const std::atomic_bool& cancel,
             const InstallOptions& options);

// The same for a caller that holds the lock; gameFolder must already be the
// canonical path. Start-up mode uses its own cache folder, never touches the
// state file and skips the accepted local variant of the pinned resource.
void installLocked(const std::filesystem::path& gameFolder, const Manifest& manifest, const std::atomic_bool& cancel,
                   const InstallOptions& options);

// Moves the entry's live file to its backup path (parents created).
void moveToBackup(RollbackEntry& entry);

// Undoes the entries from the last to the first; a move that fails marks the
// undo incomplete and the rest of that entry is skipped. Never throws.
// Returns true when every move succeeded.
[[nodiscard]] bool rollBack(std::vector<RollbackEntry>& entries) noexcept;

// Start-up mode: removes from toFetch the pinned resource file when the local
// copy is the accepted variant; returns how many entries went.
std::size_t dropPinnedVariant(std::vector<ManifestFile>& toFetch, const std::filesystem::path& gameFolder);

// True for a drive's root folder (C:\, with or without the separator); a
// game never gets a whole drive.
bool isFolderRoot(const std::filesystem::path& path);

// The backup folder name of one transaction: "<tick>-<process id>".
std::wstring backupFolderName(std::uint64_t tick, std::uint32_t processId);

}  // namespace lc
