/*
 * Gets a release installer into a local folder and returns its path once it has passed
 * verification. The cached file's size decides whether to reuse, resume or start over, and a
 * download is verified again afterwards. If the release's own host fails, the same steps run for
 * the other hosts. The cached name does not contain the host, so bytes left by one host can be
 * continued from the next.
 */
#include "updater/installer_download.h"

#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <system_error>

#include "core/downloads.h"
#include "core/text.h"
#include "updater/published_release.h"
#include "updater/release_installer.h"

namespace fs = std::filesystem;

namespace lc {
namespace {

constexpr std::size_t kDigestDigitsInName = 12;

// Where a download of the cached file starts: 0 for no file, a larger one or
// a complete one that no longer matches; its size for a partial one; no
// value when a complete one still matches and needs no download.
std::optional<std::uint64_t> resumeOffset(const fs::path& path, const Release& release)
{
    // For a release of 1000 bytes, a cached 400 gives 400, 1200 gives 0, and 1000 gives no value
    // if it verifies and 0 if it does not.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
    // Refused before the size is read, so neither a folder nor a link is used as the cache file.
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
        throw std::runtime_error("Invalid cached launcher installer");
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    if (error || size > release.size) return 0;
    if (size < release.size) return size;
    try {
        verifyReleaseInstaller(path, release);
        return std::nullopt;
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace

// Version 1.4.2 with a digest starting 0123456789abcdef gives Setup-1.4.2-0123456789ab.exe, so
// builds that share a version but differ in those digits do not share a cache file.
fs::path cachedInstallerPath(const fs::path& folder, const Release& release)
{
    return folder / (L"Setup-" + utf8ToWide(release.versionText) + L"-" +
                     utf8ToWide(release.sha256.substr(0, kDigestDigitsInName)) + L".exe");
}

fs::path downloadReleaseInstallerFrom(const fs::path& folder, const Release& release)
{
    const fs::path path = cachedInstallerPath(folder, release);
    const std::optional<std::uint64_t> offset = resumeOffset(path, release);
    // resumeOffset has just verified this file, so it is returned without a download.
    if (!offset) return path;
    // No separator is added between host and version, so the host text has to end with its own
    // slash.
    const std::wstring url = release.host + utf8ToWide(release.versionText) + L"/TrevalonLauncherSetup.exe";
    static const std::atomic<bool> neverCancelled{false};
    downloadFile(url, path, neverCancelled, {}, release.size, 0, *offset);
    // Needed after a resume too, as the earlier part was not checked on its own.
    verifyReleaseInstaller(path, release);
    return path;
}

fs::path downloadReleaseInstaller(const fs::path& folder, const Release& release,
                                  const std::vector<std::wstring>& hosts)
{
    try {
        return downloadReleaseInstallerFrom(folder, release);
    } catch (const std::exception&) {
        // Another host may serve the same signed bytes.
    }
    std::vector<std::wstring> others = hosts;
    if (others.empty()) {
        const auto builtIn = releaseHostUrls();
        others.assign(builtIn.begin(), builtIn.end());
    }
    for (const std::wstring& host : others) {
        if (host == release.host) continue;
        // Only the host changes; size and digest stay those of the release passed in, so another
        // host cannot alter what is accepted.
        Release fromHost = release;
        fromHost.host = host;
        try {
            return downloadReleaseInstallerFrom(folder, fromHost);
        } catch (const std::exception&) {
        }
    }
    throw std::runtime_error("Could not download a verified launcher installer from the update mirrors");
}

}  // namespace lc
