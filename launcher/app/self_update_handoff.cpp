/*
 * Two independent polls drive this side of the hand-off. pollUpdateOffer reads the offer file at
 * most once a second and keeps the result in updateReady; pollBackgroundUpdater starts the updater
 * at most once in five minutes and keeps its process in updaterProcess. An offer passes through
 * readOffer's checks every time it is read, and requestLauncherRestart reads it afresh before
 * writing the answer. Both polls do nothing in an isolated launcher.
 */
#include "launcher/app/self_update_handoff.h"

#include <windows.h>

#include <array>
#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/file_version.h"
#include "core/files.h"
#include "core/folders.h"
#include "core/launcher_log.h"
#include "core/launcher_version.h"
#include "core/release_folder.h"
#include "core/text.h"
#include "core/unique_handle.h"
#include "launcher/app/app.h"
#include "launcher/launch/file_identity.h"
#include "launcher/launch/updater_process.h"

namespace fs = std::filesystem;

namespace lc {
namespace {

constexpr std::uintmax_t kLargestReadyFile = 512;
// Counted in wchar_t units, not bytes; large enough that a long install path does not make the
// image query fail.
constexpr DWORD kImagePathUnits = 32768;
constexpr std::uint64_t kOfferReadPeriodMs = 1000;
constexpr std::uint64_t kUpdaterStartPeriodMs = 300000;

std::uint64_t ownVersion()
{
    return parseLauncherVersion(wideToUtf8(std::wstring(kLauncherVersion)));
}

// The offer's process is the live updater of this build's release folder;
// a leftover file of an ended service names a dead or foreign process.
bool isLiveReleaseUpdater(DWORD processId, const InstalledLauncherPlaces& places)
{
    // SYNCHRONIZE is needed for the wait, the query right for the image name. The open handle also
    // keeps Windows from giving the id to another process between the two checks.
    const UniqueHandle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    // A zero wait only asks for the state: WAIT_TIMEOUT means still running, while an ended
    // process or a failed wait counts as no live updater.
    if (!process || WaitForSingleObject(process.get(), 0) != WAIT_TIMEOUT) return false;
    std::vector<wchar_t> image(kImagePathUnits, L'\0');
    // Goes in as the buffer's capacity and comes back as the path's length without the terminator.
    DWORD length = kImagePathUnits;
    if (!QueryFullProcessImageNameW(process.get(), 0, image.data(), &length)) return false;
    return sameFileObjectOrFalse(fs::path(std::wstring(image.data(), length)),
                                 currentReleaseFolder(places.folders()) / kUpdaterProgramName);
}

// The cheap checks come first and the process is opened last. Malformed JSON or a missing member
// throws from here, which readUpdateReady turns into no offer.
std::optional<ReadyFile> readOffer(const InstalledLauncherPlaces& places)
{
    const fs::path path = launcherUpdatesFolder(places) / kReadyFileName;
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    if (error || size > kLargestReadyFile) return std::nullopt;
    const nlohmann::json document = nlohmann::json::parse(readFileText(path), nullptr, true, false);
    ReadyFile offer;
    offer.version = document.at("version").get<std::string>();
    // An equal version is refused too, so an offer for the release already running disappears.
    if (parseLauncherVersion(offer.version) <= ownVersion()) return std::nullopt;
    const nlohmann::json& pid = document.at("pid");
    if (!pid.is_number()) return std::nullopt;
    offer.pid = pid.get<std::uint32_t>();
    if (!isLiveReleaseUpdater(offer.pid, places)) return std::nullopt;
    return offer;
}

// The running program counts as installed when it is, in this order, the
// release folder's launcher, the install root's or the desktop copy, and
// the install root is registered.
bool runsInstalledLauncher(const fs::path& running, const InstalledLauncherPlaces& places)
{
    const std::array<fs::path, 3> copies = {currentReleaseFolder(places.folders()) / kLauncherProgramName,
                                            defaultInstallFolder(places.folders()) / kLauncherProgramName,
                                            desktopLauncherPath(places.folders())};
    for (const fs::path& copy : copies) {
        // Only the desktop path can be empty, the other two end in a program name. The first match
        // settles the answer by the registration alone.
        if (!copy.empty() && sameFileObjectOrFalse(running, copy)) return isRegisteredInstallRoot(places);
    }
    return false;
}

}  // namespace

std::optional<ReadyFile> readUpdateReady(const InstalledLauncherPlaces& places) noexcept
{
    try {
        return readOffer(places);
    } catch (...) {
        // Catching everything keeps an exception from ending the process through noexcept; a file
        // that vanishes or is unreadable is simply read again at the next poll.
        return std::nullopt;
    }
}

bool requestLauncherRestart(const ReadyFile& offer, const InstalledLauncherPlaces& places)
{
    // The caller's offer may be out of date by now: a replaced file, or an updater that has ended
    // since, makes the request fail.
    const std::optional<ReadyFile> current = readUpdateReady(places);
    if (!current || *current != offer) return false;
    writeJsonAtomic(launcherUpdatesFolder(places) / kRestartRequestName,
                    restartRequestDocument(offer.version, offer.pid));
    return true;
}

StartedProcess startBackgroundUpdate(const InstalledLauncherPlaces& places, const fs::path& running)
{
    if (!runsInstalledLauncher(running.empty() ? launcherExecutablePath() : running, places)) return {};
    const fs::path updater = currentReleaseFolder(places.folders()) / kUpdaterProgramName;
    if (fileVersion(updater) != ownVersion()) return {};
    return startUpdaterProcess(updater, L"--launcher-self-update");
}

InstalledLauncherPlaces App::launcherPlaces() const
{
    return {seams_.knownFolders, seams_.launcherRegistrationKey};
}

void App::pollUpdateOffer(std::uint64_t now)
{
    if (isolated || now < nextReadyReadMs) return;
    nextReadyReadMs = now + kOfferReadPeriodMs;
    std::optional<ReadyFile> offer = readUpdateReady(launcherPlaces());
    // Two empty optionals are equal as well, so a redraw happens only when an offer appears,
    // changes or goes away.
    if (offer == updateReady) return;
    updateReady = std::move(offer);
    invalidate();
}

void App::pollBackgroundUpdater(std::uint64_t now)
{
    if (isolated || now < nextUpdaterStartMs) return;
    // While the started service still runs the due time stays, so a new one
    // starts at the first tick after it has ended.
    if (updaterProcess && WaitForSingleObject(updaterProcess.handle.get(), 0) == WAIT_TIMEOUT) return;
    // Set before the attempt, so a refused or failed start waits as long as a successful one:
    // tried at 10000, it is due again at 310000.
    nextUpdaterStartMs = now + kUpdaterStartPeriodMs;
    try {
        updaterProcess = startBackgroundUpdate(launcherPlaces(), seams_.runningProgram);
    } catch (const std::exception& error) {
        // A throw skips the assignment above, so the ended service's handle is dropped here.
        updaterProcess = {};
        logLine(error.what());
    }
}

}  // namespace lc
