#include "updater/self_update.h"

#include <windows.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "core/file_version.h"
#include "core/files.h"
#include "core/folders.h"
#include "core/fs_error.h"
#include "core/launcher_log.h"
#include "core/launcher_version.h"
#include "core/release_folder.h"
#include "core/text.h"
#include "core/unique_handle.h"
#include "launcher/launch/file_identity.h"
#include "launcher/launch/updater_process.h"
#include "launcher/session/game_process.h"
#include "updater/installer_download.h"
#include "updater/launcher_processes.h"
#include "updater/published_release.h"
#include "updater/release_installer.h"

namespace fs = std::filesystem;

namespace lc {
namespace {

constexpr wchar_t kInstallerArguments[] = L"/S /TREVALON-AUTO";

// Everything one run needs to know about the installation it updates.
struct Installation {
    InstalledLauncherPlaces places;
    fs::path root;
    fs::path launcher;       // root \ TrevalonLauncher.exe
    std::uint64_t version;   // the launcher's file version when the run began
};

// The run goes ahead only for the registered installation of this build,
// started from this build's release folder; nothing is touched otherwise.
std::optional<Installation> eligibleInstallation(const SelfUpdateSeams& seams)
{
    if (!isRegisteredInstallRoot(seams.places)) return std::nullopt;
    const fs::path own = seams.ownFolder.empty() ? launcherFolder() : seams.ownFolder;
    if (!sameFileObjectOrFalse(own, currentReleaseFolder(seams.places.folders()))) return std::nullopt;
    Installation installation{seams.places, defaultInstallFolder(seams.places.folders()), {}, 0};
    installation.launcher = installation.root / kLauncherProgramName;
    installation.version = fileVersion(installation.launcher);
    if (installation.version == 0 ||
        installation.version != parseLauncherVersion(wideToUtf8(std::wstring(kLauncherVersion))))
        return std::nullopt;
    return installation;
}

fs::path preparedHandoffFolder(const InstalledLauncherPlaces& places)
{
    const fs::path folder = launcherUpdatesFolder(places);
    createDirectories(folder);
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        throw std::runtime_error("Invalid launcher update directory");
    return folder;
}

// Removes the hand-off files on every way out once the lock is held; it is
// declared after the lock, so the files go before the lock is released.
class HandoffCleanup {
public:
    explicit HandoffCleanup(fs::path folder) : folder_(std::move(folder)) {}
    ~HandoffCleanup() { removeSelfUpdateFiles(folder_); }
    HandoffCleanup(const HandoffCleanup&) = delete;
    HandoffCleanup& operator=(const HandoffCleanup&) = delete;

private:
    fs::path folder_;
};

// Polls until nothing of the installation and no game runs; false when the
// limit passed first.
bool waitUntilReady(const SelfUpdateSeams& seams)
{
    const std::uint64_t start = GetTickCount64();
    while (!readyToInstallLauncher(seams.places)) {
        if (GetTickCount64() - start >= seams.stagedWaitLimitMs) return false;
        Sleep(seams.pollMs);
    }
    return true;
}

// Runs the checked installer (its handle is held by the caller) and confirms
// that both the root's launcher and the new release folder's carry the
// release's version afterwards.
void runInstaller(const fs::path& installer, const fs::path& handoff, const Release& latest,
                  const Installation& installation, std::uint32_t waitLimitMs)
{
    const StartedProcess process = startUpdaterProcess(installer, kInstallerArguments, handoff);
    const DWORD waited = WaitForSingleObject(process.handle.get(), waitLimitMs);
    if (waited == WAIT_TIMEOUT) {
        // A hung installer must not hold the lock and stop every later run.
        throw std::runtime_error("Launcher installer did not finish within " + std::to_string(waitLimitMs / 1000) +
                                 " s");
    }
    DWORD code = 0;
    const bool codeRead = waited == WAIT_OBJECT_0 && GetExitCodeProcess(process.handle.get(), &code);
    const bool installed =
        codeRead && code == 0 && latest.version != 0 && fileVersion(installation.launcher) == latest.version &&
        fileVersion(releaseFolder(latest.versionText, installation.places) / kLauncherProgramName) == latest.version;
    if (!installed)
        throw std::runtime_error("Launcher installer did not complete (code " + std::to_string(codeRead ? code : 0) +
                                 ")");
}

// The launcher restarts only when the player asked for this very release;
// no request means the player closed the launcher without asking.
void restartWhenRequested(const fs::path& handoff, const nlohmann::json& ready, const Installation& installation)
{
    const fs::path requestPath = handoff / kRestartRequestName;
    if (GetFileAttributesW(requestPath.c_str()) == INVALID_FILE_ATTRIBUTES &&
        isMissingPathError(GetLastError()))
        return;
    const nlohmann::json request = nlohmann::json::parse(readFileText(requestPath), nullptr, true, false);
    if (request != ready) return;
    try {
        startUpdaterProcess(installation.launcher, L"", installation.root);
    } catch (const std::exception& error) {
        logLine(std::string("Updated launcher restart: ") + error.what());
    }
}

int serviceRun(const SelfUpdateSeams& seams)
{
    const std::optional<Installation> installation = eligibleInstallation(seams);
    if (!installation) return 0;
    const fs::path handoff = preparedHandoffFolder(seams.places);
    const UniqueHandle lock(CreateFileW((handoff / kUpdateLockName).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!lock) return 0;
    checkPlainFileHandle(lock.get());
    const HandoffCleanup cleanup(handoff);
    DeleteFileW((handoff / kRestartRequestName).c_str());

    const auto published = [&] { return seams.publishedRelease ? seams.publishedRelease() : publishedRelease(); };
    const Release release = published();
    if (release.version <= installation->version) return 0;
    fs::path installer = downloadReleaseInstaller(handoff, release, seams.releaseHosts);
    const nlohmann::json ready = restartRequestDocument(release.versionText, GetCurrentProcessId());
    writeJsonAtomic(handoff / kReadyFileName, ready);

    if (!waitUntilReady(seams)) return 0;
    const Release latest = published();
    if (latest.version <= installation->version || !isRegisteredInstallRoot(seams.places)) return 0;
    if (latest.version != release.version || latest.sha256 != release.sha256)
        installer = downloadReleaseInstaller(handoff, latest, seams.releaseHosts);
    {
        // Held until the installer has ended: the checked bytes are the ones that run.
        const UniqueHandle checked = verifyReleaseInstaller(installer, latest);
        if (!readyToInstallLauncher(seams.places) || fileVersion(installation->launcher) != installation->version)
            return 0;
        runInstaller(installer, handoff, latest, *installation, seams.installerWaitLimitMs);
    }
    DeleteFileW(installer.c_str());
    logLine("Launcher updated to " + latest.versionText);
    restartWhenRequested(handoff, ready, *installation);
    return 0;
}

}  // namespace

bool readyToInstallLauncher(const InstalledLauncherPlaces& places)
{
    if (launcherProcessRunning(defaultInstallFolder(places.folders()), desktopLauncherPath(places.folders())))
        return false;
    const GameProcessList games = listGameProcesses();
    return games.ok && games.processes.empty();
}

void removeSelfUpdateFiles(const fs::path& folder) noexcept
{
    DeleteFileW((folder / kReadyFileName).c_str());
    DeleteFileW((folder / kRestartRequestName).c_str());
}

int runLauncherSelfUpdate(const SelfUpdateSeams& seams)
{
    try {
        return serviceRun(seams);
    } catch (const std::exception& error) {
        logLine(std::string("Launcher update: ") + error.what());
        return 1;
    }
}

}  // namespace lc
