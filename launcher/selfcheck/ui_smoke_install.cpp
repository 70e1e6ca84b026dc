// Groups of the game-folder flows: the release version floor, the first
// installation from the fixture's local manifest and the required
// verification of a recorded installation.
#include <windows.h>

#include "core/files.h"
#include "core/text.h"
#include "install/release_revision.h"
#include "install/startup_catalog.h"
#include "launcher/app/dialog_ids.h"
#include "launcher/config/configuration_loading.h"
#include "launcher/selfcheck/smoke_fixture.h"
#include "launcher/selfcheck/ui_smoke_run.h"

namespace lc {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Has to move together with the executable's built-in floor and both packaged startup profiles;
// the first case fails when one of them differs.
constexpr const char* kFloorRevision = "20261212-080000-vorn-crt-compat";
// This and the next revision must stay older than the floor, here 20261208 and 20261129 against
// 20261212, or the cases that expect an update lose their meaning.
constexpr const char* kAffectedStarterRevision = "20261208-002050-vorn-client-perf";
constexpr const char* kObsoleteMirrorRevision = "20261129-231959-vorn-route-response";
constexpr const char* kPrivateCatalog = "https://catalog.example.org/private/game-manifest.json";

// Sets settings, install record and accepted release by hand and asks installState for the
// outcome, so no file is installed and no server needed. It works on the shared App and therefore
// puts all three back before later groups run.
void releaseFloorGroup(SmokeRun& run)
{
    App& app = run.given;
    const std::string official = builtInLauncherDocument(false).at("gameManifestUrl").get<std::string>();
    const std::string floor = app.newestKnownVersion(official);
    const fs::path runtime = app.assetsRoot / L"assets" / L"runtime";
    // A missing file reads as an empty object, whose version is then an empty string: the case
    // fails instead of throwing. The is_object test has to come before value(), which throws on
    // other JSON types.
    const json legacy = readJsonFile(runtime / L"legacy-game-startup.json", json::object());
    run.check("the executable carries a valid floor matching both packaged profiles",
              isReleaseRevision(kFloorRevision) && floor == kFloorRevision &&
                  startupCatalogVersion(runtime / L"game-startup.json") == kFloorRevision && legacy.is_object() &&
                  legacy.value("version", std::string()) == kFloorRevision);
    run.check("the release with the affected starter cannot satisfy the new floor",
              !revisionAtLeast(kAffectedStarterRevision, floor));
    // The comparison with an empty floor shows that the mirror's revision is acceptable in itself,
    // so the refusal that follows is due to its age. The floor must not be empty, since anything
    // well formed would then pass.
    run.check("new project installations reject the observed obsolete mirror release",
              !floor.empty() && revisionAtLeast(kObsoleteMirrorRevision, "") &&
                  !revisionAtLeast(kObsoleteMirrorRevision, floor) && revisionAtLeast(floor, floor));
    run.check("project version floor does not affect a private catalog",
              app.newestKnownVersion(kPrivateCatalog).empty());

    const json savedSettings = app.model.settings;
    const InstalledGameInfo savedRecord = app.installRecord;
    const std::optional<GameRelease> savedRelease = app.acceptedRelease;
    app.model.settings["manifestPath"] = official;
    const fs::path folder = app.model.gamePath;

    // "unknown" is no release revision, so it cannot be compared; the state must still come out as
    // Update and not as Play.
    app.installRecord = {folder, official, "unknown"};
    run.check("malformed installed version cannot erase the packaged floor or offer Play",
              app.newestKnownVersion(official) == floor && app.installState() == App::kUpdate);
    app.installRecord.version = kAffectedStarterRevision;
    run.check("an affected verified client updates before even the first background poll",
              app.installState() == App::kUpdate);
    app.installRecord = {folder, official, kObsoleteMirrorRevision};
    run.check("the bundled minimum shows Update before the first network response", app.installState() == App::kUpdate);
    app.installRecord.version = floor;
    // Now the installed version is the floor and the offered one is older, 20261129 against
    // 20261212. Only Update is ruled out, because the case says nothing about which other state
    // applies.
    app.acceptedRelease = GameRelease{official, kObsoleteMirrorRevision, 1};
    run.check("a stale mirror cannot offer a downgrade", app.installState() != App::kUpdate);

    app.model.settings = savedSettings;
    app.installRecord = savedRecord;
    app.acceptedRelease = savedRelease;

    // Drawn after the saved state is back, so the hit test answers for the App as the next groups
    // find it.
    useOffscreenRenderer(app);
    run.check("main action hit at original design coordinates", app.hitTest(540, 2180) == "play");
}

// Takes the fixture from a lone starter to a recorded installation: the Enter key starts the task,
// the thread is joined, its results are read, and only then is its end handled. The nickname is
// cleared and kept in run.keptNickname; it is not put back here.
void installationGroup(SmokeRun& run)
{
    App& app = run.given;
    run.keptNickname = app.model.nickname;
    app.model.nickname.clear();

    writeJsonAtomic(run.fixture / L"tvlstarter.exe", nullptr);
    run.check("a starter alone still needs installation", app.installState() == App::kInstall);

    // Index 1 matches the place of gta_sa.exe in the manifest's list, counted from 0. The starter
    // at 0 already lies in the fixture, so the game executable is the one file to be added.
    run.nullHash = seedReadyCacheEntry(run.cacheFolder(), nullptr, 1);
    // Both files hold the text null, so they share one hash and the size 4.
    run.manifest = {{"version", kFirstFixtureVersion},
                    {"files", json::array({{{"path", "tvlstarter.exe"}, {"sha256", run.nullHash}, {"size", 4}},
                                           {{"path", "gta_sa.exe"}, {"sha256", run.nullHash}, {"size", 4}}})}};
    run.writeManifest();
    app.model.settings["manifestPath"] = wideToUtf8(run.manifestPath().wstring());
    app.handleKeyDown(VK_RETURN);
    joinTaskThread(app);
    // Copied under taskMutex and before onTaskFinished, so the case judges what the installing
    // task itself left.
    bool noPlayRequest = false;
    std::wstring detail;
    {
        std::lock_guard guard(app.taskMutex);
        noPlayRequest = !app.playRequest;
        detail = app.taskDetail;
    }
    run.check("Install starts file installation immediately without opening a modal",
              app.dialog == kNoDialog && sameFolder(verifiedFolderOf(app), run.fixture) &&
                  fileExists(run.fixture / L"gta_sa.exe") && noPlayRequest && contains(detail, L"Файлы игры готовы."));

    app.onTaskFinished();
    run.check("successful installation records the version for the selected folder",
              app.installState() == App::kPlay && recordedVersion(app, run.fixture) == kFirstFixtureVersion);
}

// Uses an App of its own with the shared model copied in, so the verification flags never reach
// the given App. It needs the installation that installationGroup recorded in the fixture. The
// poll times are plain numbers passed in, so nothing has to wait for a clock.
void requiredVerificationGroup(SmokeRun& run)
{
    std::unique_ptr<App> check = isolatedSmokeApp(run.given);
    App& app = *check;
    app.model = run.given.model;
    app.recomputeInstallation();
    app.verificationRequired = true;

    run.check("a required campaign check replaces Play before verification", app.installState() == App::kVerify);

    // The check is required and nothing is busy, yet with false as the second argument no task may
    // start; the later polls pass true.
    app.pollRequiredVerification(0, false);
    run.check("isolated launchers never automatically touch game files", !app.taskThread.joinable());

    {
        std::lock_guard guard(app.taskMutex);
        // Fakes running work with the flag alone, no thread. requiredCheckStarted must stay false,
        // or the check would count as done and the next free poll would skip it.
        app.busy = true;
    }
    app.pollRequiredVerification(1000, true);
    run.check("required verification waits for existing work", !app.requiredCheckStarted);

    {
        std::lock_guard guard(app.taskMutex);
        app.busy = false;
    }
    app.pollRequiredVerification(2000, true);
    joinTaskThread(app);
    bool noRepair = false;
    {
        std::lock_guard guard(app.taskMutex);
        noRepair = !app.repairRequest;
    }
    // requiredCheckRunning is still true although the thread has ended, since the end is handled
    // only below. An empty launchCommandLine shows that no game start was prepared.
    run.check("first-run verification starts without a click or automatic Play",
              app.requiredCheckStarted && app.requiredCheckRunning && sameFolder(verifiedFolderOf(app), run.fixture) &&
                  noRepair && app.launchCommandLine.empty());

    app.onTaskFinished();
    run.check("a completed required check clears progress without an incident modal",
              !busyOf(app) && !app.requiredCheckRunning && app.dialog == kNoDialog && app.launchCommandLine.empty());

    DeleteFileW((run.fixture / L"gta_sa.exe").c_str());
    // Seeds the content for the deleted file again, with the same hash and index as for the
    // installation, so the repair does not depend on the first entry still being there.
    seedReadyCacheEntry(run.cacheFolder(), nullptr, 1);
    // Both flags are set by hand so that the same App can go through a second required check.
    app.verificationRequired = true;
    app.requiredCheckStarted = false;
    app.pollRequiredVerification(4000, true);
    joinTaskThread(app);
    run.check("automatic verification repairs a missing game EXE in a recorded installation",
              sameFolder(verifiedFolderOf(app), run.fixture) && fileExists(run.fixture / L"gta_sa.exe") &&
                  app.launchCommandLine.empty());
    finishTaskOnce(app);
}

}  // namespace

// The order matters: installationGroup creates the files, manifest and version record that the
// verification group works on. The caller must already have claimed run.fixture and made it the
// App's game path.
void runReleaseAndInstallGroups(SmokeRun& run)
{
    releaseFloorGroup(run);
    installationGroup(run);
    requiredVerificationGroup(run);
}

}  // namespace lc
