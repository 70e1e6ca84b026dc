#pragma once
// The player's own F1 help image in place of the game's: a verified copy of
// the game's image is kept, the player's image copied over the live file and
// both digests recorded, so that switching off puts the game's image back and
// the verification accepts the replaced file.
#include <filesystem>

#include <nlohmann/json.hpp>

#include "install/manifest.h"
#include "launcher/config/launcher_model.h"
#include "launcher/launch/tweak_files.h"

namespace lc {

inline constexpr const char* kHelpImagePath = "trevalon/f1_help_overlay.png";
inline constexpr uint64_t kMaxHelpStateBytes = 8192;

// 0 nothing changed, 1 the live image or the state changed, 2 a game runs
// from the folder (nothing, or only the base copy, changed).
int applyHelpOverlay(const LauncherModel& model, const TweakSeams& seams = {});

// Replaces target by a copy of source through target + ".new".
void copyHelpImage(const std::filesystem::path& source, const std::filesystem::path& target,
                   const TweakSeams& seams = {});

nlohmann::json readHelpOverlayState(const std::filesystem::path& path);

// For the help image's manifest entry: true when the live file is the
// player's image placed by the launcher over an intact copy of the game's.
// Only reads; safe on several threads.
bool helpOverlayFileAccepted(const std::filesystem::path& gameFolder, const ManifestFile& entry) noexcept;

}  // namespace lc
