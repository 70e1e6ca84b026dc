/*
 * Drives the requests a page can make of the App and checks what each changes. The PageRequests
 * tests hand parsed JSON straight to handleDesignMessage. The PageMessages tests go through the
 * host's queue and drainDesignMessages, where readiness, parsing and the answering state come in.
 * The last test runs the whole road on a real launcher window. Results are read from the model,
 * from designState or from the JSON posted to the fake control, and the task flags are read and
 * set under taskMutex.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "builddata/game_bar_page.h"
#include "core/text.h"
#include "launcher/app/dialog_ids.h"
#include "launcher/config/nickname.h"
#include "launcher/ui/design_state.h"
#include "launcher/ui/tests/design_page_fixture.h"
#include "launcher/ui/tests/launcher_window_fixture.h"
#include "launcher/ui/window_geometry.h"

using nlohmann::json;

namespace {

using lc::App;
using lc::testing::DesignPage;
using lc::testing::UiApp;

constexpr wchar_t kActionFailed[] = L"Не удалось выполнить действие";

// Two servers (ids 51 and 77, each with its own nickname), two news items
// (the first with a link) and two events.
void fillModel(UiApp& ui)
{
    ui.useServers(2);
    App& app = ui.app;
    app.model.servers[0].id = 51;
    app.model.servers[1].id = 77;
    // The nicknames run parallel to the servers: entry 0 belongs to id 51 and entry 1 to id 77.
    app.model.nicknames = {L"First_Player", L"Second_Player"};
    app.model.nickname = L"First_Player";
    // All copies of the nickname start equal, as after a commit, so a test can see which of them a
    // message changes.
    app.savedNickname = app.lastCommittedNickname = app.model.nickname;
    app.model.news.push_back({L"Ссылка", L"", L"", L"https://news.test/1", L""});
    app.model.news.push_back({L"Заметка", L"10:00", L"", L"", L"Текст"});
    app.model.events.push_back({"a", L"Первое", L"", L""});
    app.model.events.push_back({"b", L"Второе", L"", L""});
}

// Goes past the queue, so neither the page's readiness nor the answer plays a part. The text must
// be valid JSON, as a parse error here would escape into the test.
void send(App& app, const char* text)
{
    app.handleDesignMessage(json::parse(text));
}

// One message per row, with a check of the trace its action leaves: a changed model, an opened
// dialog, a recorded chooser or a held task. The server row shows that the page sends ids while
// the App keeps positions: id 77 selects index 1.
TEST(PageRequests, EachCommandReachesItsAction)
{
    struct Case {
        const char* message;
        std::function<bool(UiApp&)> acted;
    };
    const Case cases[] = {
        {R"({"type":"minimize"})", [](UiApp& ui) { return IsIconic(ui.app.window) != FALSE; }},
        {R"({"type":"close"})", [](UiApp& ui) { return ui.closePosted(); }},
        {R"({"type":"server","id":77})", [](UiApp& ui) { return ui.app.model.selectedServer == 1; }},
        {R"({"type":"news","index":1})",
         [](UiApp& ui) { return ui.app.dialog == lc::kMessageDialog && ui.app.messageText == L"10:00\n\nТекст"; }},
        {R"({"type":"event","index":1})",
         [](UiApp& ui) { return ui.app.eventIndex == 1 && ui.app.messageText == L"Второе"; }},
        {R"({"type":"privacy"})", [](UiApp& ui) { return ui.app.dialog == lc::kPrivacyDialog; }},
        {R"({"type":"packages"})", [](UiApp& ui) { return ui.app.dialog == lc::kPackagesDialog; }},
        {R"({"type":"default-path"})",
         [](UiApp& ui) { return ui.app.model.gamePath == L"C:\\Games\\Trevalon Online"; }},
        {R"({"type":"gpu-auto"})", [](UiApp& ui) { return ui.app.model.settings["gpuName"] == "Автоматически"; }},
        {R"({"type":"path"})", [](UiApp& ui) { return ui.port->folderChoosers.size() == 1; }},
        {R"({"type":"helpimage"})", [](UiApp& ui) { return ui.port->fileChoosers.size() == 1; }},
        {R"({"type":"set","key":"runAs","value":true})",
         [](UiApp& ui) { return ui.app.model.settings["runAs"] == true; }},
        {R"({"type":"refresh"})", [](UiApp& ui) { return ui.app.nextReleasePollMs == 0; }},
        {R"({"type":"verify"})", [](UiApp& ui) { return static_cast<bool>(ui.heldTask); }},
        {R"({"type":"play"})", [](UiApp& ui) { return static_cast<bool>(ui.heldTask); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A fresh App for each row, since several of them open a dialog, and an open dialog would
        // block the next command.
        UiApp ui(true);
        fillModel(ui);
        // Far from zero, so that the refresh row can show it was reset.
        ui.app.nextReleasePollMs = 99999999;
        // Points at the fixture's folder, which also gives the default-path row a different value
        // to replace.
        ui.app.model.gamePath = ui.fixture.game.path().wstring();
        send(ui.app, c.message);
        EXPECT_TRUE(c.acted(ui));
    }
}

// The page names an index or an id and never an address of its own, so what is opened comes from
// the App's side.
TEST(PageRequests, LinksLeaveOnlyOutsideAnIsolatedCopy)
{
    auto port = std::make_shared<lc::testing::RecordingUiPort>();
    lc::AppSeams seams;
    seams.ui = port;
    // A player's copy, unlike the isolated UiApp below, is allowed to open links; the recording
    // port catches them before they reach a browser.
    lc::testing::PlayerApp player(std::move(seams));
    App& app = *player.app;
    app.model.news = {{L"Ссылка", L"", L"", L"https://news.test/1", L""}};
    send(app, R"({"type":"gamebar"})");
    send(app, R"({"type":"news","index":0})");
    send(app, R"({"type":"link","id":"discord"})");
    ASSERT_EQ(port->links.size(), 3u);
    EXPECT_EQ(port->links[0], lc::gameBarStorePage.get());
    EXPECT_EQ(port->links[1], L"https://news.test/1");

    // Isolated: neither the store page nor a project card.
    UiApp ui;
    send(ui.app, R"({"type":"gamebar"})");
    send(ui.app, R"({"type":"link","id":"discord"})");
    EXPECT_TRUE(ui.port->links.empty());
}

TEST(PageRequests, IdsAndIndexesOfAnotherTypeOrOutOfRangeDoNothing)
{
    UiApp ui;
    fillModel(ui);
    App& app = ui.app;
    // Numbers must be JSON integers: a string and 1.0 are refused, not converted. With two
    // entries, index 2 is one past the end, and 18446744073709551615 is the largest unsigned
    // 64-bit value, which would become -1 if it were cast to a signed type. A button id such as
    // nick-generate is no request when sent as the type; it counts only inside a dialog message.
    for (const char* message : {R"({"type":"server","id":"77"})", R"({"type":"server","id":0})",
                                R"({"type":"server","id":1.0})", R"({"type":"news","index":"1"})",
                                R"({"type":"news","index":2})", R"({"type":"news","index":-1})",
                                R"({"type":"event","index":2})", R"({"type":"event","index":18446744073709551615})",
                                R"({"type":"toggle:runAs"})", R"({"type":"nick-generate"})",
                                R"({"type":"privacy-continue"})", R"({"type":"send-crash"})", R"({"type":""})"}) {
        SCOPED_TRACE(message);
        send(app, message);
        EXPECT_EQ(app.model.selectedServer, 0);
        EXPECT_EQ(app.dialog, lc::kNoDialog);
        EXPECT_EQ(app.eventIndex, 0u);
        EXPECT_EQ(app.model.nickname, L"First_Player");
        EXPECT_FALSE(app.model.settings.value("runAs", false));
    }
}

TEST(PageRequests, MalformedMembersAreOnlyLogged)
{
    UiApp ui;
    fillModel(ui);
    App& app = ui.app;
    // Members that are missing or of the wrong type must not disturb the player with a dialog. The
    // last row has a usable nickname beside a bad reducedMotion, and the name must stay as it was:
    // a message with one bad member is not carried out in part.
    for (const char* message :
         {R"({"type":"nickname"})", R"({"type":"nickname","value":5})", R"({"type":"news"})", R"({"type":"event"})",
          R"({"type":"server"})", R"({"type":"set","key":"runAs"})", R"({"type":"set","key":7,"value":true})",
          R"({"type":3})", R"({"type":"link","id":5})",
          R"({"type":"nickname","value":"lev serebrov","reducedMotion":"yes"})"}) {
        SCOPED_TRACE(message);
        send(app, message);
        EXPECT_EQ(app.dialog, lc::kNoDialog);
        EXPECT_EQ(app.model.nickname, L"First_Player");
    }
    // A refused value of a known key is the preference rule's error, shown.
    send(app, R"({"type":"set","key":"replaceHelp","value":true})");
    EXPECT_EQ(app.dialog, lc::kMessageDialog);
    EXPECT_EQ(app.messageTitle, kActionFailed);
}

TEST(PageRequests, SetAcceptsOnlyThePlayersOwnPreferences)
{
    UiApp ui;
    App& app = ui.app;
    // The settings are compared as a whole, so a refused key may not leave even an empty entry
    // behind.
    const json before = app.model.settings;
    // The rows cover keys the page may not touch, a string where a boolean belongs, a negative
    // limit, an unknown mode and an empty key.
    for (const char* message :
         {R"({"type":"set","key":"launcherApiUrl","value":"https://evil.test/"})",
          R"({"type":"set","key":"manifestPath","value":"C:\\x.json"})", R"({"type":"set","key":"runAs","value":"true"})",
          R"({"type":"set","key":"speedLimit","value":-1})", R"({"type":"set","key":"interfaceMode","value":"other"})",
          R"({"type":"set","key":"","value":true})"}) {
        SCOPED_TRACE(message);
        send(app, message);
        EXPECT_EQ(app.model.settings, before);
    }
    send(app, R"({"type":"set","key":"speedLimit","value":25})");
    EXPECT_EQ(app.designState()["settings"]["speedLimit"], 25);
    // These two exclude each other: turning on directXWrapper afterwards must turn useEnb off
    // again, as the state block shows.
    send(app, R"({"type":"set","key":"useEnb","value":true})");
    send(app, R"({"type":"set","key":"directXWrapper","value":true})");
    const json block = app.designState()["settings"];
    EXPECT_EQ(block["directXWrapper"], true);
    EXPECT_EQ(block["useEnb"], false);
}

TEST(PageRequests, ResetAndTheDefaultHelpImageGoThroughTheSettingsRules)
{
    UiApp ui;
    App& app = ui.app;
    app.model.settings["speedLimit"] = 25;
    app.model.settings["interfaceMode"] = "old";
    app.model.settings["helpImage"] = "C:\\help.png";
    app.model.settings["replaceHelp"] = true;
    app.model.gamePath = L"X:\\Example";
    // Going back to the default image removes the stored path, writes false over the true set
    // above and marks the key in userOverrides.
    send(app, R"({"type":"helpimage-default"})");
    EXPECT_EQ(app.model.settings["replaceHelp"], false);
    EXPECT_EQ(app.model.settings["userOverrides"]["replaceHelp"], true);
    EXPECT_FALSE(app.model.settings.contains("helpImage"));

    send(app, R"({"type":"reset"})");
    // The reset puts back the mode and the speed limit, but the game path survives it.
    const json block = app.designState()["settings"];
    EXPECT_EQ(block["interfaceMode"], "new");
    EXPECT_EQ(block["speedLimit"], 0);
    EXPECT_EQ(block["path"], "X:\\Example");
}

TEST(PageRequests, NicknameIsNormalisedStoredPerServerOrRefused)
{
    UiApp ui;
    fillModel(ui);
    App& app = ui.app;
    // Normalising gives each word a capital and joins the words with an underscore. The result has
    // to arrive in the model, in the selected server's entry and in both the committed and the
    // saved copy.
    send(app, R"({"type":"nickname","value":"lena moroz"})");
    EXPECT_EQ(app.model.nickname, L"Lena_Moroz");
    EXPECT_EQ(app.model.nicknames[0], L"Lena_Moroz");
    EXPECT_EQ(app.lastCommittedNickname, L"Lena_Moroz");
    EXPECT_EQ(app.savedNickname, L"Lena_Moroz");

    // A tab between the words counts as a blank, unlike the newline refused below.
    send(app, "{\"type\":\"nickname\",\"value\":\"ivan\\tpetrov\"}");
    EXPECT_EQ(app.model.nickname, L"Ivan_Petrov");

    // A newline, a name of 27 characters and a control character are refused with a dialog, and
    // the former name stays.
    for (const char* message : {"{\"type\":\"nickname\",\"value\":\"ivan\\npetrov\"}",
                                R"({"type":"nickname","value":"Abcdefghijkl_Mnopqrstuvwxyz"})",
                                "{\"type\":\"nickname\",\"value\":\"ivan\\u007fpetrov\"}"}) {
        SCOPED_TRACE(message);
        // Cleared each time because an open dialog would keep the next nickname message from being
        // handled.
        app.dialog = lc::kNoDialog;
        send(app, message);
        EXPECT_EQ(app.dialog, lc::kMessageDialog);
        EXPECT_EQ(app.messageTitle, L"Проверьте никнейм");
        EXPECT_EQ(app.model.nickname, L"Ivan_Petrov");
    }
    app.dialog = lc::kNoDialog;

    // The selection and the other server keep their own names.
    send(app, R"({"type":"server","id":77})");
    EXPECT_EQ(app.model.nickname, L"Second_Player");
    EXPECT_EQ(app.model.nicknames[0], L"Ivan_Petrov");
    // An empty name is no error: it is stored without a dialog, and the state reports it as not
    // valid.
    send(app, R"({"type":"nickname","value":""})");
    EXPECT_EQ(app.model.nickname, L"");
    EXPECT_EQ(app.designState()["nicknameValid"], false);

    // Without an entry for the selected server nothing is stored.
    app.model.selectedServer = 5;
    send(app, R"({"type":"nickname","value":"lena moroz"})");
    EXPECT_EQ(app.model.nickname, L"");
}

// Each lock is dropped at the end of its block, so taskMutex is never held by the test while a
// message is being handled.
TEST(PageRequests, WhileATaskRunsOnlyItsControlsAct)
{
    UiApp ui;
    fillModel(ui);
    App& app = ui.app;
    ui.setBusy(true);
    // Each of these would act on an idle App; the nickname, the selection and the dialog show that
    // none did.
    for (const char* message : {R"({"type":"play"})", R"({"type":"nickname","value":"Ignore_During_Work"})",
                                R"({"type":"server","id":77})", R"({"type":"packages"})", R"({"type":"reset"})"}) {
        SCOPED_TRACE(message);
        send(app, message);
    }
    EXPECT_EQ(app.model.nickname, L"First_Player");
    EXPECT_EQ(app.model.selectedServer, 0);
    EXPECT_EQ(app.dialog, lc::kNoDialog);

    send(app, R"({"type":"pause"})");
    {
        std::lock_guard lock(app.taskMutex);
        EXPECT_FALSE(app.paused) << "no pausable phase";
        app.pausable = true;
    }
    send(app, R"({"type":"pause"})");
    {
        std::lock_guard lock(app.taskMutex);
        EXPECT_TRUE(app.paused);
    }
    send(app, R"({"type":"resume"})");
    {
        std::lock_guard lock(app.taskMutex);
        EXPECT_FALSE(app.paused);
    }
    send(app, R"({"type":"pause"})");
    // Cancelling has to clear the pause as well, since a task waiting to be resumed would
    // otherwise not get to see the cancel.
    send(app, R"({"type":"cancel"})");
    {
        std::lock_guard lock(app.taskMutex);
        EXPECT_TRUE(app.cancel.load());
        EXPECT_FALSE(app.paused) << "a cancel wakes the paused task";
    }
    send(app, R"({"type":"pause"})");
    {
        std::lock_guard lock(app.taskMutex);
        EXPECT_FALSE(app.paused) << "no pause once cancelled";
        app.busy = false;
        app.pausable = false;
    }
    // Idle, a cancel is nothing.
    app.cancel = false;
    // The flag was lowered by hand just before, so it would show if a cancel without a running
    // task raised it. That would matter to the next task, which could start out already cancelled.
    send(app, R"({"type":"cancel"})");
    EXPECT_FALSE(app.cancel.load());
}

TEST(PageRequests, PlayWaitsForTheGameToEnd)
{
    // Either sign of a running game is enough on its own: first the session's state with
    // gameRunning untouched, then gameRunning with an idle session.
    for (const bool sessionLive : {true, false}) {
        SCOPED_TRACE(sessionLive);
        UiApp ui(true);
        fillModel(ui);
        ui.app.model.gamePath = ui.fixture.game.path().wstring();
        if (sessionLive)
            ui.app.session.state = lc::kSessionRunning;
        else
            ui.app.gameRunning = true;
        send(ui.app, R"({"type":"play"})");
        EXPECT_FALSE(ui.heldTask);
        // Put back so that the App is not torn down with a session still marked as running.
        ui.app.session.state = lc::kSessionIdle;
    }
}

TEST(PageRequests, AnOpenDialogTakesOnlyItsOwnButtons)
{
    UiApp ui;
    fillModel(ui);
    App& app = ui.app;
    // With this dialog open the page's own commands, a button of another dialog and even a
    // nickname message are ignored.
    app.dialog = lc::kNicknameDialog;
    send(app, R"({"type":"play"})");
    send(app, R"({"type":"dialog","id":"send-crash"})");
    send(app, R"({"type":"nickname","value":"lena moroz"})");
    EXPECT_EQ(app.dialog, lc::kNicknameDialog);
    EXPECT_EQ(app.model.nickname, L"First_Player");

    // Stands for a focused field of the native face, so that its reset to 0 can be seen below.
    app.focusedField = 1;
    send(app, R"({"type":"dialog","id":"nick-generate"})");
    EXPECT_EQ(app.dialog, lc::kNoDialog);
    EXPECT_TRUE(lc::isValidNickname(app.model.nickname));
    EXPECT_EQ(app.focusedField, 0) << "the page has its own field";
    EXPECT_EQ(app.savedNickname, app.model.nickname);
    EXPECT_EQ(app.lastCommittedNickname, app.model.nickname);

    // A stale button of a dialog that has changed meanwhile.
    send(app, R"({"type":"packages"})");
    const std::wstring nickname = app.model.nickname;
    // The button is checked against the dialog open now, not the one the page was showing when it
    // was pressed.
    send(app, R"({"type":"dialog","id":"nick-generate"})");
    EXPECT_EQ(app.dialog, lc::kPackagesDialog);
    EXPECT_EQ(app.model.nickname, nickname);
    send(app, R"({"type":"dialog","id":"dismiss"})");
    EXPECT_EQ(app.dialog, lc::kNoDialog);
}

TEST(PageRequests, TheFailedSessionsVerifyClosesTheDialogFirst)
{
    UiApp ui(true);
    App& app = ui.app;
    app.model.gamePath = ui.fixture.game.path().wstring();
    app.dialog = lc::kFailedSessionDialog;
    // Without a report the button must still work: the dialog closes and the check starts.
    app.sessionReport = nullptr;
    send(app, R"({"type":"dialog","id":"verify"})");
    EXPECT_TRUE(ui.heldTask);
    EXPECT_EQ(app.dialog, lc::kNoDialog);
}

TEST(PageRequests, PrivacyContinueActsOnlyWhenTheNoticeOffersIt)
{
    UiApp ui;
    App& app = ui.app;
    // Read-only notice: no Play waits, so there is no continue to press.
    app.openPrivacy({false, false, false, false, false});
    send(app, R"({"type":"dialog","id":"privacy-continue"})");
    EXPECT_EQ(app.dialog, lc::kPrivacyDialog);
    EXPECT_FALSE(app.privacyPassed);
    EXPECT_FALSE(app.model.settings.contains("privacyPolicyViewedRevision"));

    // No notice at all: the request is not even a dialog button.
    app.dialog = lc::kNoDialog;
    // A waiting Play alone is not consent. With no notice on screen both forms of the request are
    // ignored, and playPending stays set.
    app.playPending = true;
    send(app, R"({"type":"dialog","id":"privacy-continue"})");
    send(app, R"({"type":"privacy-continue"})");
    EXPECT_FALSE(app.privacyPassed);
    EXPECT_TRUE(app.playPending);

    // Shown with a waiting Play: declining clears it.
    app.openPrivacy({false, false, false, false, true});
    send(app, R"({"type":"dialog","id":"dismiss"})");
    EXPECT_EQ(app.dialog, lc::kNoDialog);
    EXPECT_FALSE(app.playPending);
    EXPECT_FALSE(app.privacyPassed);

    // Opened again because declining ended the first round. Continuing records the viewed revision
    // in the settings and clears the waiting Play.
    app.openPrivacy({false, false, false, false, true});
    send(app, R"({"type":"dialog","id":"privacy-continue"})");
    EXPECT_EQ(app.model.settings["privacyPolicyViewedRevision"], "2026-12-12.3");
    EXPECT_FALSE(app.playPending);
}

TEST(PageRequests, NothingActsOnceTheLauncherCloses)
{
    UiApp ui;
    App& app = ui.app;
    // On an App that is not closing, the same message opens the packages dialog.
    app.closePending = true;
    send(app, R"({"type":"packages"})");
    EXPECT_EQ(app.dialog, lc::kNoDialog);
    app.closePending = false;
}

TEST(PageMessages, NothingButReadyIsHandledBeforeReady)
{
    // False leaves the host not yet ready. A message that comes too early is lost: it is neither
    // answered nor kept for later.
    DesignPage page(false);
    page.send(R"({"type":"packages"})");
    EXPECT_EQ(page.app.dialog, lc::kNoDialog);
    EXPECT_TRUE(page.control->posted.empty());
    // Read before the message is sent, because handling it may move the focus. A test run cannot
    // be sure its window is the active one, so both outcomes are provided for.
    const bool foreground = GetForegroundWindow() == page.app.window;
    page.send(R"({"type":"ready"})");
    EXPECT_TRUE(page.host->ready);
    EXPECT_EQ(page.control->posted.size(), 1u) << "ready is answered with the state";
    EXPECT_EQ(page.control->focusMoves, foreground ? 1 : 0) << "the focus goes in only for the active window";
    page.send(R"({"type":"packages"})");
    EXPECT_EQ(page.app.dialog, lc::kPackagesDialog);
    EXPECT_EQ(page.control->posted.size(), 2u);
    EXPECT_EQ(page.lastPosted()["dialog"]["title"], "Компоненты для игры");
}

// A message of unknown type still counts as handled and gets the state, even if it equals the one
// before. An array or a bare string is valid JSON but no object, so it is dropped without an
// answer.
TEST(PageMessages, EveryHandledMessageIsAnsweredEvenWhenNothingChanged)
{
    DesignPage page;
    page.send(R"({"type":"unknown-kind"})");
    page.send(R"({"type":"unknown-kind"})");
    EXPECT_EQ(page.control->posted.size(), 2u);
    // Dropped ones are not.
    page.send("[1, 2]");
    page.send(R"("text")");
    EXPECT_EQ(page.control->posted.size(), 2u);
}

// Unlike valid JSON that is no object, text that fails to parse is shown to the player, and the
// state is posted so that the page can draw the dialog.
TEST(PageMessages, TextThatIsNotJsonShowsTheParsersMessage)
{
    DesignPage page;
    page.send("{not json");
    EXPECT_EQ(page.app.dialog, lc::kMessageDialog);
    EXPECT_EQ(page.app.messageTitle, L"Лаунчер");
    EXPECT_NE(page.app.messageText.find(L"parse"), std::wstring::npos);
    ASSERT_EQ(page.control->posted.size(), 1u);
    EXPECT_EQ(page.lastPosted()["dialog"]["title"], "Лаунчер");
}

TEST(PageMessages, UiErrorFallsBackAndNothingQueuedBehindItIsHandled)
{
    DesignPage page;
    // Both are put into the queue directly, so the second is already waiting while the first is
    // handled.
    page.host->inbound.push_back(LR"({"type":"ui-error"})");
    page.host->inbound.push_back(LR"({"type":"packages"})");
    page.app.drainDesignMessages();
    // The drain posts the failure and does not fall back on the spot, so the host it is working on
    // is not released under it. Until that message is taken the host still exists, which is why
    // the second drain has to be harmless.
    EXPECT_TRUE(page.failurePosted());
    // The second message's own WM_APP+50 comes before the fallback.
    page.app.drainDesignMessages();
    EXPECT_EQ(page.app.dialog, lc::kNoDialog);
    EXPECT_TRUE(page.control->posted.empty());
}

TEST(PageMessages, ANestedDrainLeavesTheQueueToTheOuterOne)
{
    DesignPage page;
    page.host->inbound.push_back(LR"({"type":"packages"})");
    // Stands for a handler further up the stack that is still running. The inner drain must take
    // nothing, or messages would be handled out of order in the middle of another one.
    page.host->draining = true;
    page.app.drainDesignMessages();
    EXPECT_EQ(page.app.dialog, lc::kNoDialog);
    EXPECT_EQ(page.host->inbound.size(), 1u);
    page.host->draining = false;
    // Closing stops the drain before it takes a message, so the queue keeps its entry and the last
    // drain can still handle it.
    page.app.closePending = true;
    page.app.drainDesignMessages();
    EXPECT_EQ(page.host->inbound.size(), 1u) << "a closing launcher handles nothing more";
    page.app.closePending = false;
    page.app.drainDesignMessages();
    EXPECT_EQ(page.app.dialog, lc::kPackagesDialog);
    // The flag has to be lowered again at the end, or all later drains would take themselves for
    // nested ones.
    EXPECT_FALSE(page.host->draining);
}

TEST(PageMessages, MaximizeTwiceReturnsToTheFormerRectangle)
{
    DesignPage page;
    HWND window = page.app.window;
    const RECT work = lc::windowWorkArea(window);
    const unsigned dpi = lc::windowDpi(window);
    // Starts from a rectangle the layout rules themselves produce, so the way back can be compared
    // with it.
    const RECT start = lc::initialWindowRect(work, dpi, 900);
    ASSERT_TRUE(SetWindowPos(window, nullptr, start.left, start.top, start.right - start.left,
                             start.bottom - start.top, SWP_NOZORDER | SWP_NOACTIVATE));
    RECT before{};
    GetWindowRect(window, &before);

    page.send(R"({"type":"maximize"})");
    EXPECT_TRUE(page.host->maximized);
    RECT large{};
    GetWindowRect(window, &large);
    // Maximising means the width initialWindowRect gives for a request of 32767. The host keeps
    // its own maximized flag for this, and the same message toggles it.
    const RECT expected = lc::initialWindowRect(work, dpi, 32767);
    EXPECT_EQ(large.right - large.left, expected.right - expected.left);

    page.send(R"({"type":"maximize"})");
    EXPECT_FALSE(page.host->maximized);
    RECT after{};
    GetWindowRect(window, &after);
    // The former rectangle is passed through the rules for the window's DPI before comparing, as
    // restoring is held to their result and not to the raw numbers.
    const RECT restored = lc::designWindowRectForDpi(before, work, dpi);
    EXPECT_EQ(after.left, restored.left);
    EXPECT_EQ(after.top, restored.top);
    EXPECT_EQ(after.right, restored.right);
    EXPECT_EQ(after.bottom, restored.bottom);
}

TEST(PageMessages, ASpecialNicknamePostsItsEffectUnlessMotionIsReduced)
{
    DesignPage page;
    fillModel(page.ui);
    page.send(R"({"type":"nickname","value":"lev serebrov","reducedMotion":true})");
    EXPECT_EQ(page.app.model.nickname, L"Lev_Serebrov");
    // The name itself is accepted; reduced motion takes away just the effect.
    ASSERT_EQ(page.control->posted.size(), 1u) << "only the state";
    EXPECT_FALSE(page.lastPosted().contains("type"));

    page.send(R"({"type":"nickname","value":"mira serebrova"})");
    // One post from before, then the effect at index 1 and the state at index 2. The two are told
    // apart by the type member, which the state does not have.
    ASSERT_EQ(page.control->posted.size(), 3u);
    const json effect = json::parse(lc::wideToUtf8(page.control->posted[1]));
    EXPECT_EQ(effect["type"], "nickname-effect");
    EXPECT_FALSE(page.lastPosted().contains("type")) << "then the state";

    // An ordinary nickname has no effect.
    page.send(R"({"type":"nickname","value":"lena moroz"})");
    EXPECT_EQ(page.control->posted.size(), 4u);
}

TEST(PageMessages, TheEffectNeedsAReadyPage)
{
    DesignPage page(false);
    fillModel(page.ui);
    // The previous test shows that this name has an effect, so the page not being ready is what
    // keeps the control silent here.
    page.app.model.nickname = L"Lev_Serebrov";
    page.app.postNicknameEffect(false, true);
    EXPECT_TRUE(page.control->posted.empty());
}

}  // namespace

namespace lc::testing {
namespace {

// The whole road of the page's messages on the real launcher window: the
// host queues them, the window drains them, and its timer pushes the state.
TEST(PageMessagesOnTheWindow, ThePageIsAnsweredAndItsErrorTurnsTheFaceNative)
{
    const ComApartment com(COINIT_APARTMENTTHREADED);
    IsolatedApp fixture;
    App& app = *fixture.app;
    app.designActive = true;
    HWND window = createTestLauncherWindow(app);
    ASSERT_NE(window, nullptr) << app.windowCreationError;
    // Takes the failure posted by the creation's host off the queue now. Left there, it would hit
    // the host installed below and turn the face native too early.
    pumpPendingMessages();
    // The creation's host found no control and the face went native; the
    // test puts the HTML face back with a host on the fake control.
    app.renderer.reset();
    app.designActive = true;
    auto control = std::make_shared<FakeControl>();
    app.designHost = std::make_shared<design::Host>(window, app.assetsRoot / L"assets" / L"design",
                                                    std::make_shared<FakeBackend>(control));
    app.designHost->start(L"C:\\data\\DesignTest");
    // The lambda below calls this handler, so the test stops here if the host did not register it.
    ASSERT_TRUE(control->webMessageReceived);
    // Delivers a message as the control would, then pumps, so the notice the host posts is drained
    // before this returns.
    const auto pageSays = [&](const wchar_t* text) {
        FakeMessage message(std::wstring(design::kPageAddress), std::wstring(text));
        control->webMessageReceived(message);
        pumpPendingMessages();
    };

    pageSays(LR"({"type":"ready"})");
    EXPECT_TRUE(app.designHost->ready);
    ASSERT_EQ(control->posted.size(), 1u);
    // The timer posts the state only when it differs from the last one sent, while the answer to a
    // message goes out regardless.
    SendMessageW(window, WM_TIMER, kFrameTimerId, 0);
    EXPECT_EQ(control->posted.size(), 1u) << "nothing changed";
    app.model.nickname = L"Other_Name";
    // Makes the next push due at once, so the test need not wait for the clock.
    app.nextDesignPushMs = 0;
    SendMessageW(window, WM_TIMER, kFrameTimerId, 0);
    ASSERT_EQ(control->posted.size(), 2u);
    EXPECT_EQ(json::parse(wideToUtf8(control->posted.back()))["nickname"], "Other_Name");

    // The single pump runs both steps: the drain that handles the error posts the failure, and the
    // window then takes that message and changes the face.
    pageSays(LR"({"type":"ui-error"})");
    EXPECT_FALSE(app.designActive);
    EXPECT_FALSE(app.designHost);
    EXPECT_TRUE(app.renderer);
    DestroyWindow(window);
    pumpPendingMessages();
}

}  // namespace
}  // namespace lc::testing
