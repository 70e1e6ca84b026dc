/*
 * Builds the list of files to remove by merging the manifest's removals with a built-in table that
 * is grouped by name. Manifest entries come first, then the built-in ones whose name the manifest
 * does not ship. Manifest paths are matched against the table through a lower-case key with
 * forward slashes, so a different spelling does not hide a match.
 */
#include "install/removal_plan.h"

#include <algorithm>
#include <string>

#include "builddata/withdrawn_files.h"
#include "install/game_paths.h"

namespace lc {
namespace {

// ASCII letters lower-cased, '\' as '/': the spelling the table's names use.
std::string removalKey(std::string_view path)
{
    std::string key(path);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '\\') c = '/';
    }
    return key;
}

bool isBuiltinName(const std::vector<ManifestRemoval>& builtin, const std::string& key)
{
    return std::any_of(builtin.begin(), builtin.end(), [&](const ManifestRemoval& r) { return r.path == key; });
}

}  // namespace

std::vector<ManifestRemoval> groupWithdrawnFiles()
{
    std::vector<ManifestRemoval> groups;
    for (const auto& row : withdrawnFiles.get()) {
        auto group =
            std::find_if(groups.begin(), groups.end(), [&](const ManifestRemoval& r) { return r.path == row.name; });
        // insert returns an iterator to the new group, so the push below stays valid even when the
        // vector has moved its elements.
        if (group == groups.end()) group = groups.insert(groups.end(), ManifestRemoval{row.name, {}});
        group->hashes.push_back(row.sha256);
    }
    return groups;
}

const std::vector<ManifestRemoval>& builtinRemovals()
{
    static const std::vector<ManifestRemoval> removals = groupWithdrawnFiles();
    return removals;
}

std::vector<ManifestRemoval> removalPlan(const Manifest& manifest, bool startupMode)
{
    const auto& builtin = builtinRemovals();
    std::vector<ManifestRemoval> plan;
    for (const auto& removal : manifest.removed) {
        const std::string key = removalKey(removal.path);
        if (startupMode && !isProjectGamePath(key)) continue;
        // Skipped even when the loop below then drops the built-in entry: a name that the manifest
        // both removes and ships, and that the table lists, ends up with no removal.
        if (isBuiltinName(builtin, key)) continue;
        plan.push_back(removal);
    }
    for (const auto& removal : builtin) {
        const bool shipped = std::any_of(manifest.files.begin(), manifest.files.end(),
                                         [&](const ManifestFile& f) { return removalKey(f.path) == removal.path; });
        if (!shipped) plan.push_back(removal);
    }
    return plan;
}

}  // namespace lc
