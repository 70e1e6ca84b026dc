// The one background task: started on the UI thread, run on its own thread,
// talking back only through the task slots under taskMutex; its end is posted
// to the window so that the UI thread finishes it.
#include <exception>
#include <system_error>

#include "core/launcher_log.h"
#include "core/text.h"
#include "launcher/app/app.h"

namespace lc {
namespace {

constexpr wchar_t kCancelledResult[] = L"Операция отменена. Уже проверенные файлы сохранены.";
constexpr wchar_t kPreparingDetail[] = L"Подготовка...";

void liftPause(App& app)
{
    if (app.paused) {
        app.paused = false;
        app.pauseCondition.notify_all();
    }
}

bool pausableStage(const InstallProgress& progress)
{
    return progress.stage == "download" || progress.stage == "bundle_download";
}

bool neverBlocks(const InstallProgress& progress)
{
    return progress.stage == "install" || progress.stage == "done";
}

}  // namespace

void App::startTask(std::wstring title, TaskBody body, bool showProgress)
{
    {
        std::lock_guard lock(taskMutex);
        if (busy) return;
    }
    // The previous task's thread has posted its end; it is joined outside the
    // lock so that it can never wait for us while we wait for it.
    if (taskThread.joinable()) taskThread.join();
    requiredCheckRunning = false;
    cancel = false;
    {
        std::lock_guard lock(taskMutex);
        busy = true;
        pausable = false;
        liftPause(*this);
        progressShown = showProgress;
        verifiedFolder.clear();
        playRequest.reset();
        playAfterRepair = false;
        taskLock.reset();
        polledRelease.reset();
        repairRequest.reset();
        lookupArgC = false;
        settingsPatch = nullptr;
        taskTitle = std::move(title);
        taskDetail = kPreparingDetail;
        progress = -1.0;
    }
    try {
        taskThread = startThread([this, body = std::move(body)]() mutable { runTaskWorker(this, std::move(body)); });
    } catch (const std::system_error& error) {
        // Without a thread nothing would ever post the end, and the launcher
        // would stay busy for good: it goes back to idle before the caller
        // shows the error.
        {
            std::lock_guard lock(taskMutex);
            busy = false;
            progressShown = false;
            pausable = false;
            taskTitle.clear();
            taskDetail.clear();
            progress = 0.0;
        }
        logLine(std::string("Background task thread could not be started: ") + error.what());
        invalidate();
        throw;
    }
    invalidate();
}

void runTaskWorker(App* app, TaskBody body)
{
    std::wstring result;
    try {
        result = body();
    } catch (const std::exception& error) {
        if (app->cancel) {
            result = kCancelledResult;
        } else {
            try {
                result = utf8ToWide(error.what());
            } catch (const std::exception&) {
                // A message that is not UTF-8 still ends the task with text.
                result = L"Invalid UTF-8";
            }
        }
        logLine(wideToUtf8(result));
    }
    {
        std::lock_guard lock(app->taskMutex);
        app->pausable = false;
        liftPause(*app);
        app->taskDetail = std::move(result);
    }
    PostMessageW(app->window, kTaskFinishedMessage, 0, 0);
}

bool App::pauseGate(std::unique_lock<std::mutex>& lock, const InstallProgress& report,
                    const std::atomic_bool& cancelFlag)
{
    bool waited = false;
    if (paused && !neverBlocks(report)) {
        pauseCondition.wait(lock, [&] { return !paused || cancelFlag; });
        waited = true;
    }
    if (!cancelFlag && pausableStage(report) && report.bytes < report.totalBytes) {
        pausable = true;
        return waited;
    }
    pausable = false;
    liftPause(*this);
    return waited;
}

void App::resumeTask()
{
    std::lock_guard lock(taskMutex);
    liftPause(*this);
}

}  // namespace lc
