/*
 * Cuts a manifest down to the files isStartupFile accepts, stores that subset as JSON in the game
 * folder and reads it back. startupSubset serves both directions, so a catalog read from disk
 * passes the same limits and required-file checks as one made from a fresh manifest. Lookups go
 * through startFileKey, which makes ASCII letter case and slash direction irrelevant. Writing and
 * reading log their exceptions instead of passing them on, while startupSubset throws. The
 * remaining functions query a finished catalog for its version, its main module's digest or a
 * starter-bound file that does not fit.
 */
#include "install/startup_catalog.h"

#include <algorithm>
#include <map>

#include "core/files.h"
#include "core/launcher_log.h"
#include "core/text.h"
#include "install/download_cache.h"
#include "install/game_paths.h"
#include "install/manifest_mirrors.h"
#include "install/release_revision.h"
#include "install/removal_plan.h"

namespace lc {
namespace {

// Root-folder files that are start files whatever their extension.
constexpr std::array<std::string_view, 9> kRootStartFiles = {
    "gta_sa.exe", "tvlstarter.exe",    "tvlstarter_r.exe",        "trevalon_cef.exe",        "bnmp.saa",
    "icudtl.dat", "snapshot_blob.bin", "v8_context_snapshot.bin", "vk_swiftshader_icd.json",
};
// Root-folder modules that belong to optional graphics add-ons, not the game.
constexpr std::array<std::string_view, 2> kRootModuleExceptions = {"d3d9.dll", "_enbseries.asi"};

// N is deduced, so one search serves tables of different lengths.
template <std::size_t N>
bool listed(const std::array<std::string_view, N>& table, std::string_view key)
{
    return std::find(table.begin(), table.end(), key) != table.end();
}

bool endsWith(std::string_view text, std::string_view tail)
{
    // The size test comes first because the subtraction is unsigned and would wrap for a text
    // shorter than tail.
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool startsWith(std::string_view text, std::string_view head)
{
    return text.substr(0, head.size()) == head;
}

// The pointers lead into catalog.files, so the catalog must outlive the map and its file list must
// not change meanwhile. When two paths share a key, emplace keeps the first.
std::map<std::string, const ManifestFile*> filesByKey(const StartupCatalog& catalog)
{
    std::map<std::string, const ManifestFile*> byKey;
    for (const ManifestFile& file : catalog.files) byKey.emplace(startFileKey(file.path), &file);
    return byKey;
}

const ManifestFile* find(const std::map<std::string, const ManifestFile*>& byKey, std::string_view key)
{
    const auto it = byKey.find(std::string(key));
    return it == byKey.end() ? nullptr : it->second;
}

}  // namespace

std::string startFileKey(std::string_view path)
{
    std::string key(path);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '\\') c = '/';
    }
    return key;
}

// key must already be in startFileKey's spelling: the extension and folder tests are exact, so a
// root file ending in ".DLL" would miss them. Each folder rule returns its own answer, so a path
// it refuses is not offered to the rules below.
bool isStartupFile(std::string_view key)
{
    if (listed(kRequiredStartFiles, key)) return true;
    if (isProjectGamePath(key)) return true;
    constexpr std::string_view site = "trevalon_cef/sites/tvln/";
    if (startsWith(key, site)) {
        const std::string_view rest = key.substr(site.size());
        // Only files directly in this folder can pass: "app.js" does, "js/app.js" does not.
        if (rest.empty() || rest.find('/') != std::string_view::npos) return false;
        return endsWith(rest, ".js") || endsWith(rest, ".css") || rest == "index.html" || rest == "ready-v1.json";
    }
    // Has to stand before the trevalon_cef/ rule, which refuses subfolders and would turn away
    // "trevalon_cef/locales/ru.pak".
    if (startsWith(key, "trevalon_cef/locales/")) return endsWith(key, ".pak");
    constexpr std::string_view browser = "trevalon_cef/";
    if (startsWith(key, browser)) {
        const std::string_view rest = key.substr(browser.size());
        return rest.find('/') == std::string_view::npos && endsWith(key, ".pak");
    }
    if (key.find('/') != std::string_view::npos) return false;
    if (endsWith(key, ".dll") || endsWith(key, ".asi")) return !listed(kRootModuleExceptions, key);
    return listed(kRootStartFiles, key);
}

StartupCatalog startupSubset(const Manifest& manifest)
{
    StartupCatalog catalog;
    catalog.version = manifest.version;
    catalog.multiMirror = true;
    std::uint64_t total = 0;
    for (const ManifestFile& file : manifest.files) {
        if (!isStartupFile(startFileKey(file.path))) continue;
        // The quick check repairs start files without the manifest's mirror
        // fetch, so each must have a second address on the object store.
        const std::string object = file.packedSha256 + (file.compression == "gzip" ? ".gz" : ".bin");
        if (objectUrls(true, file.url, object).size() < 2)
            throw std::runtime_error("Файлы запуска должны скачиваться с раздачи TREVALON");
        // Tested before the addition below, so one file adds at most kMaxStartFileSize to total.
        if (file.size > kMaxStartFileSize || file.packedSize > kMaxStartFileSize)
            throw std::runtime_error("Недопустимый размер файла запуска " + file.path);
        total += file.size;
        // The count is tested before the push, so exactly kMaxStartFiles files are allowed and the
        // next start file throws.
        if (catalog.files.size() == kMaxStartFiles || total > kMaxStartFilesTotal)
            throw std::runtime_error("Слишком большой список файлов запуска");
        catalog.files.push_back(file);
    }
    // Built only after the last push_back, which could have moved the files the map points to.
    const auto byKey = filesByKey(catalog);
    for (std::string_view required : kRequiredStartFiles) {
        if (!find(byKey, required))
            throw std::runtime_error("В списке сборки нет файла запуска " + std::string(required));
    }
    catalog.removed = removalPlan(manifest, true);
    return catalog;
}

// The "profile" and "profileRevision" values are the ones readStartupCatalog compares against when
// its caller asks for accepted; changing them here alone would make new catalogs read as foreign.
nlohmann::json startupCatalogDocument(const StartupCatalog& catalog)
{
    nlohmann::json files = nlohmann::json::array();
    for (const ManifestFile& file : catalog.files) {
        files.push_back({{"compression", file.compression},
                         {"packedSha256", file.packedSha256},
                         {"packedSize", file.packedSize},
                         {"path", file.path},
                         {"sha256", file.sha256},
                         {"size", file.size},
                         {"url", file.url}});
    }
    nlohmann::json removed = nlohmann::json::array();
    for (const ManifestRemoval& removal : catalog.removed)
        removed.push_back({{"hashes", removal.hashes}, {"path", removal.path}});
    return {{"files", std::move(files)},     {"profile", "tvl"},   {"profileRevision", 1},
            {"removed", std::move(removed)}, {"schemaVersion", 2}, {"version", catalog.version}};
}

// A manifest that startupSubset refuses throws before the write, so the catalog already in the
// folder stays. The caller learns of a failure only from the log.
void writeStartupCatalog(const std::filesystem::path& gameFolder, const Manifest& manifest) noexcept
{
    try {
        const StartupCatalog catalog = startupSubset(manifest);
        const std::filesystem::path target = gameFolder / std::wstring(kCachedCatalogName);
        cacheFileStatus(target);
        cacheFileStatus(std::filesystem::path(target.native() + L".tmp"));
        writeJsonAtomic(target, startupCatalogDocument(catalog));
    } catch (const std::exception& error) {
        logLine(std::string("Could not cache files for startup verification: ") + error.what());
    } catch (...) {
        logLine("Could not cache files for startup verification: unknown error");
    }
}

std::optional<StartupCatalog> readStartupCatalog(const std::filesystem::path& path, std::string_view requiredVersion,
                                                 bool* accepted) noexcept
{
    if (path.empty()) return std::nullopt;
    try {
        const std::optional<std::uint64_t> size = cacheFileStatus(path);
        // The limit is tested before the file is read, so an oversized one is never loaded into
        // memory.
        if (!size || *size > kMaxStartupCatalogBytes) return std::nullopt;
        const std::string text = readFileText(path);
        Manifest manifest = parseManifestText(text);
        // An empty requiredVersion takes a catalog of whatever version.
        if (!requiredVersion.empty() && manifest.version != requiredVersion) return std::nullopt;
        bool profileAccepted = false;
        if (accepted) {
            // A profile of another type is a foreign profile, not a broken file.
            const nlohmann::json document = nlohmann::json::parse(text);
            const auto profile = document.find("profile");
            const auto revision = document.find("profileRevision");
            profileAccepted = profile != document.end() && *profile == "tvl" && revision != document.end() &&
                              revision->is_number() && *revision == 1;
        }
        // Choosing the subset again drops entries that are not start files and takes the built-in
        // removals from this program's table, not from the stored list.
        StartupCatalog catalog = startupSubset(manifest);
        // Only a catalog handed back sets the flag: callers start it false and
        // read it as belonging to the returned catalog.
        if (accepted) *accepted = profileAccepted;
        return catalog;
    } catch (const std::exception& error) {
        logLine(std::string("Startup catalog ignored: ") + error.what());
    } catch (...) {
        logLine("Startup catalog ignored: unknown error");
    }
    return std::nullopt;
}

// Returns the first name in kStarterBoundFiles that is absent or differs from the reference, or an
// empty string when nothing is wrong. A version that is older than kStarterBoundSince, or is no
// release revision, is not checked at all.
std::string missingStartFile(const StartupCatalog& catalog, const StartupCatalog* reference)
{
    if (!revisionAtLeast(catalog.version, kStarterBoundSince)) return {};
    const auto own = filesByKey(catalog);
    const auto theirs = reference ? filesByKey(*reference) : decltype(own){};
    const ManifestFile* ownStarter = find(own, "tvlstarter.exe");
    const ManifestFile* theirStarter = reference ? find(theirs, "tvlstarter.exe") : nullptr;
    // Digests are compared with the reference only when both catalogs carry the same
    // tvlstarter.exe. With different starters, or no reference, a bound file merely has to be
    // present.
    const bool sharedStarter = ownStarter && theirStarter && ownStarter->sha256 == theirStarter->sha256;
    for (std::string_view name : kStarterBoundFiles) {
        const ManifestFile* mine = find(own, name);
        if (!mine) return std::string(name);
        if (!sharedStarter) continue;
        const ManifestFile* other = find(theirs, name);
        if (!other || other->sha256 != mine->sha256 || other->size != mine->size) return std::string(name);
    }
    return {};
}

std::string mainModuleDigest(const StartupCatalog* catalog)
{
    if (!catalog) return {};
    // The map is a temporary that ends with this statement, but the pointer found leads into the
    // caller's catalog and stays valid.
    const ManifestFile* module = find(filesByKey(*catalog), "_tvmain.asi");
    return module ? module->sha256 : std::string();
}

// Empty unless the catalog was readable, carries the expected profile and names a release
// revision. The empty version argument lets a catalog of whatever version through to these tests.
std::string startupCatalogVersion(const std::filesystem::path& path)
{
    bool accepted = false;
    const std::optional<StartupCatalog> catalog = readStartupCatalog(path, {}, &accepted);
    if (catalog && accepted && isReleaseRevision(catalog->version)) return catalog->version;
    return {};
}

}  // namespace lc
