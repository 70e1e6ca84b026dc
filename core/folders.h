#pragma once
// Where the programs keep per-user data, where the launcher installs by
// default, and where the running program lies. All three programs share the
// per-user folder (and its log).
#include <filesystem>
#include <functional>

namespace lc {

enum class KnownFolder { LocalAppData, Desktop };

// Resolves a known folder; an empty path when the shell cannot.
using KnownFolderLookup = std::function<std::filesystem::path(KnownFolder)>;
std::filesystem::path shellKnownFolder(KnownFolder folder);

// LocalAppData\TREVALON\Quillard, created with its parents on every call.
// "Windows profile folder unavailable" when LocalAppData cannot be resolved;
// FileSystemError "create_directories" when the chain cannot be made.
std::filesystem::path userDataFolder(const KnownFolderLookup& lookup = shellKnownFolder);

// LocalAppData\Programs\TREVALON Launcher, not created.
std::filesystem::path defaultInstallFolder(const KnownFolderLookup& lookup = shellKnownFolder);

// Desktop\TrevalonLauncher.exe; empty when the Desktop cannot be resolved.
std::filesystem::path desktopLauncherPath(const KnownFolderLookup& lookup = shellKnownFolder);

// The running program and its folder; "Cannot resolve launcher executable"
// when the path cannot be read whole.
std::filesystem::path launcherExecutablePath();
std::filesystem::path launcherFolder();

}  // namespace lc
