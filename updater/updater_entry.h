#pragma once
// The process entry shared by both updater builds: process set-up, the
// command line, the five ways to run, and the last-resort report of an error.
#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "updater/updater_preset.h"

namespace lc {

// Shows an error that reached the entry (the message box titled "TREVALON").
using ErrorReport = std::function<void(const std::wstring& message)>;
void showUpdaterError(const std::wstring& message);

// The release modes of a build: an exit code when the arguments form one.
using ReleaseModeRunner = std::optional<int> (*)(const std::vector<std::wstring>& arguments);

struct UpdaterRun {
    const UpdaterPreset& preset;
    ReleaseModeRunner releaseModes = nullptr;  // none in the service build
    HINSTANCE instance = nullptr;
    int showCommand = SW_SHOWNORMAL;
    ErrorReport report = showUpdaterError;
};

// Everything after the process set-up, for arguments without the program
// name: the exit code. An error of the normal run is logged and reported.
int runUpdaterProcess(const std::vector<std::wstring>& arguments, const UpdaterRun& run);

// The GUI entry of both programs: COM, DPI awareness, the process's own
// command line, runUpdaterProcess.
int updaterMain(HINSTANCE instance, int showCommand, const UpdaterPreset& preset, ReleaseModeRunner releaseModes);

}  // namespace lc
