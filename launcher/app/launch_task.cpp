// The last task of a Play attempt: the facts of the session about to begin
// and the command line are fixed on the UI thread; the task thread checks that
// no other session runs, marks the folder, runs the start sequence and begins
// tracking the new session, which the completion then takes over.
#include <windows.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "core/com_apartment.h"
#include "core/launcher_log.h"
#include "core/text.h"
#include "install/manifest_mirrors.h"
#include "launcher/app/app.h"
#include "launcher/app/startup_crash_seam.h"
#include "launcher/launch/code_integrity_message.h"
#include "launcher/launch/start_sequence.h"
#include "launcher/launch/starter_command_line.h"
#include "launcher/launch/starter_profile.h"
#include "launcher/session/launch_marker.h"
#include "launcher/session/prelaunch_snapshot.h"

namespace lc {
namespace {

namespace fs = std::filesystem;

constexpr wchar_t kLaunchTitle[] = L"Запускаем игру";
constexpr char kComFailure[] = "Windows не смогла подготовить запуск игры";
constexpr char kOtherSession[] = "Сначала выйдите из другого сеанса GTA";

// A build name the session report may carry as declared by the player's
// folder: short names and unusual characters say nothing reliable about the
// build and are left out.
constexpr std::size_t kMinDeclaredVersion = 15;
constexpr std::size_t kMaxDeclaredVersion = 96;
constexpr std::string_view kDeclaredVersionCharacters =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_.";

// The same test the start sequence applies, so that the recorded command
// line is the one the starter gets.
OfficialManifestTest officialManifest(const StartSeams& seams)
{
    if (seams.isOfficialManifestUrl) return seams.isOfficialManifestUrl;
    return [](const std::string& url) { return isOfficialManifestUrl(url); };
}

bool declarableVersion(const std::string& version)
{
    return version.size() >= kMinDeclaredVersion && version.size() <= kMaxDeclaredVersion &&
           version.find_first_not_of(kDeclaredVersionCharacters) == std::string::npos;
}

// The project's own starter is the one that leaves the ".launch" marker for
// the folder's other tools to see while its session lasts.
bool marksLaunch(const LauncherModel& starterModel)
{
    if (starterModel.settings.value("launchProfile", std::string()) != kStarterLaunchProfile) return false;
    const std::wstring name = fs::path(starterModel.executable).filename().native();
    return CompareStringOrdinal(name.data(), static_cast<int>(name.size()), kStarterFileName.data(),
                                static_cast<int>(kStarterFileName.size()), TRUE) == CSTR_EQUAL;
}

// What the launch task works from: copies, so that the UI thread may change
// the model while the start runs.
struct LaunchJob {
    App* app = nullptr;
    LauncherModel model;
    LauncherModel starterModel;
    // Held from the preparation through the whole start; closed when the
    // body is destroyed at the end of the task thread.
    std::shared_ptr<GameFolderLock> lock;
    fs::path failedFolder;
    StartSeams startSeams;
    std::function<PreLaunchSnapshot(const fs::path&)> snapshotOf;

    std::wstring run() const;
};

std::wstring LaunchJob::run() const
{
    const ComApartment apartment(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(apartment.result())) throw std::runtime_error(kComFailure);

    PreLaunchSnapshot snapshot;
    try {
        snapshot = snapshotOf ? snapshotOf(model.gamePath) : takePreLaunchSnapshot(model.gamePath);
    } catch (const std::exception& error) {
        // Without the list of what runs, another session cannot be ruled out.
        logLine(std::string("Play: ") + error.what());
        throw std::runtime_error(kOtherSession);
    }
    if (snapshot.otherSessionRunning()) throw std::runtime_error(kOtherSession);

    // Freed on every error from here on: the marker's file is deleted and the
    // half-begun session dropped.
    auto record = std::make_unique<LaunchedSession>();
    record->session.seams.startupCrashTest = startupCrashTest();
    record->session.seams.codeIntegrityMessage = codeIntegrityLaunchMessage;
    if (marksLaunch(starterModel))
        record->marker = std::make_unique<LaunchMarker>(createLaunchMarker(model.gamePath));

    logLine("Play: preparing Windows game process");
    LaunchOptions options;
    options.recoverD3d9On12Crash = !failedFolder.empty() && failedFolder.native() == snapshot.gameFolder;
    options.requestUiStatus = true;
    options.progress = [app = app](const std::wstring& text) {
        std::lock_guard guard(app->taskMutex);
        app->taskTitle = text;
        app->taskDetail = text;
        app->progress = -1.0;
    };
    StartedProcess started = startGameProcess(model, fs::path(), &record->pinnedDxvkActive, &app->cancel,
                                              std::move(options), startSeams);
    logLine("Play: Windows created starter PID " + std::to_string(started.processId));

    StarterProcess starter{std::move(started.handle), started.processId, started.uiStatus};
    record->session.begin(std::move(starter), std::move(snapshot), GetTickCount64());

    std::lock_guard guard(app->taskMutex);
    app->launchedSession = std::move(record);
    return {};
}

}  // namespace

void App::launchSelectedGame(std::shared_ptr<GameFolderLock> lock)
{
    failedExit.reset();
    pendingEvidence = nullptr;

    const OfficialManifestTest official = officialManifest(seams_.start);
    const std::string& installedVersion = installRecord.version;
    const auto selected = static_cast<std::size_t>(static_cast<std::uint32_t>(model.selectedServer));
    if (starterProfileApplies(model, official) && declarableVersion(installedVersion) &&
        selected < model.servers.size()) {
        // A failed-session report of this launch carries these facts.
        pendingEvidence = {{"declaredGameVersion", installedVersion}, {"serverId", model.servers[selected].id}};
    }

    LauncherModel starterModel = applyStarterProfile(model, official);
    launchCommandLine = buildGameCommandLine(starterModel);

    if (isolated) {
        // Nothing starts in isolated mode; an open settings transaction ends.
        pendingModel.reset();
        return;
    }

    // A marker still held means the previous session never reported its
    // end; this launch makes a fresh one.
    if (launchMarker) {
        launchMarker->release();
        launchMarker.reset();
    }
    auto job = std::make_shared<LaunchJob>(
        LaunchJob{this, model, std::move(starterModel), std::move(lock), failedSessionFolder, seams_.start,
                  seams_.preLaunchSnapshot});
    startTask(kLaunchTitle, [job = std::move(job)]() { return job->run(); }, true);
}

}  // namespace lc
