#pragma once
// The game-folder fixture of the interface state self-check: a private
// folder under the system temporary folder, its download-cache seeding and
// the guard that removes it again.
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace lc {

// "<temp>\trevalon-ui-game-<process id>-<tick>", both numbers in decimal.
std::filesystem::path smokeFixturePath(const std::filesystem::path& temp, DWORD processId, std::uint64_t tick);

// Claims a fixture folder of this process under temp: the folder is created
// empty, and a name already taken (a second run of the same process in the
// same millisecond, or a left-over folder) moves on to the next tick number,
// so two runs at once never share a folder. Throws when none can be made.
std::filesystem::path claimSmokeFixture(const std::filesystem::path& temp);

// Removes the fixture with everything in it, but only when it lies strictly
// inside temp; a link or junction inside is removed as itself and never
// entered. Otherwise throws "Unsafe game fixture cleanup" and removes
// nothing. False when something could not be removed.
bool removeSmokeFixture(const std::filesystem::path& fixture, const std::filesystem::path& temp);

// Writes value as JSON to <folder>\qa-fixture.tmp, names the file after its
// SHA-256 as the download cache's ready entry "<sha256>-<index>.ready" and
// returns the hash. A failed rename throws FileSystemError "rename".
std::string seedReadyCacheEntry(const std::filesystem::path& folder, const nlohmann::json& value, std::size_t index);

}  // namespace lc
