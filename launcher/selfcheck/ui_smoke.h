#pragma once
// The interface state self-check: drives an isolated launcher through the
// page protocol and the game-folder flows and writes the case report.
#include <filesystem>

namespace lc {

class App;

// Runs every group against app, writes the report to report and returns the
// mode's exit code (1 when any case failed, else 0).
int uiSmoke(App& app, const std::filesystem::path& report);

}  // namespace lc
