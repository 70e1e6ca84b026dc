#pragma once
// The page protocol groups that run on the page App.
#include "launcher/selfcheck/ui_smoke_run.h"

namespace lc {

// The public statistics timing, on a statistics App of its own.
void runStatisticsTimingGroup(SmokeRun& run, const App& page);
// Page commands, transfer controls, failed-session and privacy dialogs.
void runPageCommandGroups(SmokeRun& run, App& page);

}  // namespace lc
