#include "install/startup_check.h"

#include <stdexcept>
#include <variant>

#include "core/files.h"
#include "core/paths_under_root.h"
#include "core/sha256.h"
#include "core/text.h"
#include "install/canonical_path.h"
#include "install/download_cache.h"
#include "install/game_paths.h"
#include "install/installed_state.h"
#include "install/manifest_mirrors.h"
#include "install/startup_catalog.h"
#include "install/withdrawn_cache.h"

namespace fs = std::filesystem;

namespace lc {
namespace {

constexpr char kGameStillRunning[] = "Закройте игру и её браузер CEF перед проверкой файлов запуска.";
constexpr std::string_view kMainModule = "_tvmain.asi";
// Start files beyond this size are not hashed by the quick check.
constexpr std::uint64_t kMaxQuickHashSize = 268435456;

bool gameRunning(const InstallEnvironment& environment, const fs::path& folder)
{
    return !environment.isGameRunning || environment.isGameRunning(folder);
}

void throwIfCancelled(const std::atomic_bool& cancel)
{
    if (cancel.load()) throw std::runtime_error("Cancelled");
}

// A state recorded from a manifest under its old name predates the current
// verification rules: such a folder is checked in full once.
bool installedFromOldManifestName(const fs::path& folder)
{
    const nlohmann::json state = readJsonFile(folder / kInstalledStateFile, nlohmann::json::object());
    if (!state.is_object()) return false;
    const auto found = state.find("source");
    if (found == state.end() || !found->is_string()) return false;
    std::string_view source = found->get_ref<const std::string&>();
    source = source.substr(0, source.find('?'));
    return source.ends_with("/manifest.json");
}

// The digest of a local start file, empty when it is absent or too large to
// hash before every start.
std::string quickDigest(const fs::path& folder, std::string_view relative)
{
    const fs::path path = safePathUnder(folder, relative);
    const auto size = cacheFileStatus(path);
    if (!size || *size > kMaxQuickHashSize) return {};
    return sha256File(path);
}

// True when a file that the catalog says must be gone is still there with
// one of its listed digests.
bool removalStillPresent(const fs::path& folder, const ManifestRemoval& removal)
{
    const fs::path path = safePathUnder(folder, removal.path);
    const auto size = cacheFileStatus(path);
    if (!size || *size > kMaxQuickHashSize) return false;
    const std::string digest = sha256File(path);
    for (const auto& hash : removal.hashes)
        if (hash == digest) return true;
    return false;
}

Manifest copyWithFiles(const Manifest& from, std::vector<ManifestFile> files)
{
    Manifest copy;
    copy.files = std::move(files);
    copy.version = from.version;
    copy.multiMirror = from.multiMirror;
    return copy;
}

GameStartupCheck fullVerification()
{
    GameStartupCheck result;
    result.needsFullVerification = true;
    return result;
}

GameStartupCheck installFirst(std::string version)
{
    GameStartupCheck result;
    result.requiredVersion = std::move(version);
    return result;
}

// What every step of one check reads.
struct Check {
    const fs::path& folder;
    std::string_view sourceUrl;
    std::string_view requestedVersion;
    const std::atomic_bool& cancel;
    const StageProgress& stage;
    const InstallEnvironment& environment;
};

// Either the start files to install, or an outcome that ends the check
// without a start (the lock is then released on the way out).
using CatalogStep = std::variant<StartupCatalog, GameStartupCheck>;

// The manifest as published, cut to its start files and cached in the
// folder; when it publishes another build, that build must be installed
// first. checkStarter: the subset must hold the starter-bound files (and
// hold them as starterReference does, when it shares the starter).
CatalogStep fetchStartupCatalog(const Check& c, bool checkStarter, const StartupCatalog* starterReference)
{
    // The manifest fetch reports one bare stage per progress call; bytes and
    // mirror numbers stay inside.
    const MirrorProgress progress = [&c](std::uint64_t, std::uint32_t) {
        if (c.stage) c.stage(InstallProgress{"startup_manifest", "", 0, 0, 0, 0});
    };
    Manifest manifest = remoteManifest(utf8ToWide(c.sourceUrl), c.cancel, progress, c.requestedVersion);
    if (manifest.version != c.requestedVersion) return installFirst(std::move(manifest.version));
    StartupCatalog subset = startupSubset(manifest);
    if (checkStarter) {
        const std::string missing = missingStartFile(subset, starterReference);
        if (!missing.empty())
            throw std::runtime_error("Каталог обновления игры несовместим со стартером (" + missing +
                                     "). Повторите вход после обновления раздачи.");
    }
    writeStartupCatalog(c.folder, manifest);
    return subset;
}

// A catalog given for testing is worked with as it stands, its project
// files and removals included.
CatalogStep testingCatalogStep(const Check& c, const fs::path& catalogPath)
{
    if (auto given = readStartupCatalog(catalogPath, c.requestedVersion)) return std::move(*given);
    if (auto cached = readStartupCatalog(c.folder / kCachedCatalogName, c.requestedVersion)) return std::move(*cached);
    return fetchStartupCatalog(c, false, nullptr);
}

// The quick check never repairs the project's own files and never removes
// files: any doubt about them asks for the full verification (nothing
// returned). Otherwise the catalog's other start files, with no removals,
// for the start-up install to repair.
std::optional<StartupCatalog> repairableStartFiles(const Check& c, StartupCatalog catalog)
{
    std::vector<ManifestFile> project;
    std::vector<ManifestFile> others;
    for (auto& file : catalog.files)
        (isProjectGamePath(startFileKey(file.path)) ? project : others).push_back(std::move(file));
    if (project.empty()) return std::nullopt;
    const Manifest projectList = copyWithFiles(catalog, std::move(project));
    if (!verifyFiles(c.folder, projectList, c.cancel, {}, c.environment.acceptedFile).toFetch.empty())
        return std::nullopt;
    catalog.files = std::move(others);

    for (const auto& removal : catalog.removed)
        if (removalStillPresent(c.folder, removal)) return std::nullopt;
    catalog.removed.clear();
    return catalog;
}

// The delivered catalog, the legacy one beside it and the folder's cached
// one, weighed against the local game module.
CatalogStep deliveredCatalogStep(const Check& c, const fs::path& catalogPath)
{
    if (installedFromOldManifestName(c.folder)) return fullVerification();

    bool deliveredAccepted = false;
    std::optional<StartupCatalog> delivered = readStartupCatalog(catalogPath, c.requestedVersion, &deliveredAccepted);
    const auto legacy = readStartupCatalog(catalogPath.parent_path() / utf8ToWide(kLegacyCatalogName), "");
    bool cachedAccepted = false;
    std::optional<StartupCatalog> cached =
        readStartupCatalog(c.folder / kCachedCatalogName, c.requestedVersion, &cachedAccepted);

    StartupCatalogFacts facts;
    facts.deliveredUsable = delivered && deliveredAccepted && missingStartFile(*delivered, nullptr).empty();
    facts.cachedPresent = cached.has_value();
    facts.cachedAccepted = cachedAccepted;
    facts.cachedComplete = cached && missingStartFile(*cached, nullptr).empty();
    facts.localModule = quickDigest(c.folder, kMainModule);
    facts.deliveredModule = mainModuleDigest(delivered ? &*delivered : nullptr);
    facts.legacyModule = mainModuleDigest(legacy ? &*legacy : nullptr);
    facts.cachedModule = mainModuleDigest(cached ? &*cached : nullptr);

    StartupCatalog working;
    switch (chooseStartupCatalog(facts)) {
        case StartupCatalogChoice::FullVerification:
            return fullVerification();
        case StartupCatalogChoice::Fetch: {
            CatalogStep fetched = fetchStartupCatalog(c, true, facts.deliveredUsable ? &*delivered : nullptr);
            if (std::holds_alternative<GameStartupCheck>(fetched)) return fetched;
            working = std::move(std::get<StartupCatalog>(fetched));
            break;
        }
        case StartupCatalogChoice::Delivered:
            working = std::move(*delivered);
            break;
        case StartupCatalogChoice::Cached:
            working = std::move(*cached);
            break;
    }
    std::optional<StartupCatalog> repairable = repairableStartFiles(c, std::move(working));
    if (!repairable) return fullVerification();
    return std::move(*repairable);
}

}  // namespace

StartupCatalogChoice chooseStartupCatalog(const StartupCatalogFacts& f)
{
    using enum StartupCatalogChoice;
    // The folder still holds the module of the build before: the quick
    // check cannot tell which other files are from that build.
    const bool previousBuildModule = !f.localModule.empty() && f.localModule == f.legacyModule;
    if (f.deliveredUsable) {
        if (f.localModule == f.deliveredModule) return Delivered;
        return f.cachedPresent || previousBuildModule ? FullVerification : Delivered;
    }
    if (f.cachedPresent) {
        if (f.localModule != f.cachedModule || !f.cachedAccepted) return FullVerification;
        return f.cachedComplete ? Cached : Fetch;
    }
    return previousBuildModule ? FullVerification : Fetch;
}

GameStartupCheck prepareGameStartup(const fs::path& gameFolder, std::string_view sourceUrl,
                                    std::string_view requestedVersion, const fs::path& catalogPath,
                                    const std::atomic_bool& cancel, std::uint64_t speedLimit,
                                    const StageProgress& stage, const InstallEnvironment& environment)
{
    const fs::path folder = canonicalPath(gameFolder);
    throwIfCancelled(cancel);
    if (gameRunning(environment, folder)) throw std::runtime_error(kGameStillRunning);

    // Released on every way out but the start, where it passes to the launch.
    GameFolderLock lock(folder);
    removeWithdrawnCache(folder);

    if (!isOfficialManifestUrl(sourceUrl) || isFolderRoot(folder) || requestedVersion.empty() ||
        installedVersion(folder, sourceUrl) != requestedVersion)
        throw std::runtime_error("Проверьте файлы в выбранной папке игры");

    const Check check{folder, sourceUrl, requestedVersion, cancel, stage, environment};
    const bool testingCatalog = catalogPath.filename() != utf8ToWide(kDeliveredCatalogName);
    CatalogStep step =
        testingCatalog ? testingCatalogStep(check, catalogPath) : deliveredCatalogStep(check, catalogPath);
    if (auto* ended = std::get_if<GameStartupCheck>(&step)) return std::move(*ended);
    StartupCatalog& working = std::get<StartupCatalog>(step);

    installLocked(folder, working, cancel,
                  {.speedLimit = speedLimit, .stage = stage, .startupMode = true, .environment = environment});

    throwIfCancelled(cancel);
    if (gameRunning(environment, folder)) throw std::runtime_error(kGameStillRunning);
    GameStartupCheck result;
    result.lock = std::move(lock);
    return result;
}

}  // namespace lc
