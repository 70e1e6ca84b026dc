// Groups of the game-folder flows: Play with the updates found on the way,
// the profile repair and the change of game folder. The isolated App never
// starts a process: a launch shows as its recorded command line.
#include <windows.h>

#include "core/files.h"
#include "core/sha256.h"
#include "core/win_error.h"
#include "install/game_folder_lock.h"
#include "launcher/app/dialog_ids.h"
#include "launcher/selfcheck/smoke_fixture.h"
#include "launcher/selfcheck/ui_smoke_run.h"
#include "launcher/session/game_process.h"

namespace lc {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Drives one shared App and one fixture folder through launch, update, repair and folder-change
// cases, each checked by the App's state, its recorded command line and the files on disk. The
// cases are not independent: release, manifest and files left by one are the starting point of the
// next. Work is stepped by hand, so the number of finishTaskOnce calls after an action says how
// many tasks that action is expected to run. Cases that expect a new launch or none empty
// launchCommandLine first, because an old value would answer for the new one.
constexpr const char* kSecondFixtureVersion = "20261202-020000-tvl-ui";

// Returns 0 when nothing valid is selected. A negative index turns into a huge size_t in the cast,
// so the single upper-bound test catches it too.
std::int32_t selectedServerId(const App& app)
{
    const auto index = static_cast<std::size_t>(app.model.selectedServer);
    return index < app.model.servers.size() ? app.model.servers[index].id : 0;
}

// A session of this launch begun on the runner's own process, so that it
// stays alive while the cases look at it.
void beginSessionOnThisProcess(App& app, const fs::path& folder)
{
    PreLaunchSnapshot snapshot;
    snapshot.gameFolder = normalizedPathKey(folder);
    snapshot.processes.ok = true;
    beginTrackedSession(app, std::move(snapshot), GetCurrentProcessId(), GetTickCount64());
}

// Cases run on one App in a fixed order: Play on the current release, Play during a session, a
// locked folder, an update found on the way, then requests that must not launch.
void playGroup(SmokeRun& run)
{
    App& app = run.given;
    app.dispatchAction("dismiss");
    app.model.nickname = run.keptNickname;
    // The value true is a marker that the check after Play looks for again. Had Play verified and
    // replaced this file, the marker would be gone.
    writeJsonAtomic(run.fixture / L"gta_sa.exe", true);

    sendPageMessage(app, {{"type", "play"}});
    drawFrame(app);
    bool overlay = false;
    {
        // Both flags are read under one hold of taskMutex so that they describe the same moment.
        // The block ends the hold before the task is finished below.
        std::lock_guard guard(app.taskMutex);
        overlay = app.busy && app.progressShown;
    }
    // The Play spot must be empty while the cancel spot answers, so a second click at the same
    // place finds no action to start.
    run.check("Play immediately shows cancellable progress and blocks a duplicate click",
              overlay && app.hitTest(540, 2180).empty() && app.hitTest(1800, 1460) == "cancel");

    finishTaskOnce(app);
    run.check(
        "Play skips local file verification for the same release",
        app.dialog == kNoDialog && !app.launchCommandLine.empty() && fileHoldsJson(run.fixture / L"gta_sa.exe", true));

    // With a session in progress, neither the nickname dialog nor another Play may get through.
    // The process is alive, so the session stays in its starting state for both checks.
    beginSessionOnThisProcess(app, run.fixture);
    app.dispatchAction("accounts");
    run.check("nickname selection cannot replace an in-progress launch", app.dialog == kNoDialog);

    app.dispatchAction("play");
    run.check("a second Play while waiting for the first game cannot restart its starter",
              !busyOf(app) && sessionCurrentState(app.session) == kSessionStarting);

    // The session has to go first, since a session still starting would block this Play as it did
    // above. gameRunning is set to true so that the check can see Play clear it.
    app.session.reset();
    app.gameRunning = true;
    app.launchCommandLine.clear();
    app.dispatchAction("play");
    finishTaskOnce(app);
    run.check("the in-game action reaches the normal launch path again",
              !app.gameRunning && !app.launchCommandLine.empty());

    app.launchCommandLine.clear();
    {
        // The lock lives only in this block. Play has to be tried inside it, and the later cases
        // need the folder free again.
        GameFolderLock otherInstallation(run.fixture);
        app.dispatchAction("play");
        finishTaskOnce(app);
        run.check("Play cannot open a game folder locked by another installation",
                  app.launchCommandLine.empty() && app.dialog == kMessageDialog);
    }
    app.dispatchAction("dismiss");

    // The new contents go into the cache first, and the hashes returned go into the manifest.
    // Sizes are those of the JSON text: false is 5 bytes and 42 is 2.
    const std::string falseHash = seedReadyCacheEntry(run.cacheFolder(), false, 1);
    const std::string fortyTwoHash = seedReadyCacheEntry(run.cacheFolder(), 42, 2);
    run.manifest["version"] = kSecondFixtureVersion;
    run.manifest["files"][1]["size"] = 5;
    run.manifest["files"][1]["sha256"] = falseHash;
    run.manifest["files"].push_back({{"path", "data/new.txt"}, {"size", 2}, {"sha256", fortyTwoHash}});
    run.writeManifest();
    app.dispatchAction("play");
    // One finish ends only the preparation, which meets the new version. The App is then busy with
    // the update, and the command line must still be empty because the files on disk are the old
    // ones.
    finishTaskOnce(app);
    run.check("Play queues an update discovered during preparation without starting stale files",
              app.installState() == App::kUpdate && busyOf(app) && app.launchCommandLine.empty());

    // Two more finishes carry the queued update and then the resumed launch to their end, with no
    // further action sent.
    finishTaskOnce(app);
    finishTaskOnce(app);
    // The starter still holds null, gta_sa.exe has gone from the marker true to false, and
    // data/new.txt has appeared with 42. The recorded version must match as well, so a launch
    // without the install would fail here.
    run.check("normal Play resumes once after installing the newly discovered release",
              app.installState() == App::kPlay && recordedVersion(app, run.fixture) == kSecondFixtureVersion &&
                  fileHoldsJson(run.fixture / L"tvlstarter.exe", nullptr) &&
                  fileHoldsJson(run.fixture / L"gta_sa.exe", false) &&
                  fileHoldsJson(run.fixture / L"data" / L"new.txt", 42) && !app.launchCommandLine.empty() &&
                  !busyOf(app));

    const std::string source = app.manifestSource();
    // Kept because a case below makes the App accept a release that the fixture does not offer. It
    // is put back before the manual verification.
    const std::optional<GameRelease> acceptedBefore = app.acceptedRelease;
    app.launchCommandLine.clear();
    app.dispatchAction("dismiss");
    // The sequence number is one below the current one, so this answer counts as older than what
    // the App already knows and must not bring back the first version.
    app.acceptGameRelease({source, kFirstFixtureVersion, app.releasePollSequence - 1});
    run.check("a delayed version response cannot undo a completed update", app.installState() == App::kPlay);

    const std::string installed = recordedVersion(app, run.fixture);
    // Only the source differs from the App's own; folder, server and version match. The refusal
    // can therefore be put down to the changed source.
    injectPlayRequest(app, run.fixture, source + ".changed", selectedServerId(app), installed, false);
    app.onTaskFinished();
    run.check("a changed source cancels automatic play",
              app.dialog == kMessageDialog && !busyOf(app) && app.launchCommandLine.empty());

    // The last argument is true here and false in the case above. With it set, a newer release
    // must end in a message, not in another round of update and Play.
    injectPlayRequest(app, run.fixture, source, selectedServerId(app), installed, true);
    // The sequence number is one above the current one, so this release is accepted, unlike the
    // delayed answer earlier.
    app.acceptGameRelease({source, "20261203-020000-tvl-ui", app.releasePollSequence + 1});
    app.onTaskFinished();
    run.check("a second change during repair stops instead of looping",
              app.dialog == kMessageDialog && !busyOf(app) && app.launchCommandLine.empty());

    app.acceptedRelease = acceptedBefore;
    app.dialog = kNoDialog;
    app.dispatchAction("verify");
    finishTaskOnce(app);
    run.check("manual verification works on the already installed release",
              app.installState() == App::kPlay && contains(app.messageText, L"Файлы игры готовы."));
}

// The manifest gets new entries but keeps its version, so the recorded version alone would not
// show that files differ. The manifest is restored at the end; the files written to the fixture
// stay.
void profileRepairGroup(SmokeRun& run)
{
    App& app = run.given;
    app.dispatchAction("dismiss");
    const json previousManifest = run.manifest;
    const std::string previousVersion = recordedVersion(app, run.fixture);

    // The player's file holds 77 while the manifest below lists it with the content null. The
    // repair must leave it at 77 even though size and hash differ.
    writeJsonAtomic(run.fixture / L"trevalon" / L"config.dat", 77);
    const fs::path winter = run.fixture / L"models" / L"winter-check.dff";
    writeJsonAtomic(winter, 501);
    // The hash is taken from the file just written, so the manifest entry matches what is on disk
    // and the repair has no reason to change it.
    const std::string winterHash = sha256File(winter);
    // The old module has the same content, 91, as the cache entry. Its hash is thus the one listed
    // under "removed", which lets the repair delete it, and also that of the new module.
    writeJsonAtomic(run.fixture / L"_qrdhandling.asi", 91);
    const std::string ninetyOneHash = seedReadyCacheEntry(run.cacheFolder(), 91, 4);
    // The reference stays valid when "removed" is added below, because nlohmann::json keeps object
    // members in a std::map and inserting there moves no other member.
    json& files = run.manifest["files"];
    files.push_back({{"path", "models/winter-check.dff"}, {"size", 3}, {"sha256", winterHash}});
    files.push_back({{"path", "_tvlhandling.asi"}, {"size", 2}, {"sha256", ninetyOneHash}});
    run.manifest["removed"] =
        json::array({{{"path", "_qrdhandling.asi"}, {"hashes", json::array({ninetyOneHash})}}});
    files.push_back({{"path", "trevalon/config.dat"}, {"size", 4}, {"sha256", run.nullHash}});
    run.writeManifest();
    // Damages an installed file: 0 instead of 42. The right content is placed in the cache, so the
    // repair can bring it back.
    writeJsonAtomic(run.fixture / L"data" / L"new.txt", 0);
    seedReadyCacheEntry(run.cacheFolder(), 42, 2);

    // Describes a request that fits the App as it stands. Each case below changes one thing in a
    // copy or in the App, so a refusal has one cause.
    const PlayRepair request{run.fixture, app.manifestSource(), selectedServerId(app), previousVersion, false};
    app.launchCommandLine.clear();
    app.dialog = kFailedSessionDialog;
    app.sessionReport = {{"windowsExitCode", "0xC0000005"}, {"processName", "gta_sa.exe"}};

    app.dispatchAction("repair-play");
    // The first finish ends the repair and the second ends the Play that follows it.
    finishTaskOnce(app);
    finishTaskOnce(app);
    run.check("mixed profile runs full repair and resumes Play without a second click",
              !app.launchCommandLine.empty() && app.dialog == kNoDialog &&
                  fileHoldsJson(run.fixture / L"data" / L"new.txt", 42));
    run.check("full profile repair retains the active winter asset and player settings",
              sha256File(winter) == winterHash && fileHoldsJson(run.fixture / L"trevalon" / L"config.dat", 77));
    run.check("full migration removes the matching legacy handling module and installs the new one",
              !fileExists(run.fixture / L"_qrdhandling.asi") && fileExists(run.fixture / L"_tvlhandling.asi") &&
                  sha256File(run.fixture / L"_tvlhandling.asi") == ninetyOneHash);

    app.launchCommandLine.clear();
    {
        PlayRepair otherServer = request;
        // The request names server -1 while the App's selection is unchanged, so the pending
        // launch must end in a message.
        otherServer.serverId = -1;
        std::lock_guard guard(app.taskMutex);
        app.repairRequest = otherServer;
    }
    app.onTaskFinished();
    run.check("changed server cannot inherit the pending profile repair launch",
              !busyOf(app) && app.launchCommandLine.empty() && app.dialog == kMessageDialog);

    app.dispatchAction("dismiss");
    // The request itself is valid this time, so the cancel flag alone has to stop the launch.
    app.cancel = true;
    {
        std::lock_guard guard(app.taskMutex);
        app.repairRequest = request;
    }
    app.onTaskFinished();
    run.check("cancelling profile repair does not launch a game", !busyOf(app) && app.launchCommandLine.empty());

    // Must be cleared, or the next case would stop because of the cancel and not because of the
    // old catalogue.
    app.cancel = false;
    // A copy is written to disk and run.manifest stays as it was. The published version begins
    // with 20261101 and the request asks for one beginning with 20261202, so the catalogue is
    // behind the request.
    json stale = run.manifest;
    stale["version"] = "20261101-010000-tvl";
    writeJsonAtomic(run.manifestPath(), stale);
    {
        PlayRepair newer = request;
        newer.version = "20261202-041908-vorn-hud";
        std::lock_guard guard(app.taskMutex);
        app.repairRequest = newer;
    }
    app.onTaskFinished();
    finishTaskOnce(app);
    run.check("profile repair rejects a stale catalogue before changing files or starting the game",
              app.launchCommandLine.empty() && app.dialog == kMessageDialog && contains(app.messageText, L"старее") &&
                  recordedVersion(app, run.fixture) == previousVersion && sha256File(winter) == winterHash);

    app.dispatchAction("dismiss");
    // The next group's folder holds only the files of this earlier manifest. With the repair's
    // entries left in, its verification would miss the winter asset and the new module.
    run.manifest = previousManifest;
    run.writeManifest();
}

// The second folder gets the release's files and a copied receipt. The receipt must count for
// nothing there until the App has verified that folder itself.
void folderChangeGroup(SmokeRun& run)
{
    App& app = run.given;
    const fs::path another = run.fixture / L"another-folder";
    writeJsonAtomic(another / L"tvlstarter.exe", nullptr);
    writeJsonAtomic(another / L"gta_sa.exe", false);
    writeJsonAtomic(another / L"data" / L"new.txt", 42);
    if (!copyFileWritable(run.fixture / L".launcher-installed.json", another / L".launcher-installed.json",
                          CopyTarget::Replace))
        throwLastError("Cannot copy the installation receipt");
    run.check("copying a receipt to a different folder does not verify that folder",
              recordedVersion(app, another).empty());

    // Setting the folder starts the verification by itself; no action is dispatched. Finishing it
    // gives the folder a recorded version of its own.
    app.setGameFolder(another.wstring());
    finishTaskOnce(app);
    run.check("selecting a different game folder triggers verification for that path",
              sameFolder(app.model.gamePath, another) && app.installState() == App::kPlay &&
                  recordedVersion(app, another) == kSecondFixtureVersion);

    // Goes back to the fixture folder and finishes the verification, so that no task is left
    // running at the end.
    app.setGameFolder(run.fixture.wstring());
    finishTaskOnce(app);
    app.dispatchAction("dismiss");
}

}  // namespace

// The order matters: playGroup installs the second release, profileRepairGroup extends its
// manifest and restores it, and folderChangeGroup copies its receipt and expects its version.
void runPlayGroups(SmokeRun& run)
{
    playGroup(run);
    profileRepairGroup(run);
    folderChangeGroup(run);
}

}  // namespace lc
