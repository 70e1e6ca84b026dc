/*
 * Reads, checks and writes the JSON record of the build a game folder holds. A read probes the
 * file first, then parses it and compares schema, folder path, version and source; the first
 * mismatch gives an empty optional. The two noexcept queries wrap that read and turn an exception
 * into the cautious answer, a full verification or no known version. Building a record and storing
 * it are separate steps, and both use the canonical folder path, as the read does, so the recorded
 * path can be compared as text.
 */
#include "install/installed_state.h"

#include <windows.h>

#include <stdexcept>

#include "core/files.h"
#include "core/text.h"
#include "core/win_error.h"
#include "install/canonical_path.h"
#include "install/manifest_mirrors.h"
#include "install/release_revision.h"

namespace fs = std::filesystem;

namespace lc {
namespace {

constexpr std::size_t kMaxVersionBytes = 128;

bool isAcceptableVersion(const nlohmann::json& version)
{
    if (!version.is_string()) return false;
    const auto& text = version.get_ref<const std::string&>();
    if (text.empty() || text.size() > kMaxVersionBytes) return false;
    // Read as unsigned, so UTF-8 bytes from 128 up pass; as negative signed values they would fail
    // the test below 32.
    for (const unsigned char c : text)
        if (c < 32 || c == 127) return false;
    return true;
}

bool isSameSource(std::string_view recorded, std::string_view given)
{
    // Outside the official mirrors the text must match exactly, so a changed query string already
    // counts as another source.
    return recorded == given || (isOfficialManifestUrl(recorded) && isOfficialManifestUrl(given));
}

}  // namespace

std::optional<std::uint64_t> probeInstalledStateFile(const fs::path& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        const DWORD error = GetLastError();
        // Only these two errors mean absence. Access denied, for example, throws, so a caller
        // can't mistake an unreadable file for a missing one.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
        throwWindowsError(error, "Нет доступа к кэшу загрузки");
    }
    // The query describes a symbolic link itself, not its target, so a link is refused here
    // instead of followed.
    if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
        throw std::runtime_error("Небезопасный файл в кэше загрузки");
    }
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::optional<InstalledState> readInstalledState(const fs::path& gameFolder, std::string_view sourceUrl)
{
    if (gameFolder.empty() || sourceUrl.empty()) return std::nullopt;
    const fs::path folder = canonicalPath(gameFolder);
    const fs::path file = folder / kInstalledStateFile;
    const auto size = probeInstalledStateFile(file);
    // Tested before the parse to bound what is loaded: 16384 bytes are still read, 16385 are not.
    if (!size || *size > kMaxInstalledStateSize) return std::nullopt;
    nlohmann::json state = readJsonFile(file, nlohmann::json::object());
    if (!state.is_object()) return std::nullopt;
    if (state.value("schemaVersion", 0) != 1) return std::nullopt;
    // A state file copied along with its folder still names the old place and is refused here.
    if (state.value("path", std::string()) != wideToUtf8(folder.native())) return std::nullopt;
    const auto version = state.find("version");
    if (version == state.end() || !isAcceptableVersion(*version)) return std::nullopt;
    if (!isSameSource(state.value("source", std::string()), sourceUrl)) return std::nullopt;
    return state;
}

bool needsFullVerification(const fs::path& gameFolder, std::string_view sourceUrl) noexcept
{
    try {
        const auto state = readInstalledState(gameFolder, sourceUrl);
        return !state || state->value("fullVerificationRevision", std::string()) != kFullVerificationRevision;
    } catch (...) {
        return true;
    }
}

std::string installedVersion(const fs::path& gameFolder, std::string_view sourceUrl) noexcept
{
    try {
        const auto state = readInstalledState(gameFolder, sourceUrl);
        return state ? manifestVersion(*state) : std::string();
    } catch (...) {
        return {};
    }
}

InstalledState makeInstalledState(const fs::path& gameFolder, std::string_view sourceUrl, std::string_view version,
                                  bool fullInstall)
{
    InstalledState state = nlohmann::json::object();
    state["schemaVersion"] = 1;
    state["path"] = wideToUtf8(canonicalPath(gameFolder).native());
    // Whichever mirror or query served it, an official build is recorded
    // under one name, so a later read from any official mirror matches.
    state["source"] = isOfficialManifestUrl(sourceUrl) ? wideToUtf8(canonicalManifestUrl()) : std::string(sourceUrl);
    state["version"] = std::string(version);
    // Without a full install the key stays absent; needsFullVerification then reads an empty
    // string, which differs from the revision, and answers true.
    if (fullInstall) state["fullVerificationRevision"] = std::string(kFullVerificationRevision);
    return state;
}

void writeInstalledState(const fs::path& gameFolder, const InstalledState& state)
{
    writeJsonAtomic(canonicalPath(gameFolder) / kInstalledStateFile, state);
}

}  // namespace lc
