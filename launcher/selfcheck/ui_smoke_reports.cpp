// Group of the game-folder flows for failed sessions: the dialogs a start-up
// time-out and a crash open, and the export of the report to a new local
// file that never overwrites one.
#include <windows.h>

#include "core/files.h"
#include "core/text.h"
#include "launcher/app/dialog_ids.h"
#include "launcher/config/launcher_api_sources.h"
#include "launcher/selfcheck/ui_smoke_run.h"
#include "launcher/session/prelaunch_snapshot.h"

namespace lc {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The time-out the tracker gives a starter that shows no game.
constexpr std::uint64_t kPastStartupTimeoutMs = 30095;
// A process id that no process of the run has.
constexpr DWORD kAbsentStarterId = 0x7FFFFFF0;
// The start of 1970 in FILETIME units, which are 100 nanoseconds counted from 1601. Subtracting it
// turns a snapshot time into Unix time.
constexpr std::uint64_t kUnixEpochFiletime = 116444736000000000ULL;
constexpr const char* kManifestPath = "/downloads/game/tvl-manifest.json";

// The project's web site manifest: the site's address of the launcher
// document with the manifest's path.
std::string webSiteManifestUrl()
{
    const std::string document = launcherApiSources().back();
    // The search starts after the two slashes of the scheme, or it would stop at them. With
    // "https:" they are at 6 and 7, so it starts at 8 and finds the slash that ends the host name.
    const std::size_t path = document.find('/', document.find("//") + 2);
    return document.substr(0, path) + kManifestPath;
}

// Ends the session the way the tick's game poll does.
int pollSessionAt(App& app, std::uint64_t now)
{
    // The poll has to come first, since the texts read below are its result. A crash log, when
    // there is one, takes the place of the session's message, and the last argument tells the App
    // which of the two it gets.
    const int event = app.session.poll(now);
    const bool fromCrashLog = !app.session.crashLogText.empty();
    app.onGameSessionEvent(event, fromCrashLog ? app.session.crashLogText : app.session.message, fromCrashLog);
    return event;
}

}  // namespace

// Goes through a time-out, a normal end, a crash and three hand-made reports. The hit tests show
// which buttons each kind of failure offers, and the exports show when a report may be written.
void runSessionReportGroup(SmokeRun& run)
{
    App& app = run.given;
    // The group points the model at the fixture and changes its settings, so the whole model is
    // kept and put back near the end.
    const LauncherModel savedModel = app.model;
    app.model.gamePath = run.fixture.wstring();
    app.model.executable = (run.fixture / L"tvlstarter.exe").wstring();
    app.model.settings["launchProfile"] = "qrdstarter-vorn-v1";
    app.model.settings["manifestPath"] = "";
    app.model.settings["gameManifestUrl"] = webSiteManifestUrl();

    const std::uint64_t began = GetTickCount64();
    PreLaunchSnapshot snapshot = takePreLaunchSnapshot(run.fixture);
    // Worked out before the snapshot is moved into the session. FILETIME units divided by 10000
    // give milliseconds: 10000000 units past the epoch are 1000 ms.
    const std::uint64_t snapshotUnixMs = (snapshot.snapshotTime - kUnixEpochFiletime) / 10000;
    beginTrackedSession(app, std::move(snapshot), kAbsentStarterId, began);
    app.pendingEvidence = {{"serverId", 1}, {"declaredGameVersion", "20261202-203749-vorn-crowd-client"}};
    // The time is passed in, so the time-out is reached at once without waiting 30 seconds, and
    // the elapsed time in the report is exactly 30095.
    const int event = pollSessionAt(app, began + kPastStartupTimeoutMs);
    drawFrame(app);

    const fs::path timeoutReport = run.fixture / L"saved-startup-timeout.json";
    run.check("managed startup timeout exposes Save report without creating a file",
              event == kSessionFailed && app.dialog == kFailedSessionDialog &&
                  app.hitTest(2100, 1595) == "save-crash" && app.hitTest(1300, 1595) == "retry-entry" &&
                  !fileExists(timeoutReport));

    // The same path is used twice: the first call creates the file, and the second must fail
    // because it exists.
    const bool firstExport = app.exportCrashReport(timeoutReport.wstring());
    const bool secondExport = app.exportCrashReport(timeoutReport.wstring());
    // Compared as a whole object, so an extra field in the report fails the check just as a
    // missing one does.
    const json expected = {{"failureKind", "launcherObservation"},
                           {"launcherObservation", "gameStartupTimedOut"},
                           {"millisecondsSinceTrackingBegan", kPastStartupTimeoutMs},
                           {"gameProcessPreviouslyObserved", false},
                           {"launcherVersion", "2.0.117"},
                           {"preLaunchSnapshotUnixMs", snapshotUnixMs},
                           {"serverId", 1},
                           {"declaredGameVersion", "20261202-203749-vorn-crowd-client"}};
    run.check("saved timeout contains only observed facts and version fields and cannot overwrite",
              firstExport && readJsonFile(timeoutReport, json()) == expected && !secondExport);

    app.dispatchAction("dismiss");
    // A normal end must clear the earlier report as well as show no dialog, so an export
    // afterwards has nothing to write.
    app.onGameSessionEvent(kSessionEnded, L"", false);
    run.check("normal finish after a failed attempt offers no report",
              app.dialog == kNoDialog && app.sessionReport.is_null() &&
                  !app.exportCrashReport((run.fixture / L"finished.json").wstring()));

    // This failure comes with a crash log text. The place that held the retry button after the
    // time-out now offers verification.
    app.onGameSessionEvent(kSessionFailed, L"Отчёт сохранён в crashlog.log", true);
    drawFrame(app);
    run.check("managed post-start crash exposes repair and dismiss buttons", app.dialog == kFailedSessionDialog &&
                                                                                 app.hitTest(1300, 1595) == "verify" &&
                                                                                 app.hitTest(2200, 1595) == "dismiss");

    // Reports are set directly from here on, to show that the buttons follow the report's fields.
    // The exit code is the same in both cases; only whether the game had been seen changes the
    // answer.
    app.sessionReport = {
        {"windowsExitCode", "0x00000001"}, {"processName", "tvlstarter.exe"}, {"gameProcessPreviouslyObserved", false}};
    run.check("starter exit before GTA offers retry", hitAfterFrame(app, 1300, 1595) == "retry-entry");
    app.sessionReport["gameProcessPreviouslyObserved"] = true;
    run.check("starter exit after GTA is not a connection retry", !app.isStartupFailure());

    // 0xC0000005 is the Windows code for an access violation. Retry and repair must be two
    // separate buttons here, so that trying again does not start a file check.
    app.sessionReport = {{"windowsExitCode", "0xC0000005"}, {"launcherVersion", "2.0.117"}};
    drawFrame(app);
    run.check("game crash offers retry separately from explicit file verification",
              app.hitTest(1300, 1595) == "retry-entry" && app.hitTest(1600, 1595) == "repair-play");

    const fs::path crashReport = run.fixture / L"saved-crash.json";
    run.check("crash export is a separate optional action and creates nothing before selection",
              app.hitTest(2100, 1595) == "save-crash" && !fileExists(crashReport));
    // The file must equal the current sessionReport exactly, and the second export to the same
    // path must be refused.
    const bool firstCrashExport = app.exportCrashReport(crashReport.wstring());
    const bool secondCrashExport = app.exportCrashReport(crashReport.wstring());
    run.check("explicit local export writes only the selected session and never overwrites an existing file",
              firstCrashExport && readJsonFile(crashReport, json()) == app.sessionReport && !secondCrashExport);

    // Dismissing also drops the report, which is why the export in the check has to fail, and no
    // repair may start by itself.
    app.dispatchAction("dismiss");
    run.check(
        "closing crash message leaves game files alone",
        app.dialog == kNoDialog && !busyOf(app) && !app.exportCrashReport((run.fixture / L"previous.json").wstring()));

    // Restored before the settings case, so that the fixture's paths and manifest settings do not
    // carry over into what runs next.
    app.model = savedModel;
    app.dialog = kSettingsDialog;
    app.handleKeyDown(VK_ESCAPE);
    run.check("Escape closes settings", app.dialog == kNoDialog);
}

}  // namespace lc
