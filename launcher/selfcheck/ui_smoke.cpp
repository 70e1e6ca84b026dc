// The interface state self-check: its first half drives a fresh App through
// the page protocol, its second half the App the process built through the
// game-folder flows inside a private fixture folder, which is removed before
// the report is written.
#include "launcher/selfcheck/ui_smoke.h"

#include "core/launcher_log.h"
#include "core/text.h"
#include "launcher/selfcheck/smoke_cases.h"
#include "launcher/selfcheck/smoke_fixture.h"
#include "launcher/selfcheck/ui_smoke_run.h"

namespace lc {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMode =
    "Interface state transitions, page protocol and game-folder flows, with hit testing at the design coordinates "
    "of frames drawn with off-screen Direct2D";

}  // namespace

int uiSmoke(App& app, const fs::path& report)
{
    SmokeRun run(app);
    runPageGroups(run);

    const fs::path temp = fs::temp_directory_path();
    run.fixture = claimSmokeFixture(temp);
    app.model.gamePath = run.fixture.wstring();
    app.model.executable.clear();
    app.recomputeInstallation();
    runReleaseAndInstallGroups(run);
    runPlayGroups(run);
    runNativeScreenGroups(run);
    runSessionReportGroup(run);
    runLoginAndContentGroups(run);
    runQuickPlayGroup(run);

    // The flows may leave a lock or a task on the fixture: end them first.
    finishTasks(app);
    if (!removeSmokeFixture(run.fixture, temp))
        logLine("UI smoke: part of the game fixture could not be removed: " + wideToUtf8(run.fixture.wstring()));
    return writeScenarioReport(report, kMode, run.cases, true);
}

}  // namespace lc
