/*
 * Puts the chosen vegetation variant in use by moving the empty marker file out of its folder into
 * the other one. All conditions are checked before that single move, so a call that stops early
 * has changed nothing.
 */
#include "launcher/launch/foliage_variant.h"

#include <windows.h>

#include <array>
#include <stdexcept>

#include "core/fs_error.h"
#include "core/win_error.h"
#include "launcher/launch/game_file_guards.h"
#include "launcher/launch/starter_profile.h"

namespace lc {
namespace {

namespace fs = std::filesystem;

// Models that differ between the variants; a variant without any of them
// (or with a stub of one) was not installed completely.
constexpr std::array<const wchar_t*, 3> kVariantModels{L"ls_pinetree_174.dff", L"ls3_tree_57.dff",
                                                       L"LODls3_tree_57.dff"};
constexpr uint64_t kMinModelSize = 100;
constexpr const wchar_t* kMarker = L".ignored";

// Only a missing path means "no"; another error, such as denied access, raises instead of passing
// for a variant that is not installed.
bool isDirectory(const fs::path& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
        throwFileSystemError("status", path);
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool isCompleteVariant(const fs::path& variant)
{
    checkGraphicsPath(variant, true);
    if (!isDirectory(variant)) return false;
    for (const wchar_t* model : kVariantModels) {
        const fs::path file = variant / model;
        // The existence test comes first, so the size is asked only of a regular file. A model of
        // 99 bytes fails the variant, one of 100 passes.
        if (!isRegularGameFile(file) || fileStatus(file).size < kMinModelSize) return false;
    }
    return true;
}

bool isEmptyMarker(const fs::path& marker)
{
    return isRegularGameFile(marker) && fileStatus(marker).size == 0;
}

}  // namespace

void applyFoliageSwitch(const LauncherModel& model, const TweakSeams& seams)
{
    if (model.settings.value("launchProfile", std::string()) != kStarterLaunchProfile) return;
    if (!model.settings.contains("disableFoliage")) return;
    // An empty folder would be taken as the current directory.
    if (model.gamePath.empty()) return;

    const bool disable = model.settings.value("disableFoliage", false);
    const fs::path vegetation = fs::path(model.gamePath) / L"models" / L"assets" / L"vegetation";
    // With disableFoliage true, no_foliage is selected and the marker has to end up in foliage;
    // with false it is the other way round.
    const fs::path selected = vegetation / (disable ? L"no_foliage" : L"foliage");
    const fs::path other = vegetation / (disable ? L"foliage" : L"no_foliage");
    if (!isCompleteVariant(selected) || !isCompleteVariant(other)) return;

    const fs::path selectedMarker = selected / kMarker;
    const fs::path otherMarker = other / kMarker;
    // No marker in the selected folder means that this variant is already in use, so a repeated
    // call ends here.
    if (!isEmptyMarker(selectedMarker) || seams.gameRunsIn(model.gamePath)) return;
    // A marker with content is not ours: leave both folders as they are.
    if (isRegularGameFile(otherMarker) && !isEmptyMarker(otherMarker)) return;
    if (!seams.replace(selectedMarker, otherMarker))
        throwLastError("Не удалось переключить детализацию растительности");
}

}  // namespace lc
