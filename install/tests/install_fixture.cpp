/*
 * Publishes synthetic game builds on a folder of the local nginx mirror and reads game folders
 * back as maps from relative path to SHA-256, so a test can compare what an install left with what
 * the build holds. OfficialMirror points the built-in endpoints and the project path table at its
 * own folder for as long as it lives, while PlainMirror holds just a folder. A test publishes a
 * build, gets a manifest from it, installs from sourceUrl and then asks differencesFrom or
 * filesToFetch about the result.
 */
#include "install/tests/install_fixture.h"

#include <algorithm>
#include <set>

#include "core/sha256.h"
#include "core/text.h"
#include "install/startup_catalog.h"

namespace fs = std::filesystem;

namespace lc::testing {
namespace {

constexpr char kPrimaryObjects[] = "primary/tv/game/objects/";
constexpr char kPrimaryManifest[] = "primary/tv/game/tvl-manifest.json";

std::string hostsBase(const MirrorFolder& mirror)
{
    return "localhost:" + requireEnv("LC_TEST_HTTPS_PORT") + "/" + mirror.name() + "/";
}

ManifestEndpoints endpointsUnder(const MirrorFolder& mirror)
{
    const std::string base = hostsBase(mirror);
    ManifestEndpoints endpoints;
    endpoints.webSite = base + "web";
    for (std::size_t i = 0; i < endpoints.mirrors.size(); ++i)
        endpoints.mirrors[i] = base + "mirror" + std::to_string(i + 1);
    return endpoints;
}

// The table the tests install: the synthetic project files and one that no
// build ships any more.
std::vector<std::string> projectTable()
{
    std::vector<std::string> table = syntheticProjectPaths();
    table.push_back(kRetiredProjectPath);
    // The retired path was appended last but belongs before the trevalon_cef entry, and the table
    // must be sorted.
    std::sort(table.begin(), table.end());
    return table;
}

bool isServiceEntry(const fs::path& relative)
{
    // Looks at the first component alone, so a .launcher- name deeper in the tree still counts as
    // a game file. The path must not be empty, which holds for entries found below the folder.
    const std::wstring first = relative.begin()->native();
    return first.starts_with(L".launcher-");
}

}  // namespace

const std::vector<std::string>& syntheticProjectPaths()
{
    static const std::vector<std::string> paths = {
        "models/project/alpha.txd",
        "models/project/beta.dff",
        "trevalon_cef/sites/tvln/project.js",
    };
    return paths;
}

SyntheticRecipe gameRecipe(std::size_t generatedFiles, std::size_t largeFiles)
{
    SyntheticRecipe recipe;
    // The set drops paths that occur in more than one list and hands them over in sorted order.
    std::set<std::string> fixed;
    for (std::string_view path : kRequiredStartFiles) fixed.emplace(path);
    for (std::string_view path : kStarterBoundFiles) fixed.emplace(path);
    for (const auto& path : syntheticProjectPaths()) fixed.emplace(path);
    fixed.emplace("trevalon_cef/locales/ru.pak");
    fixed.emplace("readme.txt");  // not a start file
    recipe.fixedPaths.assign(fixed.begin(), fixed.end());
    recipe.generatedFiles = generatedFiles;
    recipe.largeFiles = largeFiles;
    return recipe;
}

std::string buildVersion(int generation)
{
    // Generation 1 puts 11 after the fixed prefix and generation 2 puts 12. The number keeps two
    // digits from 0 to 89, so within that range later generations also sort later as text.
    return "20261215-12" + std::to_string(10 + generation) + "00-tvl-synthetic";
}

// mirror_ is declared first because the three overrides are built from its name. Destruction runs
// the other way round, so the overrides end before the folder does.
OfficialMirror::OfficialMirror()
    : mirror_("official"),
      primary_(mirrorHost, hostsBase(mirror_) + "primary"),
      endpoints_(manifestEndpoints, endpointsUnder(mirror_)),
      projectPaths_(projectGamePaths, projectTable())
{
}

std::string OfficialMirror::publish(const SyntheticBuild& build) const
{
    return publishBuild(mirror_, kPrimaryObjects, kPrimaryManifest, build);
}

std::string OfficialMirror::sourceUrl() const
{
    return wideToUtf8(mirror_.httpsUrl(kPrimaryManifest));
}

std::size_t OfficialMirror::requests(std::string_view needle) const
{
    std::size_t count = 0;
    for (const auto& access : mirrorAccesses("/" + mirror_.name() + "/", 0))
        if (access.request.find(needle) != std::string::npos) ++count;
    return count;
}

std::string PlainMirror::publish(const SyntheticBuild& build) const
{
    return publishBuild(folder, "objects/", "manifest.json", build);
}

std::string PlainMirror::sourceUrl() const
{
    return wideToUtf8(folder.httpsUrl("manifest.json"));
}

FolderDigests folderDigests(const fs::path& folder)
{
    FolderDigests digests;
    // A missing folder gives the same empty map as an empty one; the iterator would throw on it.
    if (!fs::exists(folder)) return digests;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path relative = it->path().lexically_relative(folder);
        if (isServiceEntry(relative)) {
            // Saves walking the subtree. Its files would be skipped anyway, since they share the
            // same first component.
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        // Directories leave no entry, so a test that cares about an empty folder must check for it
        // separately.
        if (!it->is_regular_file()) continue;
        digests[wideToUtf8(relative.generic_wstring())] = sha256File(it->path());
    }
    return digests;
}

FolderDigests buildDigests(const SyntheticBuild& build)
{
    FolderDigests digests;
    for (const auto& file : build.files) digests[file.path] = sha256Bytes(file.content);
    return digests;
}

std::vector<std::string> differencesFrom(const fs::path& folder, const SyntheticBuild& build)
{
    const FolderDigests present = folderDigests(folder);
    std::vector<std::string> differences;
    // Compares just the paths the build names as files or removals. A removal counts as still
    // present whatever its content is.
    for (const auto& file : build.files) {
        const auto found = present.find(file.path);
        if (found == present.end())
            differences.push_back("missing " + file.path);
        else if (found->second != sha256Bytes(file.content))
            differences.push_back("differs " + file.path);
    }
    for (const auto& removal : build.removed)
        if (present.contains(removal.path)) differences.push_back("not removed " + removal.path);
    return differences;
}

InstallEnvironment freeEnvironment()
{
    InstallEnvironment environment;
    // Must be set: an install whose environment lacks this answer treats the game as running and
    // refuses.
    environment.isGameRunning = [](const fs::path&) { return false; };
    return environment;
}

void installFrom(const fs::path& game, const Manifest& manifest, const std::string& source, std::uint64_t speedLimit)
{
    std::atomic_bool cancel{false};
    install(
        game, manifest, cancel,
        {.speedLimit = speedLimit, .source = source, .sweepWithdrawnCache = true, .environment = freeEnvironment()});
}

std::size_t filesToFetch(const fs::path& folder, const Manifest& manifest)
{
    std::atomic_bool cancel{false};
    return verifyFiles(folder, manifest, cancel, {}).toFetch.size();
}

}  // namespace lc::testing
