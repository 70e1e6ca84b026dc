#pragma once
// The updater's self-update service (--launcher-self-update): started by the
// installed launcher in the background, it stages the newest signed launcher
// release in the hand-off folder, announces it in "ready.json", waits until
// neither the launcher nor the game runs, installs it silently and restarts
// the launcher when the player asked for that. It meets the launcher only
// through the hand-off files and the process list.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "launcher/launch/installed_launcher.h"
#include "updater/signed_release.h"

namespace lc {

// Where tests step in; every empty member is the real thing.
struct SelfUpdateSeams {
    InstalledLauncherPlaces places;
    // The updater's own folder (empty: the running program's).
    std::filesystem::path ownFolder;
    // The release the hosts publish (empty: publishedRelease), and the hosts
    // an installer download falls back to (empty: the built-in ones).
    std::function<Release()> publishedRelease;
    std::vector<std::wstring> releaseHosts;
    // The waits, too long for a test to sit through.
    std::uint64_t stagedWaitLimitMs = 43200000;  // 12 hours for the launcher and the game to close
    std::uint32_t pollMs = 1500;
    std::uint32_t installerWaitLimitMs = 3600000;  // one hour for the silent installer
};

// 0: not an eligible installation, another service holds "update.lock",
// nothing newer, the wait ran out, or installed (restarted when asked);
// 1: an error ended the run ("Launcher update: <message>" is in the log).
// Every end after the lock removes "ready.json" and "restart-request.json".
int runLauncherSelfUpdate(const SelfUpdateSeams& seams = {});

// Neither a launcher of the installation (root, releases, desktop copy) nor
// a game process runs, and the game-process scan succeeded.
bool readyToInstallLauncher(const InstalledLauncherPlaces& places = {});

// Deletes "ready.json" and "restart-request.json" in folder; never fails.
void removeSelfUpdateFiles(const std::filesystem::path& folder) noexcept;

}  // namespace lc
