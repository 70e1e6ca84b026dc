#pragma once
// The launcher-content check: the content document fetched once and applied
// as the tick would, and a report of what the model took from it; with a
// render path, a picture of the main screen after a successful fetch.
#include <nlohmann/json.hpp>

#include "launcher/app/app.h"
#include "launcher/app/launcher_options.h"

namespace lc {

// The report of app after a fetch: its address, whether it succeeded (no
// error left), the error, the counts of servers, news and active events,
// the roster and, when the settings hold "serverDefaults", the runtime
// values. A settings document with "serverDefaults" that lacks one of the
// other runtime values throws the JSON library's error.
nlohmann::json apiCheckReport(const App& app);

// The "--api-check" mode: fetch, wait, apply, report to the options' path,
// then the picture when asked for and the fetch succeeded; 1 when the fetch
// left an error, else 0.
int apiCheck(App& app, const LauncherOptions& options);

}  // namespace lc
