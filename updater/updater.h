#pragma once
// The one state object of an updater process: the command-line choices, the
// status the window shows, the worker thread and the flags through which the
// window and the worker talk. The status fields are shared by the UI thread
// (painting) and the worker (the job) under `mutex`; `cancelRequested` and
// `finished` are atomic.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "render/renderer.h"
#include "updater/updater_preset.h"

namespace lc {

// What the screen shows, read in one piece under the mutex.
struct UpdaterStatus {
    std::wstring title;
    std::wstring detail;
    double progress = 0.0;
    bool failed = false;
};

class Updater {
public:
    explicit Updater(const UpdaterPreset& preset = kUpdaterPreset);
    // Asks the worker to stop and joins it.
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // The folder job (folder_job.cpp): 0 success, 1 failure or cancel; never
    // throws; sets `finished` last.
    int execute();
    // Draws one frame with `renderer`, holding `mutex` for the whole frame.
    void paint();

    UpdaterStatus status() const;
    void setStatus(std::wstring title, std::wstring detail, double progress);

    // Progress sinks of the engine's operations; each writes the status.
    void onVerifyProgress(std::uint64_t checked, std::uint64_t total);
    void onInstallProgress(std::uint64_t filesDone, std::uint64_t fileCount, std::uint64_t bytesDone,
                           std::uint64_t bytesTotal);
    void onBundleProgress(std::uint64_t checked, std::uint64_t total);

    const UpdaterPreset preset;
    HWND window = nullptr;
    std::wstring baseDir;
    std::wstring assetsDir;
    std::wstring manifestPath;
    std::wstring targetDir;
    std::wstring renderPath;
    std::unique_ptr<Renderer> renderer;
    std::wstring statusTitle = L"Запуск TREVALON...";
    std::wstring statusDetail = L"Готовимся к запуску...";
    mutable std::mutex mutex;
    std::thread worker;
    std::atomic_bool cancelRequested{false};
    std::atomic_bool finished{false};
    double progress = 0.0;
    bool failed = false;
    bool headless = false;
    bool verify = false;
    bool noLaunch = false;
    std::uint32_t waitPid = 0;
    std::wstring restartPath;
    // Makes the window's renderer; empty: the real one. Tests make it fail
    // to show that a refused WM_CREATE fails the creation.
    std::function<std::unique_ptr<Renderer>(HWND window, std::uint32_t width, std::uint32_t height)> makeRenderer;
    // Why the window procedure refused WM_CREATE, for the entry's message.
    std::string createFailure;
    // The last paint failure logged, so a frame that keeps failing is logged once.
    std::string paintFailure;

private:
    void waitForProcess();
    void runManifestJob();
    void checkOwnFolder();
    void startNextProgram();
};

// The text a count pair shows: "<prefix><done> / <total>".
std::wstring counterText(const wchar_t* prefix, std::uint64_t done, std::uint64_t total);
// done / total in double precision, or 1.0 when total is 0.
double fraction(std::uint64_t done, std::uint64_t total);

}  // namespace lc
