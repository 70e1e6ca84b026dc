#pragma once
// The launcher's self-check modes, picked from the command line: the first
// mode the options ask for runs on the built App in place of the window.
#include <optional>

#include "launcher/app/app.h"
#include "launcher/app/launcher_options.h"

namespace lc {

// Runs the first requested mode in the fixed order api check, window
// self-check, roster query, server query, launch check, interface
// self-check, render, and returns its exit code; none when no mode is asked
// for. A mode's own failures escape to the process's last-resort handler.
std::optional<int> runSelfCheckModes(App& app, const LauncherOptions& options);

}  // namespace lc
