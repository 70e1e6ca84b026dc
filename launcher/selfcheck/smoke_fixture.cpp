/*
 * Makes, seeds and removes a throw-away game folder. claimSmokeFixture names and creates it,
 * seedReadyCacheEntry puts a file named after its content into a folder, and removeSmokeFixture
 * deletes the tree after checking it against the temporary folder.
 */
#include "launcher/selfcheck/smoke_fixture.h"

#include <stdexcept>
#include <string>

#include "core/files.h"
#include "core/fs_error.h"
#include "core/paths_under_root.h"
#include "core/sha256.h"
#include "core/text.h"
#include "core/win_error.h"
#include "launcher/launch/runtime_package_folder.h"

namespace lc {

namespace fs = std::filesystem;

namespace {

// Tick numbers tried after a taken name before the claim gives up.
constexpr int kClaimAttempts = 1000;

}  // namespace

fs::path smokeFixturePath(const fs::path& temp, DWORD processId, std::uint64_t tick)
{
    return temp / (L"trevalon-ui-game-" + std::to_wstring(processId) + L"-" + std::to_wstring(tick));
}

fs::path claimSmokeFixture(const fs::path& temp)
{
    const DWORD processId = GetCurrentProcessId();
    std::uint64_t tick = GetTickCount64();
    // Creating the folder is itself the test for a free name, so two claims cannot both win it. If
    // tick 5000 is taken, 5001 is tried next.
    for (int attempt = 0; attempt < kClaimAttempts; ++attempt, ++tick) {
        const fs::path candidate = smokeFixturePath(temp, processId, tick);
        if (CreateDirectoryW(candidate.c_str(), nullptr)) return candidate;
        if (GetLastError() != ERROR_ALREADY_EXISTS) throwLastError("Cannot create the game fixture folder");
    }
    throw std::runtime_error("Cannot create the game fixture folder");
}

bool removeSmokeFixture(const fs::path& fixture, const fs::path& temp)
{
    if (!isPathInside(temp, fixture)) throw std::runtime_error("Unsafe game fixture cleanup");
    return removeEntryNoFollow(fixture);
}

std::string seedReadyCacheEntry(const fs::path& folder, const nlohmann::json& value, std::size_t index)
{
    const fs::path staged = folder / L"qa-fixture.tmp";
    writeJsonAtomic(staged, value);
    // Hashed from the file and not from value, since the name has to match the bytes as written.
    const std::string hash = sha256File(staged);
    const fs::path ready = folder / (utf8ToWide(hash) + L"-" + std::to_wstring(index) + L".ready");
    // Replacing lets the same value be seeded twice under one index.
    if (!MoveFileExW(staged.c_str(), ready.c_str(), MOVEFILE_REPLACE_EXISTING))
        throw FileSystemError("rename", staged, GetLastError());
    return hash;
}

}  // namespace lc
