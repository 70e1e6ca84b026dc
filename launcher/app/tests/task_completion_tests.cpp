/*
 * Tests what the window does once a background task has ended. A task leaves its outcome in slots
 * of the app guarded by taskMutex: result text, verified folder, polled release, requests to go
 * on, launched session and folder lock. The tests fill these slots by hand and mostly call
 * onTaskFinished() directly, then check the dialog, the next task and whether the folder can be
 * locked again. The slots must be filled before the call, and taskMutex is released before it and
 * taken again to read them afterwards.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/text.h"
#include "install/installed_state.h"
#include "launcher/app/dialog_ids.h"
#include "launcher/app/tests/app_fixture.h"
#include "launcher/app/tests/recording_ui_port.h"
#include "launcher/launch/starter_profile.h"

namespace {

using lc::App;
using lc::kMessageDialog;
using lc::GameFolderLock;
using lc::PlayRepair;
using lc::testing::IsolatedApp;
using lc::testing::PlayerApp;
using lc::testing::writeFile;

// The text expected for every refused request, whether the folder, the server or the source
// differs; the title tells preparing from launching.
constexpr wchar_t kSelectionChanged[] =
    L"Выбранная папка игры или сервер изменились. Нажмите «Играть» для нового выбора.";

// An isolated launcher with a local manifest source, as a task has just left
// its slots: the test fills them and calls the completion.
struct Finished {
    // Comes first because app and folder are initialised from it.
    IsolatedApp isolated;
    App& app = *isolated.app;
    std::filesystem::path folder = isolated.game.path();

    // Only the path of the manifest is set; a test that needs a published version writes the file
    // itself. The installation is computed again because the source has changed after the app was
    // built.
    explicit Finished(lc::AppSeams seams = {}) : isolated(std::move(seams))
    {
        app.model.settings["manifestPath"] = lc::wideToUtf8((folder / L"manifest.json").wstring());
        app.recomputeInstallation();
    }
    std::int32_t serverId() const { return app.model.servers.at(static_cast<std::size_t>(app.model.selectedServer)).id; }
    // Matches the current selection in folder, source and server, so the completion accepts it as
    // it stands; a test spoils one field to have it refused.
    PlayRepair request() const { return {folder, app.manifestSource(), serverId(), "", false}; }
    // The folder reads as ready to play with build version.
    void install(const std::string& version)
    {
        writeFile(folder / L"gta_sa.exe", "game");
        writeFile(folder / L"game.exe", "game");
        app.model.executable = (folder / L"game.exe").wstring();
        lc::writeInstalledState(folder, lc::makeInstalledState(folder, app.manifestSource(), version, false));
        app.recomputeInstallation();
    }
    // A published build other than the installed one: the folder reads as
    // needing an update.
    void publishOther() { app.acceptGameRelease({app.manifestSource(), "20990101-other", ++app.releasePollSequence}); }
    lc::Server& server() { return app.model.servers.at(static_cast<std::size_t>(app.model.selectedServer)); }
    // Puts the app where a finished task leaves it: still busy, with the result in taskDetail. No
    // thread is involved, so the test can call onTaskFinished() itself.
    void leave(std::wstring result, bool overlay = true)
    {
        std::lock_guard lock(app.taskMutex);
        app.busy = true;
        app.taskDetail = std::move(result);
        app.progressShown = overlay;
    }
};

// Tries to take the folder's lock and lets it go on return; an exception means that it is still
// held. After a completion, true therefore shows that the task's lock was released.
bool lockable(const std::filesystem::path& folder)
{
    try {
        GameFolderLock lock(folder);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

TEST(TaskCompletion, PlainTaskEndsAsItsResultSays)
{
    // The flags put the app in the state before the completion, dialog and title are what must
    // follow. A dialog of 0 stands for no message, which the check below treats in two ways.
    struct Case {
        const char* name;
        bool cancelled;
        bool overlay;
        const wchar_t* result;
        bool requiredCheck;  // a required verification of the current folder passed
        bool reportSend;
        int dialog;
        const wchar_t* title;
    };
    const Case cases[] = {
        {"a result is shown", false, false, L"Файлы проверены.", false, false, kMessageDialog, L"Результат"},
        {"a cancel behind the overlay says so", true, true, L"Отменено", false, false, kMessageDialog,
         L"Операция отменена"},
        {"a cancel without the overlay closes silently", true, false, L"Отменено", false, false, 0, L""},
        {"a passed required verification closes silently", false, true, L"Файлы проверены.", true, false, 0, L""},
        {"a support report opens its own dialog", false, true, L"Отчёт отправлен", false, true, 5,
         L"Отчёт в поддержку"},
        {"nothing to say shows nothing", false, true, L"", false, false, 0, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Finished run;
        run.leave(c.result, c.overlay);
        run.app.cancel = c.cancelled;
        run.app.requiredCheckRunning = c.requiredCheck;
        run.app.reportSendPending = c.reportSend;
        if (c.requiredCheck) {
            // Passing the check means that the verified folder equals the current one; the flag
            // alone would not say that the files were found good.
            std::lock_guard lock(run.app.taskMutex);
            run.app.verifiedFolder = run.folder;
        }
        // A marker, so that a completion that leaves the dialog alone can be told from one that
        // closes it.
        run.app.dialog = 7;
        run.app.onTaskFinished();
        // A silent end keeps the dialog that was open, except after a required check, which closes
        // it. The cancel without an overlay thus expects 7, the passed required check 0.
        EXPECT_EQ(run.app.dialog, c.dialog == 0 && !c.requiredCheck ? 7 : c.dialog);
        if (c.dialog != 0) {
            EXPECT_EQ(run.app.messageTitle, c.title);
            EXPECT_EQ(run.app.messageText, c.result);
        }
        EXPECT_FALSE(run.app.requiredCheckRunning);
        EXPECT_FALSE(run.app.reportSendPending);
        // Taken after the completion has returned, to read the slots it emptied.
        std::lock_guard lock(run.app.taskMutex);
        EXPECT_FALSE(run.app.busy);
        EXPECT_TRUE(run.app.taskDetail.empty());
    }
}

// The release that a task polled on its way counts even if the task then failed: it is accepted,
// and the failure is still shown.
TEST(TaskCompletion, AReleaseOfAFailedTaskIsStillAccepted)
{
    Finished run;
    run.leave(L"Сеть недоступна");
    {
        std::lock_guard lock(run.app.taskMutex);
        run.app.polledRelease = lc::GameRelease{run.app.manifestSource(), "20270101-r", 7};
    }
    run.app.onTaskFinished();
    ASSERT_TRUE(run.app.acceptedRelease);
    EXPECT_EQ(run.app.acceptedRelease->version, "20270101-r");
    EXPECT_EQ(run.app.acceptedRelease->sequence, 7u);
    EXPECT_EQ(run.app.messageText, L"Сеть недоступна");
    // An answer from before it loses against the kept one.
    run.app.acceptGameRelease({run.app.manifestSource(), "20260101-old", 6});
    EXPECT_EQ(run.app.acceptedRelease->version, "20270101-r");
}

// A request remembers the folder, source and server it was made for. If one of them no longer
// matches when the task ends, the flow must stop, or it would go on with a selection the player
// has left.
TEST(TaskCompletion, RequestsForAnotherSelectionAreRefusedAndLetTheFolderGo)
{
    enum class Slot { Repair, Play };
    enum class Change { Folder, Server, Source };
    struct Case {
        const char* name;
        Slot slot;
        Change change;
        const wchar_t* title;
    };
    const Case cases[] = {
        {"repair after a folder change", Slot::Repair, Change::Folder, L"Не удалось подготовить игру"},
        {"repair after a server change", Slot::Repair, Change::Server, L"Не удалось подготовить игру"},
        {"play after a folder change", Slot::Play, Change::Folder, L"Не удалось запустить игру"},
        {"play after a server change", Slot::Play, Change::Server, L"Не удалось запустить игру"},
        {"play after a source change", Slot::Play, Change::Source, L"Не удалось запустить игру"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Finished run;
        PlayRepair request = run.request();
        // The request is altered instead of the app. The comparison sees the same mismatch, and
        // the app's own folder stays the one whose lock is checked.
        if (c.change == Change::Folder) request.folder = run.folder / L"other";
        if (c.change == Change::Server) request.serverId += 100;
        if (c.change == Change::Source) request.source += ".old";
        run.leave(L"Игра готова к запуску.");
        {
            std::lock_guard lock(run.app.taskMutex);
            (c.slot == Slot::Repair ? run.app.repairRequest : run.app.playRequest) = request;
            // The lock as a task hands it over. A refusal has no further use for it and must let
            // it go, or the next task could not lock the folder.
            run.app.taskLock = std::make_unique<GameFolderLock>(run.folder);
        }
        run.app.onTaskFinished();
        EXPECT_EQ(run.app.dialog, kMessageDialog);
        EXPECT_EQ(run.app.messageTitle, c.title);
        EXPECT_EQ(run.app.messageText, kSelectionChanged);
        EXPECT_TRUE(lockable(run.folder));
        std::lock_guard lock(run.app.taskMutex);
        EXPECT_FALSE(run.app.repairRequest);
        EXPECT_FALSE(run.app.playRequest);
    }
}

TEST(TaskCompletion, ACancelledTaskNeverContinuesTheFlow)
{
    Finished run;
    run.leave(L"Игра готова к запуску.");
    {
        std::lock_guard lock(run.app.taskMutex);
        // Both requests match the current selection, so the cancel alone is what keeps them from
        // going on.
        run.app.playRequest = run.request();
        run.app.repairRequest = run.request();
        run.app.fetchedLauncherDocument = nlohmann::json();
        run.app.taskLock = std::make_unique<GameFolderLock>(run.folder);
    }
    run.app.cancel = true;
    run.app.onTaskFinished();
    // The cancel also wins over the result text, which says that the game is ready.
    EXPECT_EQ(run.app.messageTitle, L"Операция отменена");
    EXPECT_TRUE(lockable(run.folder));
    std::lock_guard lock(run.app.taskMutex);
    EXPECT_FALSE(run.app.busy);
}

TEST(TaskCompletion, APlayRequestForAFolderWithoutTheGameAsksToCheckIt)
{
    Finished run;
    run.leave(L"Игра готова к запуску.");
    {
        std::lock_guard lock(run.app.taskMutex);
        run.app.playRequest = run.request();
        run.app.taskLock = std::make_unique<GameFolderLock>(run.folder);
    }
    // Makes sure of the starting point: below 2 the folder has neither a ready game nor one that
    // needs an update, and the request cannot continue.
    ASSERT_LT(run.app.installState(), 2);
    run.app.onTaskFinished();
    EXPECT_EQ(run.app.messageTitle, L"Подготовка игры");
    EXPECT_EQ(run.app.messageText, L"Проверьте файлы в выбранной папке игры.");
    EXPECT_TRUE(lockable(run.folder));
}

// A folder is confirmed when the check's verified folder is still the selected one. If the player
// chose another folder meanwhile, the executable, the confirmed path and the poll time all have to
// stay as they were.
TEST(TaskCompletion, OnlyTheCurrentVerifiedFolderIsConfirmed)
{
    for (const bool current : {true, false}) {
        SCOPED_TRACE(current ? "the current folder" : "a folder left during the check");
        Finished run;
        run.app.model.settings["launchProfile"] = std::string(lc::kStarterLaunchProfile);
        // Names a file that does not exist, so a later change to tvlstarter.exe shows that the
        // completion chose the executable again for the starter profile.
        run.app.model.executable = (run.folder / L"missing.exe").wstring();
        writeFile(run.folder / L"tvlstarter.exe", "starter");
        writeFile(run.folder / L"gta_sa.exe", "game");
        lc::writeInstalledState(run.folder,
                                lc::makeInstalledState(run.folder, run.app.manifestSource(), "20260101-v", false));
        // A marker value: 0 afterwards shows that the completion reset the poll time, 99 that it
        // did not touch it.
        run.app.nextReleasePollMs = 99;
        run.leave(L"");
        {
            std::lock_guard lock(run.app.taskMutex);
            run.app.verifiedFolder = current ? run.folder : run.folder / L"elsewhere";
        }
        run.app.onTaskFinished();
        if (current) {
            EXPECT_EQ(run.app.model.executable, (run.folder / L"tvlstarter.exe").wstring());
            EXPECT_EQ(run.app.model.settings.value("confirmedGamePath", ""), lc::wideToUtf8(run.folder.wstring()));
            EXPECT_EQ(run.app.nextReleasePollMs, 0u);
        } else {
            EXPECT_EQ(run.app.model.executable, (run.folder / L"missing.exe").wstring());
            EXPECT_FALSE(run.app.model.settings.contains("confirmedGamePath"));
            EXPECT_EQ(run.app.nextReleasePollMs, 99u);
        }
    }
}

// With closePending set the session in the slot is not taken over, although it says that the game
// runs. The app's own session stays idle, the slot is emptied and the folder lock is released.
TEST(TaskCompletion, AClosingLauncherDropsTheLaunchedSession)
{
    Finished run;
    run.leave(L"");
    {
        std::lock_guard lock(run.app.taskMutex);
        run.app.launchedSession = std::make_unique<lc::LaunchedSession>();
        run.app.launchedSession->session.state = lc::kSessionRunning;
        run.app.taskLock = std::make_unique<GameFolderLock>(run.folder);
    }
    run.app.closePending = true;
    run.app.onTaskFinished();
    EXPECT_EQ(run.app.session.state, lc::kSessionIdle);
    EXPECT_TRUE(lockable(run.folder));
    std::lock_guard lock(run.app.taskMutex);
    EXPECT_FALSE(run.app.launchedSession);
}

// During Quick Play the live model holds the link's values and pendingModel the player's own. The
// completion must swap the own model back before settings are saved, or the link's nickname and
// folder would end up in the player's file.
TEST(TaskCompletion, ALaunchAfterQuickPlayBringsThePlayersOwnModelBack)
{
    for (const bool cancelled : {false, true}) {
        // Both runs expect the same: a cancel that comes once the session exists cannot undo the
        // launch, so the session is taken over all the same.
        SCOPED_TRACE(cancelled ? "cancelled while launching" : "launched");
        PlayerApp player;
        App& app = *player.app;
        app.model.nickname = L"Own_Name";
        app.model.gamePath = (player.user / L"own").wstring();
        // Has to be copied before the next lines overwrite the nickname and the folder in the live
        // model.
        app.pendingModel = app.model;
        app.model.nickname = L"Link_Name";
        app.model.gamePath = (player.user / L"QuickPlayFolder").wstring();
        app.pendingEvidence = nlohmann::json{{"serverId", 1}};
        {
            std::lock_guard lock(app.taskMutex);
            app.busy = true;
            app.launchedSession = std::make_unique<lc::LaunchedSession>();
            app.launchedSession->session.state = lc::kSessionStarting;
            // Should travel two ways: into pendingEvidence beside the server's id, and into the
            // saved settings as directXWrapper.
            app.launchedSession->pinnedDxvkActive = true;
        }
        app.cancel = cancelled;
        app.graphicsPending = true;
        app.onTaskFinished();

        EXPECT_EQ(app.session.state, lc::kSessionStarting);
        EXPECT_FALSE(app.pendingModel);
        EXPECT_EQ(app.model.nickname, L"Own_Name");
        EXPECT_EQ(app.model.gamePath, (player.user / L"own").wstring());
        EXPECT_EQ(app.pendingEvidence.value("pinnedDxvkActive", false), true);
        EXPECT_FALSE(app.graphicsPending);
        const nlohmann::json saved = nlohmann::json::parse(lc::testing::readFile(player.user / L"settings.json"));
        // The fallbacks here and in the next check are the opposite of the expected values, so a
        // missing key fails as well.
        EXPECT_EQ(saved.value("directXWrapper", false), true);
        EXPECT_EQ(saved.value("graphicsPending", true), false);
        // Searches the whole text of the file, so a value of the link is found under any key.
        EXPECT_EQ(saved.dump().find("Link_Name"), std::string::npos);
        EXPECT_EQ(saved.dump().find("QuickPlayFolder"), std::string::npos);
    }
}

TEST(TaskCompletion, AnEndThatCannotBeFinishedIsShownInsteadOfEscaping)
{
    // Joining the task thread from itself fails as a broken join would; the
    // completion must report it, not throw into the window procedure.
    IsolatedApp isolated;
    App& app = *isolated.app;
    // Holds the task's body back until startTask() has returned and taskThread is set. Without it
    // the body could run first and find no thread to join, and the failure this test needs would
    // not occur.
    std::promise<void> started;
    std::shared_future<void> go = started.get_future().share();
    app.startTask(
        L"Проверка",
        [&app, go] {
            go.wait();
            app.onTaskFinished();
            return std::wstring();
        },
        false);
    started.set_value();
    // The failed join from inside leaves the thread joinable, so it is joined here; after that the
    // fields written on it can be read.
    app.taskThread.join();
    EXPECT_EQ(app.dialog, kMessageDialog);
    EXPECT_EQ(app.messageTitle, L"Не удалось завершить задачу");
    EXPECT_FALSE(app.messageText.empty());
}

// A thread starter that keeps a continuation's task body instead of running
// it, so the test sees which task the completion started.
struct HeldTask {
    // Written by the starter through this, so a HeldTask has to be declared before the app that
    // uses its seams.
    std::function<void()> body;

    lc::AppSeams seams()
    {
        lc::AppSeams seams;
        seams.startThread = [this](std::function<void()> started) {
            body = std::move(started);
            return std::thread();
        };
        seams.ui = std::make_shared<lc::testing::RecordingUiPort>();
        return seams;
    }
};

// An empty string means that no task is under way. The title is read under the same lock as busy,
// so the two belong together.
std::wstring startedTask(App& app)
{
    std::lock_guard lock(app.taskMutex);
    return app.busy ? app.taskTitle : std::wstring();
}

TEST(TaskCompletion, TheFirstFilledSlotInTheFixedOrderContinues)
{
    // Every slot leads somewhere the test can see: the repair and the play
    // request name another folder, the looked-up roster lost the main server,
    // the launched session is taken over.
    struct Case {
        const char* name;
        bool repair, document, launched, play, cancelled;
        const wchar_t* title;  // empty: no message
        bool sessionTaken;
    };
    // Each of the first four cases drops the slot that won the one before, so the next in the
    // order has to show itself. In the last case all four are filled, and the cancel passes over
    // everything but the session.
    const Case cases[] = {
        {"the repair request first", true, true, true, true, false, L"Не удалось подготовить игру", false},
        {"then the launcher document", false, true, true, true, false, L"Не удалось подготовить вход", false},
        {"then the launched session", false, false, true, true, false, L"", true},
        {"then the play request", false, false, false, true, false, L"Не удалось запустить игру", false},
        {"a cancel keeps only the launched session", true, true, true, true, true, L"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Finished run;
        // Makes the fetched document end in a refusal with a title of its own, which tells it from
        // the two requests.
        run.server().mainRoster = false;
        PlayRepair elsewhere = run.request();
        elsewhere.folder = run.folder / L"other";
        // An empty result and no overlay: a message seen below can then come only from the
        // continuation.
        run.leave(L"", false);
        {
            std::lock_guard lock(run.app.taskMutex);
            if (c.repair) run.app.repairRequest = elsewhere;
            if (c.document) run.app.fetchedLauncherDocument = nlohmann::json();
            if (c.launched) {
                run.app.launchedSession = std::make_unique<lc::LaunchedSession>();
                run.app.launchedSession->session.state = lc::kSessionStarting;
            }
            if (c.play) run.app.playRequest = elsewhere;
            run.app.taskLock = std::make_unique<GameFolderLock>(run.folder);
        }
        run.app.cancel = c.cancelled;
        run.app.dialog = 7;
        run.app.onTaskFinished();
        if (*c.title) {
            EXPECT_EQ(run.app.dialog, kMessageDialog);
            EXPECT_EQ(run.app.messageTitle, c.title);
        } else {
            // The marker is still there, so taking the session over showed no dialog.
            EXPECT_EQ(run.app.dialog, 7);
        }
        EXPECT_EQ(run.app.session.state, c.sessionTaken ? lc::kSessionStarting : lc::kSessionIdle);
        // A lock no continuation handed on is closed with the locals.
        EXPECT_TRUE(lockable(run.folder));
        std::lock_guard lock(run.app.taskMutex);
        EXPECT_FALSE(run.app.busy);
        // All slots are emptied, including those that did not get their turn; one left behind
        // would be picked up by the completion of some later task.
        EXPECT_FALSE(run.app.repairRequest || run.app.fetchedLauncherDocument || run.app.launchedSession ||
                     run.app.playRequest || run.app.taskLock);
    }
}

TEST(TaskCompletion, AFinishedRepairPlaysAgainAsTheAttemptsSecondTry)
{
    // Ready to play: the attempt goes on with its repair spent, so another
    // published build now ends it instead of repairing again.
    {
        Finished run;
        run.install("20260101-a");
        ASSERT_EQ(run.app.installState(), 3);
        // The manifest offers 20260101-b while 20260101-a is installed. The app has not accepted
        // that release, so the folder still reads as ready, and only the preparation task finds
        // the difference when it reads the manifest.
        writeFile(run.folder / L"manifest.json",
                  R"({"files":[{"path":"a.dat","sha256":")" + std::string(64, 'a') +
                      R"(","size":1}],"version":"20260101-b"})");
        run.leave(L"Файлы игры готовы.");
        {
            std::lock_guard lock(run.app.taskMutex);
            run.app.repairRequest = run.request();
            // The repair counts as finished when the folder it verified is the one the request
            // names.
            run.app.verifiedFolder = run.folder;
        }
        run.app.onTaskFinished();
        EXPECT_EQ(startedTask(run.app), L"Подготавливаем запуск");
        // This task really runs, as no thread starter was replaced; its result may be read once
        // the thread has ended.
        run.app.taskThread.join();
        EXPECT_EQ(lc::testing::taskDetailOf(run.app),
                  L"Во время проверки появилась другая версия игры. Запустите обновление.");
    }
    // Another build appeared during the install: no further task.
    {
        Finished run;
        run.install("20260101-a");
        // Here the app already knows of the other build when the repair ends, so the state is 2
        // and the attempt stops in the completion, before a preparation task is started.
        run.publishOther();
        ASSERT_EQ(run.app.installState(), 2);
        run.leave(L"Файлы игры готовы.");
        {
            std::lock_guard lock(run.app.taskMutex);
            run.app.repairRequest = run.request();
            run.app.verifiedFolder = run.folder;
        }
        run.app.onTaskFinished();
        EXPECT_EQ(run.app.messageTitle, L"Не удалось подготовить игру");
        EXPECT_EQ(run.app.messageText, L"Во время проверки появилась другая версия игры. Запустите обновление.");
        EXPECT_EQ(startedTask(run.app), L"");
    }
}

// Once the address has been looked up, the folder's state decides between playing and updating,
// and lookupArgB decides if an update is still allowed. That flag matters for an outdated folder
// alone: a ready one plays either way.
TEST(TaskCompletion, ALookedUpAddressPlaysOrUpdatesByTheFolder)
{
    struct Case {
        const char* name;
        bool ready;       // the folder reads as ready to play
        bool afterRepair; // lookup b: the attempt already had its update
        const wchar_t* task;
        const wchar_t* message;
    };
    const Case cases[] = {
        {"a ready folder plays with the address checked", true, false, L"Подготавливаем запуск", L""},
        {"after this attempt's update it still plays", true, true, L"Подготавливаем запуск", L""},
        {"an outdated folder is updated first", false, false, L"", L"Закройте игру перед обновлением файлов"},
        {"an update needed again ends the attempt", false, true, L"",
         L"После проверки версия изменилась. Повторите обновление."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before run, because the app inside run keeps a starter that points to it.
        HeldTask held;
        Finished run(held.seams());
        // Keeps the server on the main roster, so the document leads on to the folder's state
        // instead of being refused.
        run.server().mainRoster = true;
        run.install("20260101-a");
        if (!c.ready) run.publishOther();
        // The install task refuses at once while a tracked game runs: the
        // refusal shows the completion went to it.
        if (!c.ready) run.app.session.state = lc::kSessionRunning;
        run.leave(L"");
        {
            std::lock_guard lock(run.app.taskMutex);
            // The roster could not be refreshed and the main route was kept.
            run.app.fetchedLauncherDocument = nlohmann::json();
            run.app.lookupArgB = c.afterRepair;
        }
        run.app.onTaskFinished();
        // Empty for an outdated folder: both of its cases end in a message, and the text tells the
        // refused update from the attempt that is over.
        EXPECT_EQ(startedTask(run.app), c.task);
        if (*c.message) {
            EXPECT_EQ(run.app.messageTitle, L"Не удалось подготовить вход");
            EXPECT_EQ(run.app.messageText, c.message);
        } else {
            EXPECT_NE(run.app.dialog, kMessageDialog);
        }
        std::lock_guard lock(run.app.taskMutex);
        // The flag belongs to one lookup; left on, it would deny the next attempt its update.
        EXPECT_FALSE(run.app.lookupArgB);
    }
}

TEST(TaskCompletion, APlayRequestLaunchesAReadyFolderAndUpdatesAnOutdatedOne)
{
    // Ready: the launch takes over from the preparation.
    {
        Finished run;
        run.install("20260101-a");
        run.app.dialog = 7;
        // Set to true so that the check below proves something: the launch has to clear what an
        // earlier poll left here.
        run.app.gameRunning = true;
        run.leave(L"Игра готова к запуску.");
        {
            std::lock_guard lock(run.app.taskMutex);
            run.app.playRequest = run.request();
            run.app.playRequest->version = "20260101-a";
            run.app.taskLock = std::make_unique<GameFolderLock>(run.folder);
        }
        run.app.onTaskFinished();
        EXPECT_EQ(run.app.dialog, 0);
        EXPECT_FALSE(run.app.gameRunning);
        // A filled command line shows that the completion went as far as launching and did not
        // stop at the state check.
        EXPECT_FALSE(run.app.launchCommandLine.empty());
    }
    // Outdated, first time: the lock is let go and the update asked for;
    // after this attempt's repair: the attempt ends.
    for (const bool afterRepair : {false, true}) {
        SCOPED_TRACE(afterRepair ? "after a repair" : "first update");
        Finished run;
        run.install("20260101-a");
        run.publishOther();
        // As in the lookup test, a running session makes the update refuse at once, so its message
        // proves that the completion asked for it.
        run.app.session.state = lc::kSessionRunning;
        run.leave(L"Игра готова к запуску.");
        {
            std::lock_guard lock(run.app.taskMutex);
            run.app.playRequest = run.request();
            // Says that this attempt has had its repair. With false the outdated folder is sent to
            // the update; with true the attempt ends, so that releases appearing in a row cannot
            // keep it going round.
            run.app.playAfterRepair = afterRepair;
            run.app.taskLock = std::make_unique<GameFolderLock>(run.folder);
        }
        run.app.onTaskFinished();
        EXPECT_EQ(run.app.messageTitle, L"Не удалось запустить игру");
        EXPECT_EQ(run.app.messageText, afterRepair
                                           ? L"Во время проверки появилась другая версия игры. Запустите обновление."
                                           : L"Закройте игру перед обновлением файлов");
        // Both ways release the lock: the update needs to lock the folder for itself, and an ended
        // attempt has no use for it.
        EXPECT_TRUE(lockable(run.folder));
    }
}

}  // namespace
