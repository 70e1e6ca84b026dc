#pragma once
// The folder of the running launcher version inside the default install
// folder: each installed release keeps its runtime files there, and the
// installed launcher looks beside itself and then there.
#include <filesystem>
#include <string_view>

#include "core/folders.h"

namespace lc {

// The version text of this build of the programs.
inline constexpr std::wstring_view kLauncherVersion = L"2.0.117";

// defaultInstallFolder\releases\<version>, neither created nor checked.
// "Windows profile folder unavailable" when LocalAppData cannot be resolved.
std::filesystem::path currentReleaseFolder(const KnownFolderLookup& lookup = shellKnownFolder);

}  // namespace lc
