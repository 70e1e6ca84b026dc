/*
 * Turns a command line into one run of the updater and its exit code. Release modes get the
 * arguments first; if none applies, the options choose between a headless job, a single picture
 * and the window with its message loop. Exceptions from all of these end in runUpdaterProcess,
 * which logs and reports them and returns 1.
 */
#include "updater/updater_entry.h"

#include <shellapi.h>

#include <exception>
#include <filesystem>

#include "core/com_apartment.h"
#include "core/folders.h"
#include "core/launcher_log.h"
#include "core/text.h"
#include "core/unique_resource.h"
#include "updater/updater.h"
#include "updater/updater_options.h"
#include "updater/updater_window.h"

namespace lc {

namespace {

constexpr std::uint32_t kRenderWidth = 1392;
constexpr std::uint32_t kRenderHeight = 928;

// The process's arguments after the program name; the system's vector is
// freed as soon as it has been read.
std::vector<std::wstring> commandLineArguments()
{
    int count = 0;
    const UniqueLocalMemory<LPWSTR> vector(CommandLineToArgvW(GetCommandLineW(), &count));
    std::vector<std::wstring> arguments;
    // Starts at 1 to skip the program name. If the system could not split the line, the list stays
    // empty, as for a start without arguments.
    for (int i = 1; vector && i < count; ++i) arguments.emplace_back(vector.get()[i]);
    return arguments;
}

// No job has run at this point, so the picture shows the initial status. A failure leaves as an
// exception, and 0 is returned only after the file is saved.
int renderOnce(Updater& updater)
{
    updater.renderer = std::make_unique<Renderer>(std::filesystem::path(updater.assetsDir), nullptr, kRenderWidth,
                                                  kRenderHeight);
    updater.paint();
    updater.renderer->savePng(std::filesystem::path(updater.renderPath));
    return 0;
}

int runWindow(Updater& updater, const UpdaterRun& run)
{
    HWND window = nullptr;
    try {
        window = createUpdaterWindow(updater, run.instance);
    } catch (const std::exception&) {
        // The exception has only a general text, so the cause kept by the window procedure is
        // logged here before it is lost with the updater.
        if (!updater.createFailure.empty()) logLine("Updater window: " + updater.createFailure);
        throw;
    }
    ShowWindow(window, run.showCommand);
    MSG message{};
    // GetMessageW gives 0 for the quit message and -1 for an error; both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return updater.status().failed ? 1 : 0;
}

int runNormal(const std::vector<std::wstring>& arguments, Updater& updater, const UpdaterRun& run)
{
    parseUpdaterOptions(arguments, updater);
    // Tested before the picture option, so headless wins when both are given.
    if (updater.headless) return updater.manifestPath.empty() ? 2 : updater.execute();
    if (!updater.renderPath.empty()) return renderOnce(updater);
    return runWindow(updater, run);
}

}  // namespace

void showUpdaterError(const std::wstring& message)
{
    // A window destroyed on the way out posted its quit message; left in the
    // queue it would close the box at once.
    MSG quit{};
    // The filter takes out quit messages only; others stay queued.
    while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    MessageBoxW(nullptr, message.c_str(), L"TREVALON", MB_ICONERROR);
}

int runUpdaterProcess(const std::vector<std::wstring>& arguments, const UpdaterRun& run)
{
    std::wstring failure;
    try {
        // Lives inside the try block, so on an exception it is destroyed, and its worker joined,
        // before the message is reported.
        Updater updater(run.preset);
        updater.baseDir = launcherFolder().native();
        updater.assetsDir = (std::filesystem::path(updater.baseDir) / L"assets").native();
        if (run.releaseModes) {
            // Tests whether there is a result, not its value: a release mode that returns 0 ends
            // the process too.
            if (const auto modeResult = run.releaseModes(arguments)) return *modeResult;
        }
        return runNormal(arguments, updater, run);
    } catch (const std::exception& error) {
        logLine(error.what());
        failure = utf8ToWideLenient(error.what());
    }
    // Reached only through the catch; a job that returns 1 by itself does not come here.
    if (run.report) run.report(failure);
    return 1;
}

int updaterMain(HINSTANCE instance, int showCommand, const UpdaterPreset& preset, ReleaseModeRunner releaseModes)
{
    // Neither result matters: an apartment that exists already serves, and
    // older systems (and Wine) refuse per-monitor v2 awareness.
    const ComApartment apartment(COINIT_APARTMENTTHREADED);
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    return runUpdaterProcess(commandLineArguments(), {preset, releaseModes, instance, showCommand});
}

}  // namespace lc
