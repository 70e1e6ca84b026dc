/*
 * Runs the engine's file verification with a callback that accepts game files in a state the
 * launcher itself produced, then settles a leftover interface switch.
 */
#include "launcher/launch/game_folder_verification.h"

#include "launcher/launch/help_overlay.h"
#include "launcher/launch/interface_profile.h"

namespace lc {

bool rewrittenGameFileAccepted(const std::filesystem::path& root, const ManifestFile& entry) noexcept
{
    return helpOverlayFileAccepted(root, entry) || interfaceProfileApplied(root, entry);
}

VerifyResult verifyGameFolder(const std::filesystem::path& gameFolder, const Manifest& manifest,
                              const std::atomic_bool& cancel, const VerifyProgress& progress, unsigned threads)
{
    VerifyResult result = verifyFiles(gameFolder, manifest, cancel, progress, rewrittenGameFileAccepted, threads);
    // Reached whatever the result says, but skipped when verifyFiles throws.
    settleInterfaceSwitch(gameFolder, manifest);
    return result;
}

}  // namespace lc
