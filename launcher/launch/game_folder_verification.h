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

// The engine's verification with that judgement. A run that finds the three
// interface files in step with the manifest also clears an interrupted
// interface switch it can no longer undo (settleInterfaceSwitch). An install
// brings damaged files in step only after its own verification run, so its
// caller settles the switch once the install has succeeded.
VerifyResult verifyGameFolder(const std::filesystem::path& gameFolder, const Manifest& manifest,
                              const std::atomic_bool& cancel, const VerifyProgress& progress, unsigned threads = 0);

}  // namespace lc
