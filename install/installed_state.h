#pragma once
// ".launcher-installed.json" in the root of a game folder: which build the
// folder holds, from which manifest source, and whether its last install was
// a full one. Written only by the install transaction under the game-folder
// lock, replaced atomically, so readers without the lock see the old or the
// new file, never a mix.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lc {

inline constexpr std::wstring_view kInstalledStateFile = L".launcher-installed.json";
inline constexpr std::wstring_view kInstalledStateTemporary = L".launcher-installed.json.tmp";
inline constexpr std::string_view kFullVerificationRevision = "20261212-no-screens-recovery-v3";
inline constexpr std::uint64_t kMaxInstalledStateSize = 16384;

// The parsed object of an accepted state file.
using InstalledState = nlohmann::json;

// The state written for a folder at this source; an empty optional when there
// is none or it is not accepted (too large, another schema, another folder,
// a bad version, another source). Throws FileSystemError "canonical" for a
// folder without a canonical path, the probe's messages, and the JSON
// library's type error for a wrongly typed "schemaVersion", "path" or
// "source". The mirrors of the official manifest count as one source.
std::optional<InstalledState> readInstalledState(const std::filesystem::path& gameFolder, std::string_view sourceUrl);

// True unless an accepted state records the current full-verification
// revision; any error counts as true.
bool needsFullVerification(const std::filesystem::path& gameFolder, std::string_view sourceUrl) noexcept;

// The cleaned build version recorded for this source, or empty.
std::string installedVersion(const std::filesystem::path& gameFolder, std::string_view sourceUrl) noexcept;

// The size of the state file (or its ".tmp") at path; empty when it does not
// exist. A folder or reparse point there: "Небезопасный файл в кэше
// загрузки"; any other failed query: "Нет доступа к кэшу загрузки".
std::optional<std::uint64_t> probeInstalledStateFile(const std::filesystem::path& path);

// The record of an install of version from source into the folder; official
// sources are recorded as the first canonical manifest URL. fullInstall adds
// the full-verification revision.
InstalledState makeInstalledState(const std::filesystem::path& gameFolder, std::string_view sourceUrl,
                                  std::string_view version, bool fullInstall);

// Replaces the folder's state file through the atomic writer.
void writeInstalledState(const std::filesystem::path& gameFolder, const InstalledState& state);

}  // namespace lc
