/*
 * Runs at most one self-check by walking a table of option paths and passes on its exit code. A
 * row pairs a path member of LauncherOptions with a function; modes that take a bare path are
 * wrapped in a lambda that reads the same member.
 */
#include "launcher/selfcheck/self_check_modes.h"

#include <string>

#include "launcher/selfcheck/api_check.h"
#include "launcher/selfcheck/launch_check.h"
#include "launcher/selfcheck/render_views.h"
#include "launcher/selfcheck/roster_query.h"
#include "launcher/selfcheck/server_query_check.h"
#include "launcher/selfcheck/ui_smoke.h"
#include "launcher/selfcheck/window_smoke.h"

namespace lc {
namespace {

struct ModeRow {
    // The option's path; the mode runs when it is not empty.
    std::wstring LauncherOptions::*path;
    int (*run)(App& app, const LauncherOptions& options);
};

// In order of precedence: the first row whose path is set wins.
constexpr ModeRow kModes[] = {
    {&LauncherOptions::apiCheckPath, apiCheck},
    {&LauncherOptions::windowSmokePath,
     [](App& app, const LauncherOptions& o) { return windowSmoke(app, o.windowSmokePath); }},
    {&LauncherOptions::queryRosterPath,
     [](App& app, const LauncherOptions& o) { return queryRoster(app, o.queryRosterPath); }},
    {&LauncherOptions::queryServerPath, queryServerCheck},
    {&LauncherOptions::launchCheckPath,
     [](App& app, const LauncherOptions& o) { return launchCheck(app, o.launchCheckPath); }},
    {&LauncherOptions::uiSmokePath, [](App& app, const LauncherOptions& o) { return uiSmoke(app, o.uiSmokePath); }},
    {&LauncherOptions::renderPath, renderMode},
};

}  // namespace

std::optional<int> runSelfCheckModes(App& app, const LauncherOptions& options)
{
    // With queryRosterPath and renderPath both set, the roster query runs and renderMode does not.
    for (const ModeRow& mode : kModes)
        if (!(options.*mode.path).empty()) return mode.run(app, options);
    // Differs from exit code 0, so the caller can tell that nothing ran.
    return std::nullopt;
}

}  // namespace lc
