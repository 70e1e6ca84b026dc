#pragma once
// Where an installed launcher lives and how the launcher and its updater's
// self-update service hand a staged release over to each other. Both sides
// read and write these places, so they are named once here.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/folders.h"

namespace lc {

// The per-user uninstall key the launcher installer registers.
inline constexpr wchar_t kLauncherRegistrationKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TrevalonLauncher";

// Hand-off files in launcherUpdatesFolder.
inline constexpr wchar_t kUpdateLockName[] = L"update.lock";
inline constexpr wchar_t kReadyFileName[] = L"ready.json";
inline constexpr wchar_t kRestartRequestName[] = L"restart-request.json";

inline constexpr wchar_t kLauncherProgramName[] = L"TrevalonLauncher.exe";
inline constexpr wchar_t kUpdaterProgramName[] = L"TrevalonUpdater.exe";

// The layout's places; empty members are the real ones (the shell's known
// folders, the launcher's uninstall key). Tests give their own so that
// cases running side by side never share an install root or a key.
struct InstalledLauncherPlaces {
    KnownFolderLookup knownFolders;
    std::wstring registrationKey;

    const KnownFolderLookup& folders() const;
    std::wstring key() const;
};

// defaultInstallFolder \ "releases" \ version text; neither created nor checked.
std::filesystem::path releaseFolder(std::string_view versionText, const InstalledLauncherPlaces& places = {});

// userDataFolder \ "launcher-updates"; the per-user folder is created, this
// one is not.
std::filesystem::path launcherUpdatesFolder(const InstalledLauncherPlaces& places = {});

// True when the registration's "InstallLocation" (REG_SZ, 32-bit view, at
// most 65536 bytes) names the same file-system object as the install root.
// Every failure is false.
bool isRegisteredInstallRoot(const InstalledLauncherPlaces& places = {}) noexcept;

// The hand-off document of one staged release: "ready.json" as the service
// writes it and "restart-request.json" as the launcher echoes it back.
struct ReadyFile {
    std::string version;     // the release's version text as in its record
    std::uint32_t pid = 0;   // the service that staged it
    bool operator==(const ReadyFile&) const = default;
};
using RestartRequest = ReadyFile;

// {"pid": pid, "version": version}; documents are compared as JSON values,
// so member order and spacing never matter.
nlohmann::json restartRequestDocument(std::string_view version, std::uint32_t pid);

}  // namespace lc
