#pragma once
// The quick check before every start from the official source: it makes sure
// the files the game needs to start are intact without verifying the whole
// folder. It confirms that the folder holds the build about to be started,
// picks a start-up catalog matching the local game module (or fetches the
// manifest when none does), checks the project's own start files and the
// files due for removal, and repairs the other start files through the
// install transaction in start-up mode. What it cannot settle quickly it
// hands back as "verify the whole folder" rather than as an error.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "install/game_folder_lock.h"
#include "install/install_progress.h"
#include "install/install_transaction.h"

namespace lc {

// Exactly one of three outcomes: {lock, "", false} start now (the lock passes
// to the launch); {none, version, false} install that build first;
// {none, "", true} verify the whole folder first.
struct GameStartupCheck {
    std::optional<GameFolderLock> lock;
    std::string requiredVersion;
    bool needsFullVerification = false;
};

// What the catalog choice before a start rests on (the local game module's
// digest and the catalogs' entries for it; a digest is empty when its file
// or catalog is absent).
struct StartupCatalogFacts {
    bool deliveredUsable = false;  // accepted and holding every starter-bound file
    bool cachedPresent = false;    // the folder's cached catalog, for the requested build
    bool cachedAccepted = false;
    bool cachedComplete = false;  // the cached catalog holds every starter-bound file
    std::string localModule{};
    std::string deliveredModule{};
    std::string legacyModule{};
    std::string cachedModule{};
};

enum class StartupCatalogChoice { Delivered, Cached, Fetch, FullVerification };

// A catalog is worked with only when it lists the module the folder holds;
// without one the manifest is fetched, unless the folder may hold files of
// another build, which only the full verification can sort out.
StartupCatalogChoice chooseStartupCatalog(const StartupCatalogFacts& facts);

// catalogPath names the delivered "game-startup.json" in the launcher's
// assets; a file of another name is a catalog given for testing and used as
// it stands. Throws with a message (the lock is released on the way out).
GameStartupCheck prepareGameStartup(const std::filesystem::path& gameFolder, std::string_view sourceUrl,
                                    std::string_view requestedVersion, const std::filesystem::path& catalogPath,
                                    const std::atomic_bool& cancel, std::uint64_t speedLimit,
                                    const StageProgress& stage, const InstallEnvironment& environment);

}  // namespace lc
