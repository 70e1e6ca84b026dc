#pragma once
// Start-up catalogs: small manifests listing only the files without which the
// game cannot start. The quick check before a launch verifies and repairs
// just these. Two catalogs ship in the launcher's assets ("game-startup.json"
// for the build it was released with, "legacy-game-startup.json" for the one
// before); the engine caches its own in the game folder after an official
// install. A broken or foreign catalog is never an error: it reads as absent.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "install/manifest.h"

namespace lc {

// A catalog is a manifest holding only start files, multiMirror set.
using StartupCatalog = Manifest;

inline constexpr std::string_view kDeliveredCatalogName = "game-startup.json";
inline constexpr std::string_view kLegacyCatalogName = "legacy-game-startup.json";
inline constexpr std::wstring_view kCachedCatalogName = L".launcher-startup.json";

inline constexpr std::size_t kMaxStartFiles = 1024;
inline constexpr std::uint64_t kMaxStartFileSize = 268435456;     // 256 MiB
inline constexpr std::uint64_t kMaxStartFilesTotal = 536870912;   // 512 MiB
inline constexpr std::uint64_t kMaxStartupCatalogBytes = 524288;  // 512 KiB

// Every start-up subset must hold these, in this order of checking.
inline constexpr std::array<std::string_view, 19> kRequiredStartFiles = {
    "gta_sa.exe",
    "tvlstarter.exe",
    "tvlstarter_r.exe",
    "_tvmain.asi",
    "bnmp.dll",
    "vorbisfile.dll",
    "trevalon_cef.exe",
    "libcef.dll",
    "chrome_elf.dll",
    "minhook.x86.dll",
    "icudtl.dat",
    "trevalon_cef/resources.pak",
    "trevalon_cef/sites/tvln/index.html",
    "models/assets/gamemod/accessories/diver_balloon.dff",
    "models/assets/gamemod/accessories/acs_backgropu.dff",
    "models/assets/gamemod/accessories/acs_legknife.dff",
    "data/brenova_resources.dat",
    "data/peds_info.ide",
    "data/veh_info.ide",
};

// Files the starter is built against: from this build on a catalog must list
// them, and list them identically to a reference catalog with the same starter.
inline constexpr std::string_view kStarterBoundSince = "20261208-011454-vorn-direct-entry";
inline constexpr std::array<std::string_view, 10> kStarterBoundFiles = {
    "gta_sa.exe",
    "tvlstarter_r.exe",
    "bnmp.dll",
    "_tvmain.asi",
    "trevaloninterface.asi",
    "trevalonpneuma.asi",
    "trevalonrender.asi",
    "trevalon_cef.exe",
    "fastman92limitadjuster.asi",
    "trevalonstandalone.asi",
};

// The path with ASCII capitals lower-cased and '\' turned into '/'.
std::string startFileKey(std::string_view path);

bool isStartupFile(std::string_view key);

// The start files of a manifest with the start-up removal plan, or a refusal:
// a start file off the project's object store, one too large, too many or too
// many bytes in all, or a required start file missing.
StartupCatalog startupSubset(const Manifest& manifest);

// The catalog document (members in key order when dumped).
nlohmann::json startupCatalogDocument(const StartupCatalog& catalog);

// Writes the subset of manifest as ".launcher-startup.json" in the game
// folder. Failures are logged only: the caller's install has succeeded.
void writeStartupCatalog(const std::filesystem::path& gameFolder, const Manifest& manifest) noexcept;

// The catalog at path when it exists, is small, parses, is for the required
// version (any when empty) and passes the subset rules again. accepted, when
// given, is written only when a catalog is returned: true when it carries the
// project's profile.
std::optional<StartupCatalog> readStartupCatalog(const std::filesystem::path& path, std::string_view requiredVersion,
                                                 bool* accepted = nullptr) noexcept;

// The first starter-bound file the catalog lacks, or (sharing the starter
// with reference) lists differently; empty when none or for older builds.
std::string missingStartFile(const StartupCatalog& catalog, const StartupCatalog* reference);

// The digest the catalog lists for "_tvmain.asi"; empty without one.
std::string mainModuleDigest(const StartupCatalog* catalog);

// The version of an accepted catalog file when it is a release revision.
std::string startupCatalogVersion(const std::filesystem::path& path);

}  // namespace lc
