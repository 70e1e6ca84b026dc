/*
 * Checks what the launcher does with the life of a game session: events handed straight to
 * onGameSessionEvent, and whole launches followed through pollGame. The polled tests use a clock
 * of their own and recorded processes, or a real helper process running from the game folder.
 * State flows from the tracker in app.session through the event handler into the dialog, the
 * session report, the launch marker and the tray. The same poll also starts interface and graphics
 * changes that had to wait for the game, so several tests poll, finish the task and poll again, in
 * that order.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "core/files.h"
#include "core/text.h"
#include "install/manifest_mirrors.h"
#include "launcher/app/tests/app_fixture.h"
#include "launcher/launch/starter_profile.h"
#include "launcher/session/launch_marker.h"
#include "launcher/session/tests/fake_game.h"
#include "launcher/session/tests/fake_processes.h"

namespace {

using lc::App;
using lc::testing::IsolatedApp;
using lc::testing::PlayerApp;
using json = nlohmann::json;
namespace fs = std::filesystem;

// The base for the recorded times: the starter is created at +1 and the game at +2, both after the
// snapshot, and both end at +1000.
constexpr std::uint64_t kSnapshotTime = 134'000'000'000'000'000ull;
const std::wstring kFolderKey = L"c:\\games\\trevalon";
const std::wstring kSettingFailedTitle = L"Не удалось применить настройку";
// This text and kUnconfirmed begin with a space because they are appended to a finished sentence.
const std::wstring kAskForReport = L" Нажмите «Отправить в поддержку» или «Сохранить отчёт».";
const std::wstring kUnconfirmed = L" Причина завершения пока не подтверждена.";
// A crash log the tracker accepts when written during the session.
constexpr const char* kAcceptedCrashLog =
    "Assembly version: 1.2.3\r\n"
    "Crashed in: gta_sa.exe\r\n"
    "Stacktrace:\n"
    "1# 0x00401000 (GTA_SA.EXE + 0x5F)\n";

using Clock = lc::testing::TickClock;

using ThreadStart = std::function<std::thread(std::function<void()>)>;

// Normal mode (the poll does nothing in an isolated copy) with a clock of the
// test and a game folder of its own; startThread, when given, starts the
// App's threads.
struct PolledApp {
    // The order of the members matters: player is built from seams of the clock, and app refers to
    // an object player owns. Destruction runs backwards, so the app is gone before the game folder
    // and the clock.
    Clock clock;
    lc::testing::TempFolder game;
    PlayerApp player;
    App& app;

    explicit PolledApp(ThreadStart startThread = {})
        : player(seamsOf(clock, std::move(startThread))), app(*player.app)
    {
        app.model.gamePath = game.path().wstring();
    }
    // Static because it runs in the initialiser list, before the player and the app reference
    // exist.
    static lc::AppSeams seamsOf(const Clock& clock, ThreadStart startThread)
    {
        lc::AppSeams seams = clock.seams();
        seams.startThread = std::move(startThread);
        return seams;
    }

    // Reads the file on disk rather than the model, so a test can tell that a changed setting was
    // really saved.
    json savedSettings() const { return lc::readJsonFile(player.user / L"settings.json", json::object()); }
    void poll()
    {
        // 500 ms is the interval at which the tracker is asked, so a call of this helper is always
        // due; after 499 ms it would not be.
        clock.advance(500);
        app.pollGame();
    }
};

// A launch of the starter and the game, told to the app's tracker through
// recorded processes: the test decides when they run and how they end.
struct RecordedLaunch {
    // world keeps the process records and their exit codes, while current is the list the tracker
    // gets to see. A process can thus vanish from the list and still have an exit code to report.
    lc::testing::FakeProcesses world;
    lc::GameProcessList current;
    std::size_t starter = 0;
    std::size_t game = 0;

    explicit RecordedLaunch(App& app)
    {
        starter = world.add({.id = 100,
                             .exeName = L"tvlstarter.exe",
                             .imagePath = kFolderKey + L"\\tvlstarter.exe",
                             .creationTime = kSnapshotTime + 1});
        // The parent id 100 is the starter's id, which ties the game to this launch.
        game = world.add({.id = 200,
                          .parentId = 100,
                          .exeName = L"gta_sa.exe",
                          .imagePath = kFolderKey + L"\\gta_sa.exe",
                          .creationTime = kSnapshotTime + 2});
        // The lambda reads current through this at the time of the call, so later changes to the
        // list reach the tracker. For the same reason the object has to stay in place while the
        // app polls.
        app.session.seams = world.seams([this] { return current; });
        lc::PreLaunchSnapshot taken;
        taken.gameFolder = kFolderKey;
        taken.snapshotTime = kSnapshotTime;
        // begin needs the seams set above and leaves the session starting. The list is filled
        // afterwards, so it is the next poll that finds the game and moves the session to running.
        app.session.begin(world.starter(starter, false), taken, app.nowMs());
        current.processes = {world.record(starter), world.record(game)};
    }

    void end(DWORD gameCode)
    {
        // The exit codes are recorded before the list is emptied, so they are there when the
        // tracker misses the processes. The starter always ends with 0, which leaves gameCode to
        // decide between a normal end and a failure.
        world.end(game, gameCode, kSnapshotTime + 1000);
        world.end(starter, 0, kSnapshotTime + 1000);
        current.processes.clear();
    }
};

// Settings under which the project's starter profile applies to the model.
void useStarterProfile(App& app)
{
    app.model.gamePath = L"c:\\games\\trevalon";
    app.model.executable.clear();
    app.model.settings["launchProfile"] = std::string(lc::kStarterLaunchProfile);
    app.model.settings["manifestPath"] = "";
    app.model.settings["gameManifestUrl"] = lc::wideToUtf8(lc::canonicalManifestUrl());
    // Checks that the settings above really select the profile; otherwise a test expecting dialog
    // 5 would fail for a reason that has nothing to do with the dialog.
    ASSERT_TRUE(lc::starterProfileApplies(app.model, lc::isOfficialManifestUrl));
}

TEST(SessionEvents, AFailedSessionIsTitledByWhatItLeftBehind)
{
    struct Case {
        const char* name;
        json report;
        json observation;
        std::wstring message;
        bool fromCrashLog;
        std::wstring title;
        std::wstring text;
    };
    const json gameExit = {{"failureKind", "gameExit"}};
    const json timedOut = {{"launcherObservation", "gameStartupTimedOut"}};
    const std::wstring notStarted =
        L"Клиент не запустился. Закройте окно загрузки, если оно открыто, и попробуйте снова.";
    // The first two cases share the gameExit report and differ in fromCrashLog, which shows that a
    // crash log decides the title before the failure kind does. The last case has no message, so
    // the handler supplies its own text.
    const Case cases[] = {
        {"client crash log", gameExit, nullptr, L"crash log text", true, L"Клиент сохранил отчёт об ошибке",
         L"crash log text"},
        {"game crash", gameExit, nullptr, L"gta_sa.exe завершился с кодом 0xC0000005." + kUnconfirmed + kAskForReport,
         false, L"Игра неожиданно завершилась",
         L"gta_sa.exe завершился с кодом 0xC0000005." + kUnconfirmed + kAskForReport},
        {"start-up time-out", nullptr, timedOut, notStarted, false, L"Не удалось проверить состояние игры", notStarted},
        {"starter exit", {{"failureKind", "starterExit"}}, nullptr, L"tvlstarter.exe завершился с кодом 1.", false,
         L"Игра не запустилась", L"tvlstarter.exe завершился с кодом 1."},
        {"empty message", nullptr, nullptr, L"", false, L"Игра не запустилась",
         L"Процесс игры не появился. Попробуйте запустить её снова."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IsolatedApp fixture;
        App& app = *fixture.app;
        // The handler takes the report and the observation from the tracker, so they are planted
        // there instead of being passed with the event.
        app.session.report = c.report;
        app.session.observation = c.observation;
        app.onGameSessionEvent(lc::kSessionFailed, c.message, c.fromCrashLog);
        EXPECT_EQ(lc::wideToUtf8(app.messageTitle), lc::wideToUtf8(c.title));
        EXPECT_EQ(lc::wideToUtf8(app.messageText), lc::wideToUtf8(c.text));
    }
}

TEST(SessionEvents, TheFailedSessionDialogOpensForAReportUnderTheStarterProfile)
{
    struct Case {
        const char* name;
        bool starterProfile;
        json report;
        bool fromCrashLog;
        int dialog;
    };
    // Dialog 5 needs the starter profile together with a report or a crash log. With either half
    // missing, the plain message, dialog 4, opens.
    const Case cases[] = {
        {"report, profile", true, {{"failureKind", "gameExit"}}, false, 5},
        {"crash log without report, profile", true, nullptr, true, 5},
        {"neither report nor crash log, profile", true, nullptr, false, 4},
        {"report, other profile", false, {{"failureKind", "gameExit"}}, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IsolatedApp fixture;
        App& app = *fixture.app;
        if (c.starterProfile)
            useStarterProfile(app);
        else
            app.model.settings["launchProfile"] = "custom";
        app.session.report = c.report;
        app.onGameSessionEvent(lc::kSessionFailed, L"failed", c.fromCrashLog);
        EXPECT_EQ(app.dialog, c.dialog);
    }
}

TEST(SessionEvents, TheEndOfASessionReleasesTheMarkerRestoresTheWindowAndStartsAFreshReport)
{
    IsolatedApp fixture;
    App& app = *fixture.app;
    app.launchMarker = std::make_unique<lc::LaunchMarker>(lc::createLaunchMarker(fixture.game.path()));
    // Copied now, because the event destroys the marker object and the path is still needed to
    // check that the file has gone.
    const fs::path marker = app.launchMarker->path();
    ASSERT_TRUE(fs::exists(marker));
    // The launcher has to be hidden first, or the later checks of the window and the tray icon
    // would prove nothing.
    ASSERT_TRUE(app.hideToTray());
    // These four values belong to an earlier report. They have to be cleared, so that consent and
    // contents given for one session do not carry over to the next.
    app.privacyPassed = true;
    app.supportReportId = "report-1";
    app.supportReportBody = {{"body", 1}};
    app.pendingEvidence = {{"serverId", "s1"}};
    app.session.state = lc::kSessionEnded;

    app.onGameSessionEvent(lc::kSessionEnded, L"", false);

    EXPECT_EQ(app.launchMarker, nullptr);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_FALSE(app.hiddenInTray);
    EXPECT_FALSE(app.trayIconShown);
    EXPECT_EQ(app.dialog, 0);
    EXPECT_TRUE(app.sessionReport.is_null());
    EXPECT_TRUE(app.pendingEvidence.is_null());
    EXPECT_FALSE(app.privacyPassed);
    EXPECT_TRUE(app.supportReportId.empty());
    EXPECT_TRUE(app.supportReportBody.is_null());
    EXPECT_EQ(app.session.state, lc::kSessionIdle);
}

TEST(SessionEvents, TheReportCarriesTheLauncherVersionAndTheLaunchFactsOverTheSessionsOwn)
{
    IsolatedApp fixture;
    App& app = *fixture.app;
    app.session.state = lc::kSessionFailed;
    // Each key shows one rule of the merge: serverId is in both sources and the launch fact s1
    // wins, exitCode is in the session's report alone and stays 5, and the launcher version is
    // added on top.
    app.session.report = {{"failureKind", "gameExit"}, {"serverId", "from the session"}, {"exitCode", 5}};
    lc::GameExit exit;
    exit.processId = 200;
    exit.exitCode = 0xC0000005;
    // The exit record does not go into the report. It moves to failedExit with its code
    // 0xC0000005, while the report keeps the 5 it already had.
    app.session.lastExit = std::move(exit);
    app.pendingEvidence = {{"serverId", "s1"}, {"declaredGameVersion", "1.2"}, {"pinnedDxvkActive", true}};

    app.onGameSessionEvent(lc::kSessionFailed, L"crashed", false);

    const json expected = {{"failureKind", "gameExit"},   {"serverId", "s1"},
                           {"exitCode", 5},               {"declaredGameVersion", "1.2"},
                           {"pinnedDxvkActive", true},    {"launcherVersion", "2.0.117"}};
    EXPECT_EQ(app.sessionReport, expected);
    ASSERT_TRUE(app.failedExit.has_value());
    EXPECT_EQ(app.failedExit->exitCode, 0xC0000005u);
    // The tracker has handed over its data and is empty again, so the next session cannot inherit
    // this failure.
    EXPECT_TRUE(app.session.report.is_null());
    EXPECT_FALSE(app.session.lastExit.has_value());
}

TEST(SessionEvents, TheFirstRunningEventHidesTheLauncherWhenThePlayerAskedForIt)
{
    struct Case {
        const char* name;
        bool hideOnGame;
        bool alreadyRunning;
        int event;
        bool hidden;
    };
    // Hiding takes the setting, a running event and gameRunning still being false. The third case
    // sets gameRunning beforehand: a launcher the player has brought back must not be hidden again
    // by a repeated event.
    const Case cases[] = {
        {"asked", true, false, lc::kSessionRunning, true},
        {"not asked", false, false, lc::kSessionRunning, false},
        {"a later running event", true, true, lc::kSessionRunning, false},
        {"starting", true, false, lc::kSessionStarting, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IsolatedApp fixture;
        App& app = *fixture.app;
        app.model.settings["hideOnGame"] = c.hideOnGame;
        app.gameRunning = c.alreadyRunning;
        app.onGameSessionEvent(c.event, L"", false);
        EXPECT_EQ(app.hiddenInTray, c.hidden);
        EXPECT_EQ(app.dialog, 0);
    }
}

TEST(SessionPoll, APolledLaunchIsFollowedFromRunningToItsEnd)
{
    struct Case {
        const char* name;
        DWORD gameCode;
        int dialog;
        std::wstring title;
    };
    // The crash opens dialog 4 with a title of its own, while a normal exit leaves the dialog and
    // the title untouched.
    const Case cases[] = {
        {"normal exit", 0, 0, L""},
        {"crash", 0xC0000005, 4, L"Игра неожиданно завершилась"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PolledApp polled;
        App& app = polled.app;
        app.launchMarker = std::make_unique<lc::LaunchMarker>(lc::createLaunchMarker(polled.game.path()));
        app.pendingEvidence = {{"serverId", "s1"}};
        RecordedLaunch launch(app);

        polled.poll();
        EXPECT_EQ(app.session.state, lc::kSessionRunning);
        EXPECT_TRUE(app.gameRunning);

        launch.end(c.gameCode);
        // The end may take several polls to settle. 400 rounds of 500 ms cover 200 s of test time
        // without waiting for it, and the limit keeps a session that does not settle from looping
        // forever.
        for (int round = 0; round < 400 && app.session.state != lc::kSessionIdle; ++round) polled.poll();

        EXPECT_EQ(app.session.state, lc::kSessionIdle);
        EXPECT_FALSE(app.gameRunning);
        EXPECT_EQ(app.launchMarker, nullptr);
        EXPECT_EQ(app.dialog, c.dialog);
        EXPECT_EQ(lc::wideToUtf8(app.messageTitle), lc::wideToUtf8(c.title));
        if (c.gameCode == 0) {
            EXPECT_TRUE(app.sessionReport.is_null());
            continue;
        }
        // The beginning of the message is left open and shown on failure; the two closing
        // sentences are what a crash without a crash log must carry.
        EXPECT_TRUE(app.messageText.ends_with(kUnconfirmed + kAskForReport)) << lc::wideToUtf8(app.messageText);
        ASSERT_TRUE(app.sessionReport.is_object());
        EXPECT_EQ(app.sessionReport.value("launcherVersion", ""), "2.0.117");
        EXPECT_EQ(app.sessionReport.value("serverId", ""), "s1");
        ASSERT_TRUE(app.failedExit.has_value());
        EXPECT_EQ(app.failedExit->exitCode, 0xC0000005u);
    }
}

TEST(SessionPoll, TheTrackerIsAskedEvery500MsAndNeverInAnIsolatedCopy)
{
    struct Case {
        const char* name;
        bool isolated;
        std::uint64_t waited;
        int polls;
    };
    // The first pollGame call asks at once and the second depends on the time waited: 500 ms gives
    // 2 listings, 499 ms gives 1. An isolated copy makes none, although its session is starting as
    // well.
    const Case cases[] = {
        {"due", false, 500, 2},
        {"not yet due", false, 499, 1},
        {"isolated", true, 500, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clock clock;
        std::unique_ptr<IsolatedApp> isolated;
        std::unique_ptr<PlayerApp> player;
        if (c.isolated)
            isolated = std::make_unique<IsolatedApp>(clock.seams());
        else
            player = std::make_unique<PlayerApp>(clock.seams());
        // Just one of the two fixtures is built in a round, and c.isolated picks it here by the
        // same condition as above.
        App& app = c.isolated ? *isolated->app : *player->app;
        int polls = 0;
        app.session.state = lc::kSessionStarting;
        // The start is set to the current tick, so the session looks freshly begun and not long
        // overdue.
        app.session.startTickMs = app.nowMs();
        app.session.seams.listProcesses = [&polls] {
            ++polls;
            return lc::GameProcessList{false, {}};
        };
        app.pollGame();
        clock.advance(c.waited);
        app.pollGame();
        EXPECT_EQ(polls, c.polls);
    }
}

TEST(SessionPoll, AnInterfaceChangeWaitsForTheGameAndThenRunsAsATask)
{
    PolledApp polled;
    App& app = polled.app;
    app.interfacePending = true;
    app.model.settings["interfacePending"] = true;

    // Still starting: the session is live.
    app.session.state = lc::kSessionStarting;
    app.session.startTickMs = app.nowMs();
    app.session.seams.listProcesses = [] { return lc::GameProcessList{false, {}}; };
    polled.poll();
    EXPECT_TRUE(app.interfacePending);
    EXPECT_TRUE(lc::testing::taskDetailOf(app).empty());
    // Drops the live session, so that in the next step nothing but the process in the folder can
    // hold the change back.
    app.session.reset();

    {
        // A game started outside the launcher runs from the folder.
        lc::testing::HelperProcess game = lc::testing::startFakeGame(polled.game.path(), L"gta_sa.exe");
        // The tracker has no session now, so gameRunning has to come from finding the process in
        // the game folder.
        polled.poll();
        EXPECT_TRUE(app.gameRunning);
        EXPECT_TRUE(app.interfacePending);
        EXPECT_TRUE(lc::testing::taskDetailOf(app).empty());
        TerminateProcess(game.handle(), 0);
        // TerminateProcess only asks for the end and returns at once. Without the wait, the next
        // poll could still find the game running.
        game.wait(INFINITE);
    }

    polled.poll();
    EXPECT_FALSE(app.gameRunning);
    EXPECT_FALSE(app.interfacePending);
    // The flag is cleared on disk as soon as the task starts, not when it completes: busy is still
    // set just below.
    EXPECT_EQ(polled.savedSettings()["interfacePending"], false);
    {
        std::lock_guard lock(app.taskMutex);
        EXPECT_TRUE(app.busy);
        EXPECT_EQ(lc::wideToUtf8(app.taskTitle), "Меняем интерфейс");
    }
    lc::testing::finishTask(app);
    EXPECT_EQ(lc::wideToUtf8(lc::testing::taskDetailOf(app)), "Выбранный интерфейс применён.");
}

TEST(SessionPoll, AnInterfaceTaskThatMetTheGameAgainPutsTheChangeBackOnceItHasEnded)
{
    PolledApp polled;
    App& app = polled.app;
    lc::testing::HelperProcess game = lc::testing::startFakeGame(polled.game.path(), L"gta_sa.exe");
    {
        std::lock_guard lock(app.taskMutex);
        // Sets by hand the state a running interface task leaves when it finds the game open:
        // still busy, with the change marked as deferred.
        app.busy = true;
        app.interfaceDeferred = true;
    }
    polled.poll();
    // While the task counts as busy, the poll leaves the deferred change alone; it becomes pending
    // again after the task has finished.
    EXPECT_FALSE(app.interfacePending);

    lc::testing::finishTask(app);
    polled.poll();
    // The game still runs, so the change waits for its exit again.
    EXPECT_TRUE(app.interfacePending);
    // The change is written back to the settings file too, so it is not kept in memory alone.
    EXPECT_EQ(polled.savedSettings()["interfacePending"], true);
    EXPECT_TRUE(lc::testing::taskDetailOf(app).empty());
    TerminateProcess(game.handle(), 0);
    game.wait(INFINITE);
}

TEST(SessionPoll, AnInterfaceChangeThatMeetsTheGameInItsTaskStillAppliesAfterTheGameCloses)
{
    // The game starts after the poll has found the folder free and before
    // the task switches the interface.
    std::optional<lc::testing::HelperProcess> game;
    // Declared before polled because the thread hook captures it by reference, and filled after
    // polled because the folder is created there. It has to be set before the first poll, which
    // starts the game in it.
    std::filesystem::path gameFolder;
    bool gameStarted = false;
    PolledApp polled([&](std::function<void()> body) {
        // The hook runs when the app starts a thread, after the poll has made its check and before
        // the task's body begins, which puts the game exactly in that gap. exchange returns false
        // the first time alone, so the task after the game's exit does not start a second game.
        if (!std::exchange(gameStarted, true)) game.emplace(lc::testing::startFakeGame(gameFolder, L"gta_sa.exe"));
        return std::thread(std::move(body));
    });
    App& app = polled.app;
    gameFolder = polled.game.path();
    app.interfacePending = true;
    app.model.settings["interfacePending"] = true;

    polled.poll();
    ASSERT_TRUE(game.has_value());
    lc::testing::finishTask(app);
    // The task itself looks for the game again and gives up with this text instead of switching
    // files under a running game.
    EXPECT_EQ(lc::wideToUtf8(lc::testing::taskDetailOf(app)), "Интерфейс применится после закрытия игры");

    // This poll picks up the change the finished task has deferred. It finds the game still
    // running, so the change becomes pending and no new task starts.
    polled.poll();
    EXPECT_TRUE(app.interfacePending);
    EXPECT_EQ(polled.savedSettings()["interfacePending"], true);
    {
        std::lock_guard lock(app.taskMutex);
        EXPECT_FALSE(app.busy) << "no task while the game runs";
    }

    TerminateProcess(game->handle(), 0);
    game->wait(INFINITE);
    polled.poll();
    EXPECT_FALSE(app.interfacePending);
    lc::testing::finishTask(app);
    EXPECT_EQ(lc::wideToUtf8(lc::testing::taskDetailOf(app)), "Выбранный интерфейс применён.");
}

TEST(SessionPoll, AGraphicsChangeIsAppliedOnceAndALastingErrorIsSaidOnce)
{
    struct Case {
        const char* name;
        std::vector<const wchar_t*> files;
        int dialog;
    };
    // With both files in place the change fails and dialog 4 reports it; with an empty folder
    // there is nothing to do and no message.
    const Case cases[] = {
        {"nothing to switch", {}, 0},
        {"both ENB files", {L"_enbseries.asi", L"_enbseries.not_use_asi"}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PolledApp polled;
        App& app = polled.app;
        for (const wchar_t* name : c.files) lc::testing::writeFile(polled.game / name, "enb");
        app.graphicsPending = true;
        app.model.settings["graphicsPending"] = true;

        polled.poll();
        // The flag is cleared in memory and on disk in both cases. If it stayed set after an
        // error, the following polls would try again and reopen the message.
        EXPECT_FALSE(app.graphicsPending);
        EXPECT_EQ(polled.savedSettings()["graphicsPending"], false);
        EXPECT_EQ(app.dialog, c.dialog);
        if (c.dialog != 0) {
            EXPECT_EQ(lc::wideToUtf8(app.messageTitle), lc::wideToUtf8(kSettingFailedTitle));
        }

        // The player closes the message; the next polls bring no new one.
        app.dialog = 0;
        for (int round = 0; round < 3; ++round) polled.poll();
        EXPECT_EQ(app.dialog, 0);
    }
}

TEST(SessionPoll, AnEndWhoseEndWorkFailedStillBringsTheLauncherBackOnce)
{
    struct Case {
        const char* name;
        DWORD gameCode;
        bool failure;
    };
    const Case cases[] = {
        {"normal exit", 0, false},
        {"crash", 0xC0000005, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PolledApp polled;
        App& app = polled.app;
        app.launchMarker = std::make_unique<lc::LaunchMarker>(lc::createLaunchMarker(polled.game.path()));
        const fs::path marker = app.launchMarker->path();
        RecordedLaunch launch(app);
        app.hiddenInTray = true;
        // The client leaves a crash log the tracker cannot finish reading.
        const fs::path crashLog = polled.game / L"crashlog.log";
        lc::testing::writeFile(crashLog, kAcceptedCrashLog);
        app.session.crashLogPath = crashLog.wstring();
        int reads = 0;
        // Stands in for an error while the crash log is handled at the end of the session. The
        // counter shows whether later polls try the same work again.
        app.session.seams.startupCrashTest = [&reads](std::string_view) -> bool {
            ++reads;
            throw std::runtime_error("disk gone");
        };

        polled.poll();
        // Fatal, because the end of the game is of no use to the test unless the tracker has seen
        // it running.
        ASSERT_EQ(app.session.state, lc::kSessionRunning);
        launch.end(c.gameCode);
        for (int round = 0; round < 400 && app.session.state != lc::kSessionIdle; ++round) polled.poll();

        // One attempt is enough: the session goes idle, the marker is released and the window
        // comes back even though this step threw.
        EXPECT_EQ(reads, 1);
        EXPECT_EQ(app.session.state, lc::kSessionIdle);
        EXPECT_EQ(app.launchMarker, nullptr);
        EXPECT_FALSE(fs::exists(marker));
        EXPECT_FALSE(app.hiddenInTray);
        EXPECT_FALSE(app.gameRunning);
        EXPECT_EQ(app.dialog, 4);
        // The error is shown when no other message is due. After a normal exit it fills the dialog
        // as disk gone, while after a crash the player needs the crash message more.
        if (c.failure) {
            // The failure's own message stays; the error goes to the log.
            EXPECT_NE(lc::wideToUtf8(app.messageTitle), lc::wideToUtf8(kSettingFailedTitle));
            EXPECT_TRUE(app.messageText.ends_with(kAskForReport)) << lc::wideToUtf8(app.messageText);
        } else {
            EXPECT_EQ(lc::wideToUtf8(app.messageTitle), lc::wideToUtf8(kSettingFailedTitle));
            EXPECT_EQ(lc::wideToUtf8(app.messageText), "disk gone");
        }

        app.dialog = 0;
        for (int round = 0; round < 3; ++round) polled.poll();
        EXPECT_EQ(app.dialog, 0);
        EXPECT_EQ(reads, 1);
    }
}

TEST(SessionPoll, ATrackerErrorThatRepeatsOnEveryPollIsShownOnceUntilAPollSucceeds)
{
    PolledApp polled;
    App& app = polled.app;
    RecordedLaunch launch(app);
    bool listingFails = true;
    // Replaces the listing RecordedLaunch has set up. Both variables are captured by reference, so
    // the test can switch the failure on and off between polls.
    app.session.seams.listProcesses = [&listingFails, &launch] {
        if (listingFails) throw std::runtime_error("no process list");
        return launch.current;
    };

    polled.poll();
    EXPECT_EQ(app.dialog, 4);
    EXPECT_EQ(lc::wideToUtf8(app.messageTitle), lc::wideToUtf8(kSettingFailedTitle));
    EXPECT_EQ(lc::wideToUtf8(app.messageText), "no process list");
    // Closing the message by hand makes a new one visible: if a later poll reported the error
    // again, dialog would return to 4.
    app.dialog = 0;
    for (int round = 0; round < 3; ++round) polled.poll();
    EXPECT_EQ(app.dialog, 0) << "the same error is not shown again";
    EXPECT_EQ(app.session.state, lc::kSessionStarting) << "the session waits for a poll that goes through";

    // Once a poll has gone through, the error is news again.
    listingFails = false;
    // This poll gets the real list, finds the game and moves the session to running. It also ends
    // the silence about the error, so the same text may be shown once more.
    polled.poll();
    EXPECT_EQ(app.session.state, lc::kSessionRunning);
    listingFails = true;
    polled.poll();
    EXPECT_EQ(app.dialog, 4);
    EXPECT_EQ(lc::wideToUtf8(app.messageText), "no process list");
}

}  // namespace
