#pragma once
// The ENB graphics mod is a game module, active as "_enbseries.asi" and
// inactive as "_enbseries.not_use_asi"; the player's "useEnb" is applied by
// renaming it. Before the rename the file is copied into a per-user backup
// folder and the copy verified; the rename is held by a guard so that a start
// failing afterwards can put the file back.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "core/folders.h"
#include "launcher/config/launcher_model.h"
#include "launcher/launch/damaged_graphics_settings.h"
#include "launcher/launch/tweak_files.h"

namespace lc {

// Where the tests step in; each empty member is the real call.
struct EnbSeams {
    GameRunningTest gameRunning;  // lc::isGameRunningIn
    // Copies the file to its backup, failing when the backup exists; false
    // on failure.
    std::function<bool(const std::filesystem::path& from, const std::filesystem::path& to)> copy;  // copyFileWritable
    AsideMove rename;               // moveWithoutReplacing, also for the rollback
    KnownFolderLookup userFolders;  // shellKnownFolder, for the per-user data folder
};

// The rollback guard of one ENB rename, owned by the caller. Destroyed while
// armed (renamed, neither committed nor rolled back) it rolls the rename back
// and logs where the backup stays when it cannot.
class EnbSwitch {
public:
    static constexpr int32_t kUnchanged = 0;
    static constexpr int32_t kRenamed = 1;
    static constexpr int32_t kDeferred = 2;  // a game-related process runs in the folder

    EnbSwitch() = default;
    ~EnbSwitch();
    EnbSwitch(EnbSwitch&& other) noexcept;
    EnbSwitch& operator=(EnbSwitch&& other) noexcept;
    EnbSwitch(const EnbSwitch&) = delete;
    EnbSwitch& operator=(const EnbSwitch&) = delete;

    // True when there is nothing to undo or the file has its old name again;
    // refuses while the game runs or when the file changed. Never raises.
    [[nodiscard]] bool rollback() noexcept;
    // The rename stays.
    void commit() noexcept { armed_ = false; }

    int32_t status() const noexcept { return status_; }
    bool armed() const noexcept { return armed_; }
    const std::filesystem::path& backup() const noexcept { return backup_; }
    const std::filesystem::path& source() const noexcept { return source_; }
    const std::filesystem::path& target() const noexcept { return target_; }

private:
    friend EnbSwitch switchEnb(const LauncherModel&, const std::filesystem::path&, const EnbSeams&);

    std::filesystem::path folder_;  // absolute and lexically normal
    std::filesystem::path source_;  // the name before the rename
    std::filesystem::path target_;  // the new name
    std::filesystem::path backup_;  // the verified copy
    std::string expectedSha256_;    // of the file before the rename
    int32_t status_ = kUnchanged;
    bool armed_ = false;
    EnbSeams seams_;
};

// Applies "useEnb" to the game folder. An empty backupFolder means "enb-backups"
// in the per-user data folder. Raises a runtime error with a message; an error
// after the rename rolls it back through the guard under construction.
EnbSwitch switchEnb(const LauncherModel& model, const std::filesystem::path& backupFolder = {},
                    const EnbSeams& seams = {});

// switchEnb kept at once: the status (0 unchanged, 1 renamed, 2 deferred until
// the game has closed).
int32_t applyEnbSetting(const LauncherModel& model, const std::filesystem::path& backupFolder = {},
                        const EnbSeams& seams = {});

}  // namespace lc
