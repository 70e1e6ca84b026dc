#pragma once
// What ran before a launch, so that later decisions can tell this launch's
// processes and crash log from older ones, and the folder questions built on
// the process enumeration.
#include <cstdint>
#include <filesystem>
#include <string>

#include "launcher/session/game_process.h"

namespace lc {

struct PreLaunchSnapshot {
    std::wstring gameFolder;         // path identity key
    GameProcessList processes;       // ok is always true in a returned snapshot
    uint64_t snapshotTime = 0;       // FILETIME (UTC) when taken
    uint64_t crashLogWriteTime = 0;  // last write of "crashlog.log" before the launch; 0 when none

    // Whether some other game session may be running: any game executable,
    // starter or helper anywhere, or a browser helper of this folder or of an
    // unknown place. Browser helpers of other folders are left alone.
    bool otherSessionRunning() const;
    // Whether the process already existed before the launch.
    bool contains(const GameProcess& process) const;
};

// Throws std::runtime_error "Game directory is unavailable", "Cannot resolve
// game directory" or "Cannot enumerate running games before launch".
PreLaunchSnapshot takePreLaunchSnapshot(const std::filesystem::path& gameFolder);

// Whether a game executable (not a starter or helper) runs directly in the
// folder. A failed enumeration contributes the processes it read.
bool isGameExecutableRunningIn(const std::filesystem::path& folder);

}  // namespace lc
