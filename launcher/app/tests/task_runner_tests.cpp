/*
 * Exercises the life of App's single background task: start, progress, pause, cancel, end and
 * teardown. The body runs on another thread, so promises, a condition variable and taskMutex fix
 * the order of steps instead of sleeps. A test usually starts a body, holds it at a known point,
 * reads or changes App's fields under the mutex, releases it and waits with finishTask before it
 * judges the result.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <stdexcept>
#include <system_error>

#include "core/unique_resource.h"
#include "launcher/app/tests/app_fixture.h"
#include "testing/log_watch.h"

namespace {

using lc::App;
using lc::InstallProgress;
using lc::testing::finishTask;
using lc::testing::IsolatedApp;
using lc::testing::taskDetailOf;

constexpr wchar_t kCancelled[] = L"Операция отменена. Уже проверенные файлы сохранены.";

// With the default stage, downloadAt(10, 100) leaves 90 bytes to come and makes the task pausable,
// while downloadAt(100, 100) leaves none and does not.
InstallProgress downloadAt(std::uint64_t bytes, std::uint64_t totalBytes, const char* stage = "download")
{
    InstallProgress progress;
    progress.stage = stage;
    progress.bytes = bytes;
    progress.totalBytes = totalBytes;
    return progress;
}

// A body that reports a download with bytes to come, says so, and then
// reports again once the test lets it go, so that the test can pause it
// exactly between the two reports. Tells whether the second report waited.
struct TwoReportBody {
    std::promise<void> firstReported;
    std::promise<void> go;
    std::condition_variable entering;
    bool atGate = false;
    bool waited = false;

    std::wstring run(App& app)
    {
        {
            // The inner scope gives the mutex back before the body sleeps on go. Held any longer,
            // it would block startPaused, which needs it to set paused, and both threads would
            // wait forever.
            std::unique_lock lock(app.taskMutex);
            app.pauseGate(lock, downloadAt(10, 100), app.cancel);
        }
        firstReported.set_value();
        go.get_future().wait();
        std::unique_lock lock(app.taskMutex);
        // The flag is raised under the same lock that goes on to pauseGate, so the woken test
        // cannot take the mutex until the gate waits or the body has ended.
        atGate = true;
        entering.notify_all();
        waited = app.pauseGate(lock, downloadAt(20, 100), app.cancel);
        if (app.cancel) throw std::runtime_error("Cancelled");
        return L"done";
    }

    // Returns once the body is blocked in the gate: it set atGate under the
    // lock and only the wait releases that lock.
    void waitUntilBlocked(App& app)
    {
        std::unique_lock lock(app.taskMutex);
        // The predicate also covers a body that reached the gate before this wait began, whose
        // notification would otherwise be missed.
        entering.wait(lock, [&] { return atGate; });
    }
};

// Starts a TwoReportBody and pauses it at its second report.
void startPaused(App& app, TwoReportBody& body)
{
    auto reported = body.firstReported.get_future();
    // The lambda holds app and body by reference, so both must outlive the task.
    app.startTask(
        L"Загрузка", [&] { return body.run(app); }, true);
    reported.wait();
    {
        std::lock_guard lock(app.taskMutex);
        ASSERT_TRUE(app.pausable);
        app.paused = true;
    }
    // Only now may the second report come: released before paused was set, the body could pass the
    // gate without waiting.
    body.go.set_value();
    body.waitUntilBlocked(app);
}

// The body stops on release after writing its progress, so the fields are seen in mid-task. At the
// end the returned text replaces the last progress detail.
TEST(TaskRunner, StartPreparesTheSlotsAndProgressReportsReachTheUi)
{
    IsolatedApp fixture;
    App& app = *fixture.app;
    std::promise<void> reported;
    std::promise<void> release;
    auto releaseFuture = release.get_future().share();
    app.startTask(
        L"Проверка",
        [&] {
            {
                std::lock_guard lock(app.taskMutex);
                app.taskDetail = L"file 3 of 10";
                app.progress = 0.3;
            }
            reported.set_value();
            releaseFuture.wait();
            return std::wstring(L"ok");
        },
        true);
    reported.get_future().wait();
    {
        std::lock_guard lock(app.taskMutex);
        EXPECT_TRUE(app.busy);
        EXPECT_TRUE(app.progressShown);
        EXPECT_EQ(app.taskTitle, L"Проверка");
        EXPECT_EQ(app.taskDetail, L"file 3 of 10");
        EXPECT_DOUBLE_EQ(app.progress, 0.3);
    }
    release.set_value();
    finishTask(app);
    EXPECT_EQ(taskDetailOf(app), L"ok");
}

// The first body is held on release, so the second request surely meets a busy App. It must change
// neither the title nor, later, the result text.
TEST(TaskRunner, ARequestWhileATaskRunsIsDroppedAndNeverCalled)
{
    IsolatedApp fixture;
    App& app = *fixture.app;
    std::promise<void> release;
    auto releaseFuture = release.get_future().share();
    app.startTask(
        L"first",
        [&] {
            releaseFuture.wait();
            return std::wstring(L"first done");
        },
        true);
    bool secondCalled = false;
    app.startTask(
        L"second",
        [&] {
            secondCalled = true;
            return std::wstring(L"second done");
        },
        true);
    {
        std::lock_guard lock(app.taskMutex);
        EXPECT_EQ(app.taskTitle, L"first");
    }
    release.set_value();
    finishTask(app);
    EXPECT_FALSE(secondCalled);
    EXPECT_EQ(taskDetailOf(app), L"first done");
}

// What a body does last decides the text: a throw gives the exception's message, or the cancel
// text if the flag is set, while a normal return keeps its own text even after a cancel. In this
// table only the texts of the throwing cases reach the log.
TEST(TaskRunner, ResultTextOfThrowingAndCancelledBodies)
{
    struct Case {
        const char* name;
        bool cancelled;
        bool throws;
        std::wstring detail;
        bool logged;
    };
    const Case cases[] = {
        {"throws", false, true, L"Не удалось проверить файлы", true},
        {"throws after cancel", true, true, kCancelled, true},
        {"returns after cancel", true, false, L"own result", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IsolatedApp fixture;
        App& app = *fixture.app;
        const lc::testing::LogWatch log;
        app.startTask(
            L"t",
            [&]() -> std::wstring {
                if (c.cancelled) app.cancel = true;
                if (c.throws) throw std::runtime_error("Не удалось проверить файлы");
                return L"own result";
            },
            true);
        finishTask(app);
        EXPECT_EQ(taskDetailOf(app), c.detail);
        EXPECT_EQ(log.count(lc::wideToUtf8(c.detail)) > 0, c.logged);
    }
}

TEST(TaskRunner, PausedDownloadWaitsUntilResumed)
{
    IsolatedApp fixture;
    App& app = *fixture.app;
    TwoReportBody body;
    startPaused(app, body);
    app.resumeTask();
    finishTask(app);
    EXPECT_TRUE(body.waited);
    EXPECT_EQ(taskDetailOf(app), L"done");
    std::lock_guard lock(app.taskMutex);
    EXPECT_FALSE(app.paused);
    EXPECT_FALSE(app.pausable);
}

TEST(TaskRunner, CancelReleasesAPausedDownloadAndEndsWithTheCancelText)
{
    IsolatedApp fixture;
    App& app = *fixture.app;
    TwoReportBody body;
    startPaused(app, body);
    // The flag goes up before the resume. In the other order the woken body could find it clear
    // and return "done".
    app.cancel = true;
    app.resumeTask();
    finishTask(app);
    EXPECT_EQ(taskDetailOf(app), kCancelled);
}

// Calls the gate straight from the test thread, without a task. Nobody could lift a pause here, so
// a gate that waited by mistake would hang the test instead of failing it.
TEST(TaskRunner, PauseGateBlocksOnlyDownloadStagesWithBytesToCome)
{
    struct Case {
        InstallProgress report;
        bool pausableAfter;
    };
    const Case cases[] = {
        {downloadAt(10, 100), true},
        {downloadAt(10, 100, "bundle_download"), true},
        {downloadAt(100, 100), false},
        {downloadAt(10, 100, "verify"), false},
    };
    IsolatedApp fixture;
    App& app = *fixture.app;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report.stage + " " + std::to_string(c.report.bytes));
        std::unique_lock lock(app.taskMutex);
        // Without a pause even a pausable report goes straight through, so only pausable tells the
        // cases apart.
        app.paused = false;
        EXPECT_FALSE(app.pauseGate(lock, c.report, app.cancel));
        EXPECT_EQ(app.pausable, c.pausableAfter);
    }
    // A pause asked for while the engine installs never blocks and is dropped.
    for (const char* stage : {"install", "done"}) {
        std::unique_lock lock(app.taskMutex);
        // Here the pause is on and 90 bytes are still to come, so the stage alone must let the
        // report through and clear the request.
        app.paused = true;
        EXPECT_FALSE(app.pauseGate(lock, downloadAt(10, 100, stage), app.cancel));
        EXPECT_FALSE(app.paused);
        EXPECT_FALSE(app.pausable);
    }
}

// The replaced thread start fails, and the error must reach the caller with the slots reset. A
// busy flag left behind would make each later visible tick repaint for a task that does not exist.
TEST(TaskRunner, AThreadThatCannotStartLeavesTheLauncherIdleAndIsReported)
{
    lc::AppSeams seams;
    seams.startThread = lc::testing::failingThreadStart;
    IsolatedApp fixture(std::move(seams));
    App& app = *fixture.app;
    const lc::testing::LogWatch log;
    EXPECT_THROW(app.startTask(
                     L"Проверка", [] { return std::wstring(); }, true),
                 std::system_error);
    {
        std::lock_guard lock(app.taskMutex);
        EXPECT_FALSE(app.busy);
        EXPECT_FALSE(app.progressShown);
        EXPECT_TRUE(app.taskTitle.empty());
    }
    EXPECT_EQ(log.count("Background task thread could not be started"), 1u);
}

LRESULT CALLBACK plainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST(TaskRunner, TheEndOfATaskIsPostedToTheWindow)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = plainWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"TaskRunnerTestWindow";
    RegisterClassW(&windowClass);
    // A message-only window is never shown, and its posted messages go to the queue of the thread
    // that creates it, so the loop below must run on this same thread.
    const lc::UniqueWindow window(CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                                  nullptr, windowClass.hInstance, nullptr));
    ASSERT_TRUE(window);

    IsolatedApp fixture;
    App& app = *fixture.app;
    app.window = window.get();
    app.startTask(
        L"t", [] { return std::wstring(L"posted"); }, true);

    MSG message{};
    bool seen = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        // Sleeps until a posted message arrives or a second has passed, so the 30-second deadline
        // is looked at even if nothing comes.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_POSTMESSAGE);
        while (PeekMessageW(&message, window.get(), 0, 0, PM_REMOVE)) {
            if (message.message == lc::kTaskFinishedMessage) {
                seen = true;
                EXPECT_EQ(message.wParam, 0u);
                EXPECT_EQ(message.lParam, 0);
            }
        }
    }
    EXPECT_TRUE(seen);
    finishTask(app);
    EXPECT_EQ(taskDetailOf(app), L"posted");
    app.window = nullptr;
}

// Destroying the App cancels, lifts a pause and joins: a running, a paused
// and a cancelled task all end before the object is gone.
TEST(TaskRunner, TearDownEndsRunningPausedAndCancelledTasks)
{
    enum class Kind { Running, Paused, Cancelled };
    for (Kind kind : {Kind::Running, Kind::Paused, Kind::Cancelled}) {
        SCOPED_TRACE(static_cast<int>(kind));
        IsolatedApp fixture;
        App& app = *fixture.app;
        TwoReportBody paused;
        std::promise<void> started;
        if (kind == Kind::Paused) {
            startPaused(app, paused);
        } else {
            app.startTask(
                L"t",
                [&] {
                    started.set_value();
                    // Stands for a long operation that checks the flag between steps.
                    while (!app.cancel) std::this_thread::yield();
                    throw std::runtime_error("Cancelled");
                    return std::wstring();
                },
                true);
            started.get_future().wait();
            if (kind == Kind::Cancelled) app.cancel = true;
        }
        const auto begin = std::chrono::steady_clock::now();
        // Runs the destructor here, while the promises that the body holds by reference still
        // exist. From this line on app refers to a destroyed object.
        fixture.app.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
    }
}

}  // namespace
