/*
 * Turns a manifest address into an ordered list of mirrors and takes the manifest, or just its
 * version, from the first one that gives a usable answer. remoteManifest and remoteReleaseVersion
 * run the same kind of loop: manifestMirrors supplies the addresses, fetchMirrorManifest or
 * probeMirrorVersion tries one, and a failure or an outdated build is noted in lastError before
 * the next is tried. fetchMirrorManifest also sets the manifest's multiMirror flag, which
 * objectUrls takes as its permission to offer other stores for an object. The tables hold only
 * endpoint and path; url adds the host at each call.
 */
#include "install/manifest_mirrors.h"

#include <stdexcept>

#include "builddata/manifest_endpoints.h"
#include "builddata/mirror_host.h"
#include "core/launcher_log.h"
#include "core/manifest_fetch.h"
#include "core/text.h"
#include "install/release_revision.h"

namespace lc {
namespace {

constexpr std::uint64_t kManifestCap = 33554432;  // 32 MiB
constexpr std::uint64_t kProbeBytes = 1024;
constexpr std::string_view kHttps = "https://";
// The digits are only checked as characters and never converted to a number, so a long run of them
// cannot overflow anything.
constexpr std::size_t kMaxRevisionQueryDigits = 64;

constexpr std::string_view kPrimaryManifest = "/tv/game/tvl-manifest.json";
constexpr std::string_view kPrimaryManifestOld = "/tv/game/manifest.json";
constexpr std::string_view kPrimaryObjects = "/tv/game/objects/";
constexpr std::string_view kWebManifest = "/downloads/game/tvl-manifest.json";
constexpr std::string_view kWebManifestOld = "/downloads/game/manifest.json";
constexpr std::string_view kWebObjects = "/downloads/game/objects/";
constexpr std::string_view kWebFastObjects = "/downloads/game-fast/objects/";
constexpr std::string_view kMirrorManifestOld = "/development/trevalon/game/manifest.json";
constexpr std::string_view kMirrorManifest = "/development/trevalon/game/tvl-manifest.json";
constexpr std::string_view kMirrorObjects = "/development/trevalon/game/objects/";

constexpr const char* kStaleMirror = "Зеркало ещё не получило актуальную версию игры";
constexpr const char* kNoManifest = "Список файлов игры недоступен";

// Which endpoint a row belongs to: the primary mirror, the web site, or
// mirror n (1 to 8).
enum class Endpoint { Primary, WebSite, Mirror };
struct EndpointPath {
    Endpoint endpoint;
    int mirror;  // 1 to 8 for Endpoint::Mirror
    std::string_view path;
};

// Row positions matter: canonicalUrl picks rows 0 and 2 by index, so new rows belong after them. A
// row is one host with one path, and mirrors 4 to 8 are listed with a single path each, so the
// other file name does not count as official there.
constexpr EndpointPath kOfficialManifests[] = {
    {Endpoint::Primary, 0, kPrimaryManifest},  {Endpoint::Primary, 0, kPrimaryManifestOld},
    {Endpoint::WebSite, 0, kWebManifest},      {Endpoint::WebSite, 0, kWebManifestOld},
    {Endpoint::Mirror, 1, kMirrorManifestOld}, {Endpoint::Mirror, 1, kMirrorManifest},
    {Endpoint::Mirror, 2, kMirrorManifestOld}, {Endpoint::Mirror, 2, kMirrorManifest},
    {Endpoint::Mirror, 3, kMirrorManifestOld}, {Endpoint::Mirror, 3, kMirrorManifest},
    {Endpoint::Mirror, 4, kMirrorManifestOld}, {Endpoint::Mirror, 5, kMirrorManifest},
    {Endpoint::Mirror, 6, kMirrorManifest},    {Endpoint::Mirror, 7, kMirrorManifestOld},
    {Endpoint::Mirror, 8, kMirrorManifestOld},
};

// Row 0 must stay the primary store, because objectUrls takes its primary base from that index.
constexpr EndpointPath kObjectStores[] = {
    {Endpoint::Primary, 0, kPrimaryObjects}, {Endpoint::WebSite, 0, kWebObjects},
    {Endpoint::WebSite, 0, kWebFastObjects}, {Endpoint::Mirror, 1, kMirrorObjects},
    {Endpoint::Mirror, 2, kMirrorObjects},   {Endpoint::Mirror, 3, kMirrorObjects},
    {Endpoint::Mirror, 4, kMirrorObjects},   {Endpoint::Mirror, 5, kMirrorObjects},
    {Endpoint::Mirror, 7, kMirrorObjects},   {Endpoint::Mirror, 8, kMirrorObjects},
};

// The stores tried after the first address, in this order.
constexpr EndpointPath kAlternativeStores[] = {
    {Endpoint::WebSite, 0, kWebObjects},   {Endpoint::Primary, 0, kPrimaryObjects},
    {Endpoint::Mirror, 1, kMirrorObjects}, {Endpoint::Mirror, 2, kMirrorObjects},
    {Endpoint::Mirror, 3, kMirrorObjects}, {Endpoint::Mirror, 5, kMirrorObjects},
};

// The mirror number counts from 1 and the host list from 0, so mirror 8 reads entry 7. Only the
// chosen branch is evaluated, so the 0 in the primary and web site rows never becomes index -1.
std::string url(const EndpointPath& row)
{
    const ManifestEndpoints& hosts = manifestEndpoints.get();
    const std::string& host = row.endpoint == Endpoint::Primary   ? mirrorHost.get()
                              : row.endpoint == Endpoint::WebSite ? hosts.webSite
                                                                  : hosts.mirrors.at(row.mirror - 1);
    return std::string(kHttps) + host + std::string(row.path);
}

// 1 gives the primary mirror's row; any other value gives the web site's row.
std::string canonicalUrl(int which)
{
    return url(kOfficialManifests[which == 1 ? 0 : 2]);
}

// Empty text passes, which is why isOfficialManifestUrl tests for empty digits itself.
bool isDecimal(std::string_view text)
{
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Accepts 64 lower-case hex digits followed by ".gz" (67 characters) or ".bin" (68). The length
// test guarantees that the first 64 characters are everything before the suffix.
bool isObjectName(std::string_view name)
{
    const bool packed = name.size() == 67 && name.ends_with(".gz");
    const bool plain = name.size() == 68 && name.ends_with(".bin");
    if (!packed && !plain) return false;
    for (const char c : name.substr(0, 64))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The path alone decides, since neither web site path is used by another endpoint's store.
bool isWebSiteStore(std::string_view path)
{
    return path == kWebObjects || path == kWebFastObjects;
}

// The build a mirror serves is current when it is at least the required
// revision; a requirement that is no revision at all asks nothing.
bool isCurrentBuild(std::string_view version, std::string_view required)
{
    return !isReleaseRevision(required) || revisionAtLeast(version, required);
}

// "https://host[:port]/": everything a mirror's files must begin with.
std::string originOf(const std::string& mirror)
{
    // The search starts after the 8 characters of the scheme, so it finds the slash that ends the
    // host. The closing slash in the result matters: without it, host "h" would also match files
    // on "h.other". Callers must have checked the scheme first.
    const std::size_t slash = mirror.find('/', kHttps.size());
    return (slash == std::string::npos ? mirror : mirror.substr(0, slash)) + "/";
}

// Judges the list as a whole: one entry that is no object, has no text address or points elsewhere
// fails it. An empty array passes.
bool bundleListOnOrigin(const nlohmann::json& list, const std::string& origin)
{
    if (!list.is_array()) return false;
    for (const auto& entry : list) {
        if (!entry.is_object()) return false;
        const auto found = entry.find("url");
        if (found == entry.end() || !found->is_string()) return false;
        if (!found->get_ref<const std::string&>().starts_with(origin)) return false;
    }
    return true;
}

void requireHttps(const std::wstring& mirror)
{
    if (!mirror.starts_with(L"https://")) throw std::runtime_error("Список файлов игры должен передаваться по HTTPS");
}

}  // namespace

bool isOfficialManifestUrl(std::string_view candidate)
{
    // Only "?r=" is recognised, and everything after it must be digits: "?r=42" is cut off before
    // the comparison, while "?r=42&x=1" is refused. Any other query stays in the candidate and so
    // matches no row.
    const std::size_t query = candidate.find("?r=");
    if (query != std::string_view::npos) {
        const std::string_view digits = candidate.substr(query + 3);
        if (digits.empty() || digits.size() > kMaxRevisionQueryDigits || !isDecimal(digits)) return false;
        candidate = candidate.substr(0, query);
    }
    for (const auto& row : kOfficialManifests)
        if (candidate == url(row)) return true;
    return false;
}

std::wstring canonicalManifestUrl()
{
    return utf8ToWide(canonicalUrl(1));
}

std::vector<std::wstring> manifestMirrors(const std::wstring& manifestUrl)
{
    // An official address is replaced, not extended: mirror 3's address, with or without its
    // revision query, gives the primary and web site addresses.
    if (isOfficialManifestUrl(wideToUtf8(manifestUrl))) {
        return {utf8ToWide(canonicalUrl(1)), utf8ToWide(canonicalUrl(2))};
    }
    return {manifestUrl};
}

std::vector<std::wstring> objectUrls(bool multiMirror, const std::string& fileUrl, const std::string& name)
{
    std::vector<std::wstring> urls{utf8ToWide(fileUrl)};
    if (!multiMirror || !isObjectName(name)) return urls;
    const EndpointPath* own = nullptr;
    std::string ownBase;
    for (const auto& row : kObjectStores) {
        std::string base = url(row);
        // The three tests together prove that the address is exactly base plus name. The length
        // test excludes anything in between, such as a subfolder.
        if (fileUrl.size() == base.size() + name.size() && fileUrl.starts_with(base) && fileUrl.ends_with(name)) {
            own = &row;
            ownBase = std::move(base);
            break;
        }
    }
    if (!own) return urls;
    // Objects on the web site come first from the primary mirror, which is
    // built to carry the download traffic.
    const std::string primaryBase = url(kObjectStores[0]);
    const bool fromWebSite = isWebSiteStore(own->path);
    // The web site address is replaced rather than kept behind the primary one. With distinct
    // hosts, a file from kWebFastObjects ends up with six addresses: primary, kWebObjects, then
    // mirrors 1, 2, 3 and 5.
    if (fromWebSite) urls.front() = utf8ToWide(primaryBase + name);
    for (const auto& row : kAlternativeStores) {
        const std::string base = url(row);
        // Leaves out the store the file came from and, for web site files, the primary store that
        // already stands first, so no store is tried twice.
        if (base == ownBase || (fromWebSite && base == primaryBase)) continue;
        urls.push_back(utf8ToWide(base + name));
    }
    return urls;
}

Manifest fetchMirrorManifest(const std::wstring& mirror, const std::atomic<bool>& cancel, const ByteProgress& progress,
                             bool failFast)
{
    requireHttps(mirror);
    AttemptProgress forward;
    // Drops the second argument, which ByteProgress does not take. Without a progress callback,
    // forward stays empty too.
    if (progress) forward = [&progress](std::uint64_t bytes, std::uint32_t) { progress(bytes); };
    const std::string text = fetchManifestText(mirror, kManifestCap, cancel, forward, failFast);
    Manifest manifest;
    try {
        manifest = parseManifestText(text);
    } catch (...) {
        // The player cannot act on the parser's detail; the mirror served a
        // broken document, and the next mirror may serve a good one.
        throw std::runtime_error("Сервер вернул неполный или некорректный список файлов игры");
    }
    const std::string origin = originOf(wideToUtf8(mirror));
    // A single file on another origin rejects the whole manifest, unlike a foreign bundle list,
    // because files have no fallback.
    for (const auto& file : manifest.files) {
        if (!file.url.starts_with(origin)) throw std::runtime_error("Адрес файла не принадлежит серверу сборки");
    }
    // Bundles from another server are never used; the files they would have
    // carried are then fetched one by one from this mirror.
    for (nlohmann::json* list : {&manifest.bundles, &manifest.bundlesExtended}) {
        if (!bundleListOnOrigin(*list, origin)) *list = nlohmann::json::array();
    }
    // Two mirrors come back only for an official address, so a manifest from any other source
    // never gets alternative object stores.
    manifest.multiMirror = manifestMirrors(mirror).size() >= 2;
    return manifest;
}

Manifest remoteManifest(const std::wstring& manifestUrl, const std::atomic<bool>& cancel,
                        const MirrorProgress& progress, std::string_view required)
{
    std::string lastError = kNoManifest;
    const bool official = isOfficialManifestUrl(wideToUtf8(manifestUrl));
    const std::vector<std::wstring> mirrors = manifestMirrors(manifestUrl);
    for (std::uint32_t i = 1; i <= mirrors.size(); ++i) {
        // Thrown outside the try block, so it leaves the function instead of being stored as this
        // mirror's error.
        if (cancel.load()) throw std::runtime_error("Cancelled");
        const std::wstring& mirror = mirrors[i - 1];
        ByteProgress bytes;
        if (progress) {
            progress(0, i);
            bytes = [&progress, i](std::uint64_t received) {
                // A zero count is held back because (0, n) already means that mirror n is
                // starting.
                if (received != 0) progress(received, i);
            };
        }
        try {
            // failFast is true for each mirror but the last: with two mirrors, the first gets true
            // and the second false. A lone mirror gets false.
            Manifest manifest = fetchMirrorManifest(mirror, cancel, bytes, i < mirrors.size());
            if (!official || isCurrentBuild(manifest.version, required)) return manifest;
            lastError = kStaleMirror;
        } catch (const std::exception& e) {
            lastError = e.what();
        }
        // A cancelled fetch is reported as such, never as a mirror failure.
        if (cancel.load()) throw std::runtime_error("Cancelled");
        if (official) logLine("Game manifest " + wideToUtf8(mirror) + ": " + lastError);
    }
    if (official)
        throw std::runtime_error("Список файлов недоступен на зеркалах TREVALON. Последняя ошибка: " + lastError);
    throw std::runtime_error(lastError);
}

std::string probeMirrorVersion(const std::wstring& mirror)
{
    requireHttps(mirror);
    const std::string head = probeUrl(mirror, kProbeBytes);
    // Parsing with exceptions turned off gives a discarded value for a cut-off document instead of
    // throwing, so the steps below still get their turn.
    std::string version = manifestVersion(nlohmann::json::parse(head, nullptr, false));
    if (!version.empty()) return version;
    // The version usually precedes the long file list: close the document
    // just before it and read the version from what came first.
    const std::size_t files = head.find("\"files\"");
    if (files != std::string::npos) {
        // For example, {"a":1,"files":[{"b is cut before the key and closed as {"a":1,"files":[]}.
        // The comma already in place keeps the result valid JSON.
        version = manifestVersion(nlohmann::json::parse(head.substr(0, files) + "\"files\":[]}", nullptr, false));
        if (!version.empty()) return version;
    }
    // Last resort when the first KiB gives no version, for instance because it follows the file
    // list. An error here reaches remoteReleaseVersion, which moves on to the next mirror.
    return parseManifestText(httpGetText(mirror, kManifestCap)).version;
}

std::string remoteReleaseVersion(const std::wstring& manifestUrl, std::string_view required)
{
    std::string lastError = kNoManifest;
    const bool official = isOfficialManifestUrl(wideToUtf8(manifestUrl));
    for (const auto& mirror : manifestMirrors(manifestUrl)) {
        try {
            std::string version = probeMirrorVersion(mirror);
            if (!official || isCurrentBuild(version, required)) return version;
            lastError = kStaleMirror;
        } catch (const std::exception& e) {
            lastError = e.what();
        }
    }
    // Only the last failure is reported: if the first mirror was outdated and the second
    // unreachable, the message is the second one's.
    throw std::runtime_error(lastError);
}

}  // namespace lc
