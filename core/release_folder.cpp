/*
 * Appends two folder names to the default install folder; lookup errors pass through.
 */
#include "core/release_folder.h"

namespace lc {

std::filesystem::path currentReleaseFolder(const KnownFolderLookup& lookup)
{
    return defaultInstallFolder(lookup) / L"releases" / std::wstring(kLauncherVersion);
}

}  // namespace lc
