#pragma once
// The in-game interface variant ("new" or "old"): three live game files
// replaced by the chosen profile's copies as one small transaction with
// backups, a journal and rollback, and the verification's question whether a
// live file belongs to a cleanly applied profile.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "install/manifest.h"
#include "launcher/config/launcher_model.h"
#include "launcher/launch/game_file_guards.h"
#include "launcher/launch/tweak_files.h"

namespace lc {

struct InterfaceFile {
    const char* livePath;        // relative to the game folder, '/' separators
    const wchar_t* profileName;  // name inside a profile folder
};
inline constexpr std::array<InterfaceFile, 3> kInterfaceFiles{{
    {"models/interface/playerHud.txd", L"playerHud.txd"},
    {"models/interface/emblems.txd", L"emblems.txd"},
    {"trevalon/local-interface-enabled.txt", L"enabled.txt"},
}};
inline constexpr size_t kInterfaceMarkerFile = 2;
inline constexpr uint64_t kMaxInterfaceFileSize = 134217728;
inline constexpr uint64_t kMaxInterfaceJsonSize = 16384;

extern const PathCheckMessages kInterfacePathMessages;

// "new" when absent; raises "Выберите старый или новый интерфейс" for
// anything but the two texts.
std::string interfaceModeSetting(const nlohmann::json& settings);
// The content of "enabled.txt" of a mode: "0\n" old, "1\n" new.
std::string interfaceMarkerText(std::string_view mode);

void checkInterfacePath(const std::filesystem::path& path, bool allowMissing);
// A catalog entry's digest after checking its form (size 1 to 128 MiB).
std::string interfaceEntrySha256(const nlohmann::json& entry);
// A journal entry's digest: the recorded size of a live file, which may be
// empty (0) and is not bound by the catalog's limit.
std::string interfaceBackupEntrySha256(const nlohmann::json& entry);
void checkInterfaceFile(const std::filesystem::path& path, const nlohmann::json& entry);
nlohmann::json readInterfaceJson(const std::filesystem::path& path);
void installInterfaceFile(const std::filesystem::path& source, const std::filesystem::path& target,
                          const TweakSeams& seams = {});

std::filesystem::path interfaceOverridesFolder(const std::filesystem::path& gameFolder);
std::filesystem::path interfaceProfileSource(const std::filesystem::path& gameFolder, std::string_view mode,
                                             size_t file);

// 0 nothing had to change, 1 switched, 2 deferred (a game runs from the folder).
int applyInterfaceProfile(const LauncherModel& model, const TweakSeams& seams = {});
// Completes the undo of a pending switch, if there is one.
void rollbackInterfaceProfile(const std::filesystem::path& gameFolder, const TweakSeams& seams = {});

// An interrupted switch whose three live files now each hold their manifest
// entry (a verification found them so, or an install put them back) can no
// longer be undone and needs no undo: its journal goes, and the state with
// it, which leaves the folder as installed. Without this a switch with one
// damaged backup would fail its rollback at every later call. True when a
// journal was cleared; a failed removal raises FileSystemError "remove".
bool settleInterfaceSwitch(const std::filesystem::path& gameFolder, const Manifest& manifest);

// Whether a live file belongs to a cleanly applied profile although its
// digest differs from the manifest's. Only reads; safe on several threads.
bool interfaceProfileApplied(const std::filesystem::path& gameFolder, const ManifestFile& file) noexcept;

}  // namespace lc
