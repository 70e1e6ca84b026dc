#include "install/startup_check.h"

#include <stdexcept>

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

// Outcome of the catalog choice: a catalog to work with, a fetch, or the
// full verification.
enum class Choice { Use, Fetch, Full };

GameStartupCheck fullVerification()
{
    GameStartupCheck result;
    result.needsFullVerification = true;
    return result;
}

}  // namespace

GameStartupCheck prepareGameStartup(const fs::path& gameFolder, std::string_view sourceUrl,
                                    std::string_view requestedVersion, const fs::path& catalogPath,
                                    const std::atomic_bool& cancel, std::uint64_t speedLimit,
                                    const StageProgress& stage, const InstallEnvironment& environment)
{
    const fs::path folder = canonicalPath(gameFolder);
    throwIfCancelled(cancel);
    if (gameRunning(environment, folder)) throw std::runtime_error(kGameStillRunning);

    GameStartupCheck result;
    result.lock.emplace(folder);
    removeWithdrawnCache(folder);

    if (!isOfficialManifestUrl(sourceUrl) || isFolderRoot(folder) || requestedVersion.empty() ||
        installedVersion(folder, sourceUrl) != requestedVersion)
        throw std::runtime_error("Проверьте файлы в выбранной папке игры");

    // The manifest fetch reports one bare stage per progress call; bytes and
    // mirror numbers stay inside.
    const MirrorProgress fetchProgress = [&stage](std::uint64_t, std::uint32_t) {
        if (stage) stage(InstallProgress{"startup_manifest", "", 0, 0, 0, 0});
    };
    std::optional<StartupCatalog> delivered;
    bool deliveredUsable = false;
    // The manifest as published, cut to its start files; nothing when it
    // publishes another build (that build is then the answer).
    auto fetchSubset = [&](bool checkStarter) -> std::optional<StartupCatalog> {
        Manifest manifest = remoteManifest(utf8ToWide(sourceUrl), cancel, fetchProgress, requestedVersion);
        if (manifest.version != requestedVersion) {
            result.lock.reset();
            result.requiredVersion = manifest.version;
            return std::nullopt;
        }
        StartupCatalog subset = startupSubset(manifest);
        if (checkStarter) {
            const std::string missing = missingStartFile(subset, deliveredUsable ? &*delivered : nullptr);
            if (!missing.empty())
                throw std::runtime_error("Каталог обновления игры несовместим со стартером (" + missing +
                                         "). Повторите вход после обновления раздачи.");
        }
        writeStartupCatalog(folder, manifest);
        return subset;
    };

    const fs::path cachedPath = folder / kCachedCatalogName;
    std::optional<StartupCatalog> working;
    const bool testingCatalog = catalogPath.filename() != utf8ToWide(kDeliveredCatalogName);
    if (testingCatalog) {
        working = readStartupCatalog(catalogPath, requestedVersion);
        if (!working) working = readStartupCatalog(cachedPath, requestedVersion);
        if (!working) {
            working = fetchSubset(false);
            if (!working) return result;
        }
    } else {
        if (installedFromOldManifestName(folder)) return fullVerification();

        bool deliveredAccepted = false;
        delivered = readStartupCatalog(catalogPath, requestedVersion, &deliveredAccepted);
        deliveredUsable = delivered && deliveredAccepted && missingStartFile(*delivered, nullptr).empty();
        const auto legacy = readStartupCatalog(catalogPath.parent_path() / utf8ToWide(kLegacyCatalogName), "");
        bool cachedAccepted = false;
        auto cached = readStartupCatalog(cachedPath, requestedVersion, &cachedAccepted);

        const std::string local = quickDigest(folder, kMainModule);
        const std::string deliveredModule = mainModuleDigest(delivered ? &*delivered : nullptr);
        const std::string legacyModule = mainModuleDigest(legacy ? &*legacy : nullptr);
        const std::string cachedModule = mainModuleDigest(cached ? &*cached : nullptr);
        // The folder still holds the module of the build before: the quick
        // check cannot tell which other files are from that build.
        const bool previousBuildModule = !local.empty() && local == legacyModule;

        Choice choice = Choice::Use;
        bool useDelivered = false;
        if (deliveredUsable) {
            if (local == deliveredModule)
                useDelivered = true;
            else if (cached || previousBuildModule)
                choice = Choice::Full;
            else
                useDelivered = true;
        } else if (cached) {
            if (local != cachedModule || !cachedAccepted)
                choice = Choice::Full;
            else if (!missingStartFile(*cached, nullptr).empty())
                choice = Choice::Fetch;
        } else {
            choice = previousBuildModule ? Choice::Full : Choice::Fetch;
        }

        if (choice == Choice::Full) return fullVerification();
        if (choice == Choice::Fetch) {
            working = fetchSubset(true);
            if (!working) return result;
        } else {
            working = useDelivered ? std::move(delivered) : std::move(cached);
        }

        // The quick check never repairs the project's own files: any doubt
        // about them asks for the full verification.
        std::vector<ManifestFile> project;
        std::vector<ManifestFile> others;
        for (auto& file : working->files)
            (isProjectGamePath(startFileKey(file.path)) ? project : others).push_back(std::move(file));
        if (project.empty()) return fullVerification();
        const Manifest projectList = copyWithFiles(*working, std::move(project));
        if (!verifyFiles(folder, projectList, cancel, {}, environment.acceptedFile).toFetch.empty())
            return fullVerification();
        working->files = std::move(others);

        for (const auto& removal : working->removed)
            if (removalStillPresent(folder, removal)) return fullVerification();
        working->removed.clear();
    }

    installLocked(folder, *working, cancel, {}, speedLimit, stage, "", true, environment);

    throwIfCancelled(cancel);
    if (gameRunning(environment, folder)) throw std::runtime_error(kGameStillRunning);
    return result;
}

}  // namespace lc
