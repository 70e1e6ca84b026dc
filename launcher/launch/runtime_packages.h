#pragma once
// The Microsoft runtime packages the game needs: before every start those
// missing on this computer or in the game folder are downloaded from
// Microsoft, accepted only when Microsoft signed them, installed elevated one
// after another and detected again after each run. A package that asks for
// a Windows restart ends the run, and nothing more is installed until
// Windows has restarted.
#include <windows.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "launcher/launch/runtime_installer_run.h"

namespace lc {

struct RuntimePackage {
    std::uint32_t kind = 0;  // the detection kind, 0 to 5
    std::wstring name;       // shown to the player
    std::wstring url;
    std::wstring arguments;  // for DirectX: those of its unpacked set-up
};

// In the order packages are detected, downloaded and installed.
const std::array<RuntimePackage, 6>& runtimePackages();

inline constexpr std::uint64_t kMaxRuntimePackageBytes = 134217728;
inline constexpr std::uint32_t kRuntimeDownloadAttempts = 3;

struct RuntimeInstallResult {
    std::uint64_t installed = 0;
    bool restartPending = false;
};

// name, zero-based position among the missing packages, their count, and
// false while downloading, true while installing. May raise to stop.
using RuntimeProgress =
    std::function<void(const std::wstring& name, std::size_t index, std::size_t count, bool installing)>;

// lc::downloadFile's shape.
using PackageDownload = std::function<void(const std::wstring& url, const std::filesystem::path& path,
                                           const std::atomic<bool>& cancel, std::uint64_t cap)>;

// Where the tests step in; each empty member is the real one.
struct RuntimePackageSeams {
    std::vector<RuntimePackage> packages;  // the built-in table
    std::filesystem::path userData;        // lc::userDataFolder()
    // detectRuntimePackage and missingVc14Libraries for this machine and
    // game folder.
    std::function<bool(std::uint32_t kind)> present;
    std::function<std::vector<std::wstring>()> missingVc14;
    PackageDownload download;  // lc::downloadFile without progress, speed limit or offset
    std::uint64_t maxPackageBytes = kMaxRuntimePackageBytes;
    std::chrono::milliseconds retryPause{500};
    InstallerSeams installer;
};

// Raises a runtime error with the player's message; errors of one package
// carry its name and a line feed in front. A set cancel ends the run quietly
// with what was installed so far.
RuntimeInstallResult installRuntimePackages(HWND ownerWindow, const std::filesystem::path& gameFolder,
                                            const std::atomic<bool>& cancel, const RuntimeProgress& progress,
                                            const RuntimePackageSeams& seams = {});

}  // namespace lc
