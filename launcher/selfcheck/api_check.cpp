/*
 * Fetches the launcher content once without a window and records what the model holds afterwards.
 * apiCheck drives App's own polling from a plain loop, lets the fetch end and hands the app to
 * apiCheckReport. App carries the state between these steps: the running flag, the error text and
 * the model.
 */
#include "launcher/selfcheck/api_check.h"

#include <chrono>
#include <thread>

#include "core/files.h"
#include "core/text.h"
#include "launcher/app/poll_settings.h"
#include "launcher/selfcheck/render_views.h"

namespace lc {
namespace {

// The list includes "serverDefaults", whose presence in the settings is what asks for this part of
// the report.
constexpr const char* kRuntimeKeys[] = {"gameManifestUrl", "apiRefreshSeconds", "queryIntervalSeconds", "heroTitle",
                                        "heroText",        "footerText",        "serverDefaults"};

nlohmann::json rosterOf(const LauncherModel& model)
{
    nlohmann::json roster = nlohmann::json::array();
    for (const Server& server : model.servers)
        roster.push_back({{"id", server.id},
                          {"name", wideToUtf8(server.name)},
                          {"host", wideToUtf8(server.host)},
                          {"port", server.port}});
    return roster;
}

}  // namespace

nlohmann::json apiCheckReport(const App& app)
{
    const nlohmann::json& settings = app.model.settings;
    nlohmann::json report = {{"url", textSetting(settings, "launcherApiUrl")},
                             {"success", app.apiError.empty()},
                             {"error", app.apiError},
                             {"servers", app.model.servers.size()},
                             {"news", app.model.news.size()},
                             {"activeEvents", app.model.events.size()},
                             {"isolated", true},
                             {"roster", rosterOf(app.model)}};
    if (settings.contains("serverDefaults")) {
        nlohmann::json runtime = nlohmann::json::object();
        // at() throws for a missing key; operator[] on a const document has no defined result for
        // one.
        for (const char* key : kRuntimeKeys) runtime[key] = settings.at(key);
        report["runtime"] = std::move(runtime);
    }
    return report;
}

int apiCheck(App& app, const LauncherOptions& options)
{
    app.pollLauncherApi(true);
    // The fetch is bounded by its own time-outs.
    while (app.apiRunning) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The fetch is over by now, and this second call takes its result into the model; without it
    // the report would show the model as loaded.
    app.pollLauncherApi(true);
    // Written before the error is tested, so a failed fetch leaves its report too.
    writeJsonAtomic(options.apiCheckPath, apiCheckReport(app));
    if (!app.apiError.empty()) return 1;
    if (!options.renderPath.empty()) {
        useOffscreenRenderer(app, options.renderWidth, options.renderHeight());
        savePicture(app, options.renderPath);
    }
    return 0;
}

}  // namespace lc
