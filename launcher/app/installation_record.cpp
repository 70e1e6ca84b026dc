// What is installed in the selected game folder and the one number that
// drives the main button: 0 install, 1 verify, 2 update, 3 play. Reads only
// files of the game folder; the record is always recomputed as a whole.
#include <windows.h>

#include <algorithm>

#include "core/unique_resource.h"
#include "install/installed_state.h"
#include "install/manifest_mirrors.h"
#include "install/release_revision.h"
#include "launcher/app/app.h"
#include "launcher/launch/starter_profile.h"

namespace fs = std::filesystem;

namespace lc {
namespace {

std::string stringSetting(const nlohmann::json& settings, const char* key)
{
    const auto found = settings.find(key);
    return found != settings.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A regular file seen as itself: a symbolic link or a junction in its place
// could point the launcher at a file outside the game folder.
bool plainFile(const fs::path& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
    WIN32_FIND_DATAW data{};
    const UniqueFind search(FindFirstFileW(path.c_str(), &data));
    if (!search) return false;
    return data.dwReserved0 != IO_REPARSE_TAG_SYMLINK && data.dwReserved0 != IO_REPARSE_TAG_MOUNT_POINT;
}

bool sameFolderIgnoringCase(const fs::path& a, const fs::path& b)
{
    const std::wstring left = a.lexically_normal().wstring();
    const std::wstring right = b.lexically_normal().wstring();
    return CompareStringOrdinal(left.c_str(), static_cast<int>(left.size()), right.c_str(),
                                static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

std::string App::manifestSource() const
{
    const std::string path = stringSetting(model.settings, "manifestPath");
    return path.empty() ? stringSetting(model.settings, "gameManifestUrl") : path;
}

std::string App::newestKnownVersion(const std::string& source) const
{
    if (!isOfficialManifestUrl(source)) return {};
    std::string newest = packagedVersionFloor;
    if (installRecord.gamePath.wstring() == model.gamePath && installRecord.source == source &&
        isReleaseRevision(installRecord.version))
        newest = std::max(newest, installRecord.version);
    if (acceptedRelease && acceptedRelease->source == source && isReleaseRevision(acceptedRelease->version))
        newest = std::max(newest, acceptedRelease->version);
    return newest;
}

bool App::gameInstalled() const
{
    if (model.gamePath.empty()) return false;
    if (!starterProfileApplies(model, isOfficialManifestUrl) && !plainFile(model.executable)) return false;
    return plainFile(fs::path(model.gamePath) / L"gta_sa.exe");
}

void App::recomputeInstallation()
{
    const std::string source = manifestSource();
    const fs::path folder = model.gamePath;
    if (requiredCheckFolder != folder || requiredCheckSource != source) {
        requiredCheckStarted = false;
        nextRequiredCheckMs = 0;
        requiredCheckFolder = folder;
        requiredCheckSource = source;
    }
    installRecord = {folder, source, installedVersion(folder, source)};
    verificationRequired = !isolated && starterProfileApplies(model, isOfficialManifestUrl) &&
                           isOfficialManifestUrl(source) && needsFullVerification(folder, source);
}

int App::installState() const
{
    const std::string source = manifestSource();
    const bool matches = installRecord.gamePath.wstring() == model.gamePath && installRecord.source == source &&
                         !installRecord.version.empty();
    if (!matches) return gameInstalled() ? kVerify : kInstall;
    if (verificationRequired) return kVerify;
    if (isOfficialManifestUrl(source)) {
        if (!revisionAtLeast(installRecord.version, newestKnownVersion(source))) return kUpdate;
    } else if (acceptedRelease && acceptedRelease->source == source &&
               acceptedRelease->version != installRecord.version) {
        return kUpdate;
    }
    // The starter profile prepares the folder itself at start, so a matching
    // receipt is enough.
    if (starterProfileApplies(model, isOfficialManifestUrl)) return kPlay;
    return gameInstalled() ? kPlay : kInstall;
}

PlayRepair App::selectionRepair(bool quickPlay) const
{
    PlayRepair repair;
    repair.folder = model.gamePath;
    repair.source = manifestSource();
    const auto index = static_cast<std::size_t>(static_cast<std::uint32_t>(model.selectedServer));
    if (index < model.servers.size()) repair.serverId = model.servers[index].id;
    repair.version = newestKnownVersion(repair.source);
    repair.quickPlay = quickPlay;
    return repair;
}

void App::setGameFolder(std::wstring folder)
{
    const bool changed = !sameFolderIgnoringCase(model.gamePath, folder);
    if (changed) model.gamePath = std::move(folder);
    if (stringSetting(model.settings, "launchProfile") == kStarterLaunchProfile) {
        const fs::path candidate = fs::path(model.gamePath) / kStarterFileName;
        model.executable = plainFile(candidate) ? candidate.wstring() : std::wstring();
    }
    recomputeInstallation();
    saveSettings();
    if (changed) {
        gameRunning = false;
        nextGamePollMs = 0;
        nextReleasePollMs = 0;
        // A newly chosen folder that holds a game is checked at once; its
        // refusals reach the caller after the folder was stored and saved.
        if (gameInstalled()) installFiles(std::nullopt, false);
    }
}

}  // namespace lc
