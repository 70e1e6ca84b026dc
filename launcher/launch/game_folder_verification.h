#pragma once
// Folder verification as the launcher and the updaters run it: the engine's
// check with the judgement of the two kinds of file the launcher rewrites on
// purpose (the player's F1 help image, the chosen interface profile).
#include <atomic>
#include <filesystem>

#include "install/folder_verification.h"

namespace lc {

// True for the help image or an interface file in its cleanly applied state.
bool rewrittenGameFileAccepted(const std::filesystem::path& root, const ManifestFile& entry) noexcept;

VerifyResult verifyGameFolder(const std::filesystem::path& gameFolder, const Manifest& manifest,
                              const std::atomic_bool& cancel, const VerifyProgress& progress, unsigned threads = 0);

}  // namespace lc
