// The whole Play road in a normal-mode launcher, as the program runs it: the
// "play" action installs an empty folder from the official mirror (moved onto
// the run's nginx), a second "play" prepares the folder and starts the
// starter, which starts the game; the tick follows the session to its end.
// The background task's end reaches App::onTaskFinished through a window of
// the test, as it reaches it through the launcher's window. The starter and
// the game are the stand-in program, shipped by the build itself, and every
// wait is on an event or a state with a bound.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/text.h"
#include "core/unique_handle.h"
#include "core/unique_resource.h"
#include "core/win_error.h"
#include "install/manifest.h"
#include "install/startup_catalog.h"
#include "install/tests/install_fixture.h"
#include "launcher/app/dialog_ids.h"
#include "launcher/app/tests/app_fixture.h"
#include "launcher/app/tests/recording_ui_port.h"
#include "launcher/launch/starter_profile.h"
#include "launcher/session/game_process.h"
#include "launcher/session/game_session.h"
#include "testing/fake_program.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using lc::App;
using nlohmann::json;

// The bound of any one wait: an install, a start, a game's end.
constexpr DWORD kStepWaitMs = 120000;
// The launcher's polls of the session; every tick of the test moves the
// clock on by one period, so each tick polls.
constexpr std::uint64_t kPollPeriodMs = 500;
constexpr int kMostTicks = 400;
// A port of this test's own for the starter's wait, so that no other test of
// the machine holds the start up.
constexpr std::uint16_t kStarterPort = 47395;
constexpr std::int32_t kServerId = 7;
constexpr wchar_t kWindowClass[] = L"LcPlayRoadTaskWindow";

constexpr char kCrashLog[] =
    "Assembly version: 1.2.3\r\n"
    "Crashed in: gta_sa.exe\r\n"
    "Stacktrace:\n"
    "1# 0x00401000 (GTA_SA.EXE + 0x5F)\n";

// A hidden window of the test's thread that does for the task's posted end
// what the launcher window does: it hands it to App::onTaskFinished.
class TaskEndWindow {
public:
    explicit TaskEndWindow(App& app) : app_(app)
    {
        WNDCLASSEXW type{};
        type.cbSize = sizeof type;
        type.lpfnWndProc = procedure;
        type.hInstance = GetModuleHandleW(nullptr);
        type.lpszClassName = kWindowClass;
        // Registered once per program; a later fixture finds it in place.
        if (!RegisterClassExW(&type) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            lc::throwLastError("Cannot register the test's window class");
        window_.reset(lc::checkWin(CreateWindowExW(0, kWindowClass, L"play road", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                                   nullptr, nullptr, GetModuleHandleW(nullptr), this),
                                   "Cannot create the test's window"));
        app_.window = window_.get();
    }
    ~TaskEndWindow() { app_.window = nullptr; }
    TaskEndWindow(const TaskEndWindow&) = delete;
    TaskEndWindow& operator=(const TaskEndWindow&) = delete;

    int tasksEnded() const { return ended_; }

    // Runs the thread's messages until done holds; false when the bound
    // passed first.
    bool pumpUntil(const std::function<bool()>& done, DWORD boundMs = kStepWaitMs)
    {
        const ULONGLONG deadline = GetTickCount64() + boundMs;
        while (!done()) {
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline) return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
            pumpQueued();
        }
        return true;
    }

    // Handles what is already queued, without waiting.
    void pumpQueued()
    {
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    // Waits for the end of the task that runs now, handled by the app.
    bool pumpUntilTaskEnds()
    {
        const int before = ended_;
        return pumpUntil([&] { return ended_ > before; });
    }

private:
    App& app_;
    int ended_ = 0;
    lc::UniqueWindow window_;

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<TaskEndWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self && message == lc::kTaskFinishedMessage) {
            self->app_.onTaskFinished();
            ++self->ended_;
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
};

// The official mirror's build, with the stand-in as its starter and game.
struct PublishedGame {
    lc::testing::OfficialMirror mirror;
    lc::testing::SyntheticBuild build;
    lc::Manifest manifest;

    PublishedGame() : build(lc::testing::firstBuild(lc::testing::gameRecipe(20, 0), lc::testing::buildVersion(1)))
    {
        lc::testing::shipFakeProgramAsStarterAndGame(build);
        manifest = lc::parseManifestText(mirror.publish(build));
    }
};

bool taskRuns(App& app)
{
    std::lock_guard lock(app.taskMutex);
    return app.busy;
}

bool fileExists(const fs::path& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A normal-mode launcher with every per-user place private to the test, a
// clock the test moves on, and the machine's runtime packages taken as
// present (their installers come from Microsoft, never from the loopback).
class PlayRoadEndToEnd : public ::testing::Test {
protected:
    PlayRoadEndToEnd()
    {
        lc::AppSeams seams;
        seams.ui = ui_;
        seams.clock = [offset = offset_] { return GetTickCount64() + offset->load(); };
        seams.start.starterUdpPort = kStarterPort;
        seams.runtimePackages.present = [](std::uint32_t) { return true; };
        seams.runtimePackages.missingVc14 = [] { return std::vector<std::wstring>(); };
        seams.runtimePackages.userData = runtimeData_.path();
        player_ = std::make_unique<lc::testing::PlayerApp>(std::move(seams));
        app_ = player_->app.get();
        window_ = std::make_unique<TaskEndWindow>(*app_);

        // The start-up catalog the launcher ships for this build.
        lc::testing::writeFile(player_->root / L"assets" / L"runtime" / L"game-startup.json",
                               lc::startupCatalogDocument(lc::startupSubset(game_.manifest)).dump(2));
        fs::create_directories(folder_);
        lc::LauncherModel& model = app_->model;
        model.settings["launchProfile"] = std::string(lc::kStarterLaunchProfile);
        model.settings["gameManifestUrl"] = game_.mirror.sourceUrl();
        model.settings.erase("manifestPath");
        model.gamePath = folder_.native();
        model.executable.clear();
        model.arguments.clear();
        model.nickname = L"maxim_orlov";
        lc::Server server;
        server.id = kServerId;
        server.host = L"127.0.0.1";
        server.port = 7777;
        model.servers = {server};
        model.selectedServer = 0;
    }

    ~PlayRoadEndToEnd() override
    {
        // The window goes before the app it hands the task's end to.
        window_.reset();
        player_.reset();
    }

    // "play" on the empty folder: the install task runs and its end is
    // handled; the folder is then ready to play.
    void install()
    {
        app_->dispatchAction("play");
        ASSERT_TRUE(taskRuns(*app_)) << "no install task started";
        ASSERT_TRUE(window_->pumpUntilTaskEnds()) << "the install did not end";
        // A folder without a receipt gets the required verification, which
        // closes without a word when it passes.
        EXPECT_EQ(app_->dialog, lc::kNoDialog) << lc::wideToUtf8(app_->messageTitle + L": " + app_->messageText);
        ASSERT_EQ(app_->installState(), 3);
        EXPECT_EQ(fs::path(app_->model.executable), folder_ / L"tvlstarter.exe");
        // The start sequence keeps a copy of the game's own help image.
        lc::testing::writeFile(folder_ / L"trevalon" / L"f1_help_overlay.png", "game help image");
    }

    // The starter starts the game and leaves; the game shows a window, says
    // it runs and stays until the window is closed, then writes what it is
    // given and exits with the code.
    void planGame(const lc::testing::ReadyEvent& ready, const json& write, const json& exitCode) const
    {
        plan_.write(json::array({
            {{"when", "tvlstarter.exe"}, {"startProgram", "gta_sa.exe"}, {"exitCode", 0}},
            {{"when", "gta_sa.exe"},
             {"window", "obey"},
             {"readyEvent", ready.name()},
             {"sleepMs", 120000},
             {"write", write},
             {"exitCode", exitCode}},
        }));
    }

    // "play" on the ready folder: the privacy notice, its confirmation, the
    // preparation task and the launch task, each end handled by the window.
    void play()
    {
        app_->dispatchAction("play");
        ASSERT_EQ(app_->dialog, lc::kPrivacyDialog);
        ASSERT_FALSE(taskRuns(*app_));
        ASSERT_NO_FATAL_FAILURE(confirmNotice());
    }

    // "privacy-continue": the preparation and the launch task run.
    void confirmNotice()
    {
        const int before = window_->tasksEnded();
        app_->dispatchAction("privacy-continue");
        ASSERT_TRUE(taskRuns(*app_)) << "no preparation task started";
        // The preparation's end starts the launch task, whose end installs
        // the session; a failed preparation starts nothing after it.
        ASSERT_TRUE(window_->pumpUntil([&] {
            const int ended = window_->tasksEnded() - before;
            return ended >= 2 || (ended == 1 && !taskRuns(*app_));
        })) << "the preparation or the launch did not end";
        ASSERT_EQ(window_->tasksEnded() - before, 2) << lc::wideToUtf8(app_->messageTitle + L": " + app_->messageText);
        ASSERT_EQ(app_->session.state, lc::kSessionStarting)
            << lc::wideToUtf8(app_->messageTitle + L": " + app_->messageText);
    }

    // One tick of the launcher's timer, one poll period later.
    void tick()
    {
        *offset_ += kPollPeriodMs;
        app_->tick();
    }

    bool tickUntil(const std::function<bool()>& done)
    {
        for (int ticks = 0; ticks < kMostTicks; ++ticks) {
            if (done()) return true;
            tick();
            // The tick's work may post messages to the window (repaints).
            window_->pumpQueued();
        }
        return done();
    }

    // The runs of one program of the folder the stand-ins recorded.
    std::vector<json> runsOf(const wchar_t* name) const
    {
        std::vector<json> runs;
        for (const json& run : plan_.runs())
            if (fs::path(lc::utf8ToWide(run["program"].get<std::string>())).filename() == name) runs.push_back(run);
        return runs;
    }

    // The process of the game started last, opened to be waited on.
    lc::UniqueHandle lastGame() const
    {
        const std::vector<json> games = runsOf(L"gta_sa.exe");
        if (games.empty()) return {};
        return lc::UniqueHandle(
            OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, games.back()["pid"].get<DWORD>()));
    }

    // Closes the window of the game started last and waits for its end.
    void closeGame()
    {
        const lc::UniqueHandle process = lastGame();
        ASSERT_TRUE(process) << "the game is gone before its window was closed";
        const std::vector<HWND> windows = lc::testing::topLevelWindowsOf(GetProcessId(process.get()));
        ASSERT_EQ(windows.size(), 1u);
        PostMessageW(windows[0], WM_CLOSE, 0, 0);
        ASSERT_EQ(WaitForSingleObject(process.get(), kStepWaitMs), WAIT_OBJECT_0);
    }

    // From the launch to a game the session sees running, with the checks
    // that hold on the way.
    void seeGameRunning(const lc::testing::ReadyEvent& ready)
    {
        // Play while the game is still starting changes nothing.
        app_->dispatchAction("play");
        EXPECT_FALSE(taskRuns(*app_));
        EXPECT_EQ(app_->dialog, lc::kNoDialog);
        EXPECT_FALSE(app_->playPending);

        ASSERT_TRUE(ready.wait(kStepWaitMs)) << "the starter started no game";
        ASSERT_TRUE(tickUntil([&] { return app_->gameRunning; }))
            << "the session never saw the game: " << lc::wideToUtf8(app_->messageText);
        EXPECT_EQ(app_->session.state, lc::kSessionRunning);
        EXPECT_TRUE(app_->launchMarker) << "the marker is not held while the game runs";
        EXPECT_TRUE(fileExists(marker()));
        // The button offers to start the game again.
        EXPECT_EQ(app_->actionCaption(3), L"В ИГРЕ");
    }

    // Closes the game and ticks until the launcher has seen the end.
    void endGame()
    {
        ASSERT_NO_FATAL_FAILURE(closeGame());
        ASSERT_TRUE(tickUntil([&] { return !app_->session.live(); })) << "the session never ended";
        tick();
        EXPECT_FALSE(app_->gameRunning);
        EXPECT_FALSE(app_->launchMarker);
        EXPECT_FALSE(fileExists(marker())) << "the marker outlived the session";
    }

    // Play while the game runs, with the notice closed: nothing restarts.
    void playAndDismiss()
    {
        const std::size_t started = runsOf(L"tvlstarter.exe").size();
        app_->dispatchAction("play");
        EXPECT_EQ(app_->dialog, lc::kPrivacyDialog);
        EXPECT_FALSE(taskRuns(*app_));
        app_->dispatchAction("dismiss");
        EXPECT_EQ(app_->dialog, lc::kNoDialog);
        EXPECT_EQ(runsOf(L"tvlstarter.exe").size(), started);
        EXPECT_TRUE(app_->gameRunning);
        EXPECT_EQ(app_->session.state, lc::kSessionRunning);
    }

    fs::path marker() const { return folder_ / L".launch"; }
    const fs::path& folder() const { return folder_; }

    std::shared_ptr<lc::testing::RecordingUiPort> ui_ = std::make_shared<lc::testing::RecordingUiPort>();
    std::shared_ptr<std::atomic<std::uint64_t>> offset_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    PublishedGame game_;
    lc::testing::FakePlan plan_;
    lc::testing::TempFolder games_;
    lc::testing::TempFolder runtimeData_;
    fs::path folder_ = games_ / L"Game";
    // Whatever the stand-ins left running goes with the test, after the app.
    lc::testing::ProgramsOfFolderEnd leftovers_{games_.path()};
    std::unique_ptr<lc::testing::PlayerApp> player_;
    App* app_ = nullptr;
    std::unique_ptr<TaskEndWindow> window_;
};

TEST_F(PlayRoadEndToEnd, PlayInstallsThenStartsTheGameWhoseNormalEndLeavesNoFailure)
{
    ASSERT_NO_FATAL_FAILURE(install());
    const lc::testing::ReadyEvent ready;
    planGame(ready, json::object(), 0);
    ASSERT_NO_FATAL_FAILURE(play());
    ASSERT_NO_FATAL_FAILURE(seeGameRunning(ready));
    ASSERT_NO_FATAL_FAILURE(playAndDismiss());
    ASSERT_NO_FATAL_FAILURE(endGame());

    EXPECT_EQ(app_->session.state, lc::kSessionIdle);
    EXPECT_EQ(app_->dialog, lc::kNoDialog) << lc::wideToUtf8(app_->messageTitle + L": " + app_->messageText);
    EXPECT_FALSE(app_->failedExit.has_value());
    EXPECT_TRUE(app_->sessionReport.is_null()) << app_->sessionReport.dump();
    EXPECT_TRUE(app_->failedSessionFolder.empty());
    EXPECT_TRUE(ui_->boxes.empty());
    // The game was started by the starter, from the folder, with the command
    // line the launcher recorded for the starter.
    const std::vector<json> starters = runsOf(L"tvlstarter.exe");
    ASSERT_EQ(starters.size(), 1u);
    EXPECT_EQ(lc::utf8ToWide(starters[0]["commandLine"].get<std::string>()), app_->launchCommandLine);
    EXPECT_EQ(lc::normalizedPathKey(lc::utf8ToWide(starters[0]["folder"].get<std::string>())),
              lc::normalizedPathKey(folder()));
    // Play again after the end starts a new session.
    app_->dispatchAction("play");
    EXPECT_EQ(app_->dialog, lc::kPrivacyDialog);
}

TEST_F(PlayRoadEndToEnd, AGameThatCrashesWithItsLogLeavesTheFailedSessionDialogAndItsReport)
{
    ASSERT_NO_FATAL_FAILURE(install());
    const lc::testing::ReadyEvent ready;
    planGame(ready, json::object({{"crashlog.log", kCrashLog}}), "0xC0000005");
    ASSERT_NO_FATAL_FAILURE(play());
    ASSERT_NO_FATAL_FAILURE(seeGameRunning(ready));
    ASSERT_NO_FATAL_FAILURE(playAndDismiss());
    ASSERT_NO_FATAL_FAILURE(endGame());

    EXPECT_EQ(app_->session.state, lc::kSessionIdle);
    EXPECT_EQ(app_->dialog, lc::kFailedSessionDialog);
    EXPECT_EQ(app_->messageTitle, L"Клиент сохранил отчёт об ошибке");
    EXPECT_NE(app_->messageText.find(L"0xC0000005"), std::wstring::npos) << lc::wideToUtf8(app_->messageText);
    ASSERT_TRUE(app_->failedExit.has_value());
    EXPECT_EQ(app_->failedExit->exitCode, 0xC0000005u);
    // The report carries the facts of this launch.
    ASSERT_TRUE(app_->sessionReport.is_object()) << app_->sessionReport.dump();
    EXPECT_EQ(app_->sessionReport.value("declaredGameVersion", json()), game_.build.version);
    EXPECT_EQ(app_->sessionReport.value("serverId", json()), kServerId);
    EXPECT_TRUE(app_->sessionReport.contains("launcherVersion"));
    EXPECT_TRUE(app_->pendingEvidence.is_null());
    EXPECT_TRUE(ui_->boxes.empty());
    // The dialog's "retry-entry" goes back on the Play road: the game no
    // longer runs, so the notice asks for the new attempt.
    app_->dispatchAction("retry-entry");
    EXPECT_EQ(app_->dialog, lc::kPrivacyDialog);
}

TEST_F(PlayRoadEndToEnd, PlayWhileTheGameRunsRestartsItOnceThePlayerConfirms)
{
    ASSERT_NO_FATAL_FAILURE(install());
    const lc::testing::ReadyEvent first;
    planGame(first, json::object(), 0);
    ASSERT_NO_FATAL_FAILURE(play());
    ASSERT_NO_FATAL_FAILURE(seeGameRunning(first));
    const lc::UniqueHandle firstGame = lastGame();
    ASSERT_TRUE(firstGame);

    // The preparation closes the running game before the starter starts a
    // new one; the first game's marker is given up for the new launch's.
    const lc::testing::ReadyEvent second;
    planGame(second, json::object(), 0);
    app_->dispatchAction("play");
    ASSERT_EQ(app_->dialog, lc::kPrivacyDialog);
    ASSERT_NO_FATAL_FAILURE(confirmNotice());
    EXPECT_EQ(WaitForSingleObject(firstGame.get(), 0), WAIT_OBJECT_0) << "the first game still runs";
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(firstGame.get(), &code);
    EXPECT_EQ(code, 0u) << "the first game was not closed through its window";

    // A stand-in records its run once it has started: the new game's start
    // says that the new starter has recorded too.
    ASSERT_NO_FATAL_FAILURE(seeGameRunning(second));
    EXPECT_EQ(runsOf(L"tvlstarter.exe").size(), 2u);
    EXPECT_EQ(runsOf(L"gta_sa.exe").size(), 2u);
    ASSERT_NO_FATAL_FAILURE(endGame());
    EXPECT_EQ(app_->dialog, lc::kNoDialog) << lc::wideToUtf8(app_->messageTitle + L": " + app_->messageText);
    EXPECT_TRUE(app_->sessionReport.is_null()) << app_->sessionReport.dump();
}

}  // namespace
