/*
 * Sends button ids to dispatchAction and checks which task starts, which dialog is left open and
 * whether a repaint was asked for. PlayUi prepares the game folder, and startedTask() tells the
 * tasks apart by their titles. The outcome depends on the folder's state, the nickname, the
 * session state, the session report and the privacy notice.
 */
#include <gtest/gtest.h>

#include <string>

#include "install/installed_state.h"
#include "launcher/app/dialog_ids.h"
#include "launcher/config/configuration_loading.h"
#include "launcher/launch/starter_profile.h"
#include "launcher/ui/tests/ui_fixture.h"

namespace {

using lc::App;
using lc::testing::UiApp;

// These must match the titles the app sets, since the title is how a test knows which task was
// started.
constexpr wchar_t kInstallTask[] = L"Получаем список файлов";
constexpr wchar_t kPreparationTask[] = L"Подготавливаем запуск";
constexpr wchar_t kNoTask[] = L"";

// An isolated launcher whose started tasks are held, with a game folder that
// reads as ready to play or as empty.
struct PlayUi {
    // Declared before app, because the reference below is bound to a member of ui.
    UiApp ui{true};
    App& app = ui.app;

    explicit PlayUi(bool ready)
    {
        ui.useServers(2);
        // The same source goes into the settings and into the installed state, so that the folder
        // counts as installed from the manifest the launcher asks for.
        const std::string source = lc::builtInLauncherDocument(false).value("gameManifestUrl", std::string());
        app.model.settings["launchProfile"] = std::string(lc::kStarterLaunchProfile);
        app.model.settings["gameManifestUrl"] = source;
        app.model.settings.erase("manifestPath");
        app.model.executable.clear();
        app.model.gamePath = ui.fixture.game.path().wstring();
        if (ready)
            lc::writeInstalledState(ui.fixture.game.path(),
                                    lc::makeInstalledState(ui.fixture.game.path(), source,
                                                           lc::kPublishedVersionFloor, true));
        // Comes after the settings and the state file, because it works out from them whether the
        // folder is ready.
        app.recomputeInstallation();
        // Uses up the repaint asked for during setup, so that a later repainted() speaks only for
        // the action under test.
        ui.repainted();
    }
    // A started task is held and leaves the app busy; this clears it before ui is destroyed.
    ~PlayUi() { ui.setBusy(false); }

    std::wstring startedTask()
    {
        // The lock covers both busy and the title, and the title is copied while it is held.
        // Without a running task the result is empty, which equals kNoTask.
        std::lock_guard lock(app.taskMutex);
        return app.busy ? app.taskTitle : std::wstring();
    }
    void openFailedSessionDialog()
    {
        // The dialog and its report belong together: the buttons do nothing when the dialog is
        // open without a report.
        app.dialog = lc::kFailedSessionDialog;
        app.sessionReport = {{"exitCode", 1}};
    }
};

TEST(PlayActions, TheFailedSessionButtonsActOnlyOnTheReportTheyWereShownWith)
{
    for (const char* id : {"retry-entry", "repair-play"}) {
        for (int dialog : {lc::kNoDialog, lc::kFailedSessionDialog}) {
            SCOPED_TRACE(std::string(id) + " dialog " + std::to_string(dialog));
            PlayUi play(true);
            // Neither combination has a report, so both ids must leave the task, the dialog and
            // the picture as they were.
            play.app.dialog = dialog;  // dialog 5 without its report too
            play.app.dispatchAction(id);
            EXPECT_EQ(play.startedTask(), kNoTask);
            EXPECT_EQ(play.app.dialog, dialog);
            EXPECT_FALSE(play.ui.repainted());
        }
    }
}

TEST(PlayActions, ASecondPressWhileTheGameIsStartingCannotStartItsStarterAgain)
{
    for (const char* id : {"play", "retry-entry", "repair-play"}) {
        SCOPED_TRACE(id);
        PlayUi play(true);
        play.openFailedSessionDialog();
        // While the game is starting, a press is ignored silently. A running game is handled
        // differently: there the message dialog opens.
        play.app.session.state = lc::kSessionStarting;
        play.app.dispatchAction(id);
        EXPECT_EQ(play.startedTask(), kNoTask);
        EXPECT_EQ(play.app.session.state, lc::kSessionStarting);
        EXPECT_EQ(play.app.dialog, lc::kFailedSessionDialog);
        EXPECT_FALSE(play.ui.repainted());
    }
}

TEST(PlayActions, TheReportButtonsWaitForAGameThatStillRuns)
{
    PlayUi play(true);
    play.openFailedSessionDialog();
    play.app.session.state = lc::kSessionRunning;
    play.app.dispatchAction("retry-entry");
    EXPECT_EQ(play.startedTask(), kNoTask);
    // The message takes the place of the failed-session dialog.
    EXPECT_EQ(play.app.dialog, lc::kMessageDialog);
    EXPECT_EQ(play.app.messageTitle, L"Игра ещё запущена");
    EXPECT_EQ(play.app.messageText, L"Дождитесь загрузки игры или закройте её перед повторным входом.");

    // A session that failed with the client's crash log is over, whatever
    // state it was left in.
    PlayUi crashed(true);
    crashed.openFailedSessionDialog();
    crashed.app.session.state = lc::kSessionRunning;
    // Same state as above, but the crash log text makes the session count as ended, so the retry
    // goes ahead.
    crashed.app.session.crashLogText = L"Exception At Address: 0x0058A1B2";
    crashed.app.dispatchAction("retry-entry");
    EXPECT_EQ(crashed.startedTask(), kPreparationTask);
}

TEST(PlayActions, EachButtonStartsWhatTheFolderAndTheNicknameAllow)
{
    struct Case {
        const char* id;
        bool ready;
        const wchar_t* nickname;
        const wchar_t* task;
        int dialog;
    };
    // For "play" and "retry-entry" the folder decides between installing and preparing.
    // "repair-play" installs even into a ready folder, yet still asks for a valid nickname first.
    // "x" is refused as a nickname, but "play" on an empty folder does not get as far as checking
    // it.
    const Case cases[] = {
        {"play", false, L"Player_Na", kInstallTask, lc::kNoDialog},
        // Installing needs no nickname yet.
        {"play", false, L"x", kInstallTask, lc::kNoDialog},
        {"play", true, L"Player_Na", kPreparationTask, lc::kNoDialog},
        {"play", true, L"x", kNoTask, lc::kNicknameDialog},
        {"retry-entry", true, L"Player_Na", kPreparationTask, lc::kNoDialog},
        {"retry-entry", false, L"Player_Na", kInstallTask, lc::kNoDialog},
        {"retry-entry", true, L"x", kNoTask, lc::kNicknameDialog},
        {"repair-play", true, L"Player_Na", kInstallTask, lc::kNoDialog},
        {"repair-play", true, L"x", kNoTask, lc::kNicknameDialog},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + (c.ready ? " ready " : " not ready ") + lc::wideToUtf8(c.nickname));
        PlayUi play(c.ready);
        // The two report buttons act only with their dialog and report open; "play" needs neither.
        if (std::string(c.id) != "play") play.openFailedSessionDialog();
        play.app.model.nickname = c.nickname;
        // Set beforehand so that the check at the end can see the request clear it.
        play.app.privacyPassed = true;
        play.app.dispatchAction(c.id);
        EXPECT_EQ(play.startedTask(), c.task);
        EXPECT_EQ(play.app.dialog, c.dialog);
        EXPECT_TRUE(play.ui.repainted());
        // Every new request passes the privacy notice again.
        EXPECT_FALSE(play.app.privacyPassed);
    }
}

TEST(PlayActions, VerifyChecksTheFolderEvenWhenItIsReady)
{
    PlayUi play(true);
    play.app.dispatchAction("verify");
    // The ready folder would give the preparation task for "play"; "verify" must give the file
    // list task instead.
    EXPECT_EQ(play.startedTask(), kInstallTask);
}

TEST(PlayActions, ThePrivacyNoticeForgetsAWaitingRequestAndItsAcceptanceReplaysIt)
{
    PlayUi play(true);
    // Nothing waits: accepting does nothing.
    play.app.dialog = lc::kPrivacyDialog;
    // playPending is not set, so the dialog stays open and no revision is stored.
    play.app.dispatchAction("privacy-continue");
    EXPECT_EQ(play.startedTask(), kNoTask);
    EXPECT_EQ(play.app.dialog, lc::kPrivacyDialog);
    EXPECT_FALSE(play.app.model.settings.contains("privacyPolicyViewedRevision"));

    // Opening the notice from its link drops the request parked behind it.
    play.app.playPending = true;
    // Set along with playPending to show that the options of the parked request are dropped too.
    play.app.pendingPlay[2] = true;
    play.app.privacyScroll = 40;
    play.app.dispatchAction("privacy");
    EXPECT_FALSE(play.app.playPending);
    EXPECT_FALSE(play.app.pendingPlay[2]);
    EXPECT_EQ(play.app.privacyScroll, 0);
    EXPECT_EQ(play.app.dialog, lc::kPrivacyDialog);

    // A parked request goes on once accepted, with an open settings
    // transaction keeping the accepted revision too.
    play.app.playPending = true;
    // The open transaction holds its own copy of the model. If only app.model got the revision,
    // taking over this copy would lose it.
    play.app.pendingModel = play.app.model;
    play.app.dispatchAction("privacy-continue");
    EXPECT_EQ(play.startedTask(), kPreparationTask);
    // The replayed request keeps the pass it has just been given, unlike a new press, which clears
    // it.
    EXPECT_TRUE(play.app.privacyPassed);
    EXPECT_FALSE(play.app.playPending);
    EXPECT_EQ(play.app.dialog, lc::kNoDialog);
    EXPECT_EQ(play.app.model.settings.value("privacyPolicyViewedRevision", std::string()), "2026-12-12.3");
    ASSERT_TRUE(play.app.pendingModel);
    EXPECT_EQ(play.app.pendingModel->settings.value("privacyPolicyViewedRevision", std::string()), "2026-12-12.3");
}

}  // namespace
