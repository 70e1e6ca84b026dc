/*
 * Sends id strings to App::dispatchAction and checks what they change: the open dialog, the
 * focused field, settings, nicknames, opened links and whether a repaint was asked for. An id is a
 * bare word, or a word, a colon and an argument, as in "server:2". A test puts the App's fields
 * into a known state, dispatches, and reads the same App back; links end up in the fixture's port,
 * where they are compared as a list. Tables of cases build a new UiApp per row, so no row sees
 * what an earlier one left. A failing action shows as dialog 4 with an error text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builddata/game_bar_page.h"
#include "launcher/ui/tests/ui_fixture.h"

using nlohmann::json;

namespace {

using lc::App;
using lc::testing::UiApp;

// Title of the message dialog when an action fails. A section without a link gets another title,
// so comparing titles tells a failure from a plain notice.
constexpr wchar_t kActionFailed[] = L"Не удалось выполнить действие";

TEST(Dispatcher, WhileATaskRunsOnlyCancelCloseAndMinimizeAct)
{
    UiApp ui;
    App& app = ui.app;
    ui.useServers(3);
    // A dialog is open from the start, so an id that got through would show: "" and "dismiss"
    // would bring the number to 0, "settings" to 1.
    app.dialog = 4;
    ui.setBusy(true);
    // These ids share one UiApp on purpose: none may change anything, so the same starting state
    // must hold on every pass.
    for (const char* id : {"projects", "settings", "play", "server:2", "", "dismiss", "toggle:runAs"}) {
        SCOPED_TRACE(id);
        app.dispatchAction(id);
        EXPECT_FALSE(app.projectsOpen);
        EXPECT_EQ(app.dialog, 4);
        EXPECT_EQ(app.model.selectedServer, 0);
        // The default of false makes an absent key count as "not toggled", so the check holds
        // whether or not the fixture's settings contain runAs.
        EXPECT_FALSE(app.model.settings.value("runAs", false));
        EXPECT_FALSE(ui.repainted());
    }
    app.dispatchAction("cancel");
    EXPECT_TRUE(app.cancel.load());
    app.dispatchAction("close");
    // The close is checked as a posted request, so the window is still there for the minimize
    // check below; IsIconic needs a live window handle.
    EXPECT_TRUE(ui.closePosted());
    app.dispatchAction("minimize");
    EXPECT_TRUE(IsIconic(app.window));
    ui.setBusy(false);
}

TEST(Dispatcher, CancelWakesAPausedTask)
{
    UiApp ui;
    App& app = ui.app;
    {
        // The inner block releases taskMutex before the dispatch. The cancel has to clear paused,
        // and if it takes this same mutex to do so, a lock still held here would block the thread
        // on itself.
        std::lock_guard lock(app.taskMutex);
        app.busy = true;
        app.paused = true;
    }
    app.dispatchAction("cancel");
    EXPECT_TRUE(app.cancel.load());
    // paused is read under the mutex that guarded its setting above, and busy is put back to false
    // under the same lock.
    std::lock_guard lock(app.taskMutex);
    EXPECT_FALSE(app.paused);
    app.busy = false;
}

TEST(Dispatcher, AnEmptyIdClosesTheDialogAndTheProjectsMenu)
{
    UiApp ui;
    App& app = ui.app;
    app.dialog = 1;
    app.projectsOpen = true;
    app.model.nickname = L"lena moroz";
    // With field 1 focused, the empty id also has to finish the nickname edit, not just close what
    // is open.
    app.focusedField = 1;
    app.dispatchAction("");
    EXPECT_EQ(app.dialog, 0);
    EXPECT_FALSE(app.projectsOpen);
    EXPECT_EQ(app.focusedField, 0);
    // Leaving the field tidies the typed text: the space becomes an underscore and both parts get
    // a capital, so "lena moroz" ends as "Lena_Moroz".
    EXPECT_EQ(app.model.nickname, L"Lena_Moroz");
    EXPECT_TRUE(ui.repainted());
}

TEST(Dispatcher, IdsWithoutARowOnlyLeaveTheFieldAndRepaint)
{
    // None of these ids has an action of its own. Unlike the empty id they keep dialog 1 open, yet
    // the nickname edit is still finished, as "lena" turning into "Lena" shows.
    for (const char* id : {"modal", "scrollbar", "settings-scroll", "unknown"}) {
        SCOPED_TRACE(id);
        UiApp ui;
        App& app = ui.app;
        app.dialog = 1;
        app.model.nickname = L"lena";
        app.focusedField = 1;
        app.dispatchAction(id);
        EXPECT_EQ(app.dialog, 1);
        EXPECT_EQ(app.focusedField, 0);
        EXPECT_EQ(app.model.nickname, L"Lena");
        EXPECT_TRUE(ui.repainted());
    }
}

TEST(Dispatcher, ServerSelectionStaysWithinTheList)
{
    struct Case {
        const char* id;
        int expected;
        bool repainted;
    };
    // The argument is read as std::stoi reads it: leading blanks and a plus sign are accepted, and
    // reading stops at the first character that is not a digit, so " +1" and "1x" both give 1.
    // With three servers the valid indexes are 0 to 2; 3 and -1 are refused without a message or a
    // repaint.
    const Case cases[] = {
        {"server:2", 2, true}, {"server: +1", 1, true}, {"server:1x", 1, true},
        {"server:3", 0, false}, {"server:-1", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        UiApp ui;
        App& app = ui.app;
        ui.useServers(3);
        // Differs from the fixture's stored nicknames, so the checks can see whether the typed
        // name was stored for the server being left.
        app.model.nickname = L"Typed_Name";
        app.dispatchAction(c.id);
        EXPECT_EQ(app.model.selectedServer, c.expected);
        EXPECT_EQ(ui.repainted(), c.repainted);
        // An expected 0 marks the refused rows, because server 0 is selected at the start and no
        // row asks for it. A new row with "server:0" would need another marker. On refusal the
        // typed text stays in the field and the stored nickname of server 0 is untouched.
        if (c.expected == 0) {
            EXPECT_EQ(app.model.nickname, L"Typed_Name");
            EXPECT_EQ(app.model.nicknames[0], L"Player_Na");
        } else {
            // The order of the switch matters: the typed name is first kept for server 0, and then
            // the new server's nickname replaces it in the field. The other way round would lose
            // what was typed.
            EXPECT_EQ(app.model.nicknames[0], L"Typed_Name");
            EXPECT_EQ(app.model.nickname, app.model.nicknames[static_cast<std::size_t>(c.expected)]);
            // Both copies follow the new server's nickname, so the switch itself does not leave
            // the field looking like an unsaved edit.
            EXPECT_EQ(app.savedNickname, app.model.nickname);
            EXPECT_EQ(app.lastCommittedNickname, app.model.nickname);
        }
    }
}

TEST(Dispatcher, FailuresAreShownInTheMessageDialog)
{
    struct Case {
        const char* id;
        const wchar_t* text;
    };
    // The texts are the exception messages of Microsoft's standard library, so another library
    // would need other strings. Two news items make 0 and 1 valid: 2 is past the end, and -1
    // becomes a huge unsigned index. The last row exceeds 2147483647, the largest 32-bit int.
    // Unlike "server:3", which is ignored quietly, a bad news index is reported.
    const Case cases[] = {
        {"news:2", L"invalid vector subscript"},
        {"news:-1", L"invalid vector subscript"},
        {"server:abc", L"invalid stoi argument"},
        {"field:", L"invalid stoi argument"},
        {"dot:99999999999", L"stoi argument out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        UiApp ui;
        App& app = ui.app;
        ui.useServers(2);
        app.model.news = {{L"First", L"", L"", L"", L"body"}, {L"Second", L"", L"", L"", L"body"}};
        app.dispatchAction(c.id);
        EXPECT_EQ(app.dialog, 4);
        EXPECT_EQ(app.messageTitle, kActionFailed);
        EXPECT_EQ(app.messageText, c.text);
        EXPECT_TRUE(ui.repainted());
        EXPECT_TRUE(ui.port->links.empty());
    }
}

TEST(Dispatcher, NewsOpensItsLinkItsTextOrTheForum)
{
    // title and text are both null or both set: the check looks at title alone before it compares
    // text.
    struct Case {
        const char* name;
        lc::NewsItem item;
        std::vector<std::wstring> links;
        const wchar_t* title;  // null: no message
        const wchar_t* text;
    };
    // The rows fix the order of choice: the link wins over the body, the body over the forum. A
    // time goes before the body with a blank line between them, giving "12:00\n\nBody". A link
    // with another scheme opens nothing, and the forum does not step in for it, because the link
    // is not empty.
    const Case cases[] = {
        {"link", {L"Title", L"12:00", L"", L"https://example.test/n/1", L"body"}, {L"https://example.test/n/1"},
         nullptr, nullptr},
        {"body with time", {L"Title", L"12:00", L"", L"", L"Body"}, {}, L"Title", L"12:00\n\nBody"},
        {"body alone", {L"Title", L"", L"", L"", L"Body"}, {}, L"Title", L"Body"},
        {"nothing: the forum", {L"Title", L"", L"", L"", L""}, {L"https://forum.example.test/"}, nullptr, nullptr},
        {"a link of another scheme", {L"Title", L"", L"", L"file:///C:/x.exe", L""}, {}, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiApp ui;
        App& app = ui.app;
        // The forum address is present in every row, so an unwanted fallback would appear as an
        // extra entry in the port's list.
        app.model.settings["links"] = {{"forum", "https://forum.example.test/"}};
        app.model.news = {c.item};
        app.dispatchAction("news:0");
        EXPECT_EQ(ui.port->links, c.links);
        if (c.title) {
            EXPECT_EQ(app.dialog, 4);
            EXPECT_EQ(app.messageTitle, c.title);
            EXPECT_EQ(app.messageText, c.text);
        } else {
            EXPECT_EQ(app.dialog, 0);
        }
    }
}

TEST(Dispatcher, SectionLinksOpenOnlyWebAddresses)
{
    // One entry for each way an address can look: https, ftp, no scheme, an upper-case scheme and
    // plain http. The upper-case one is refused too, so the scheme is compared with case.
    const json links = {
        {"website", "https://site.example.test/"}, {"forum", "ftp://forum.example.test/"},
        {"store", "store.example.test"},           {"help", "HTTP://help.example.test/"},
        {"registration", "http://site.example.test/start"},
    };
    struct Case {
        const char* id;
        const wchar_t* link;  // null: nothing opened
    };
    // The registration entry holds an address that can be opened, so "link:4" opening nothing
    // shows that it is reached by its own id and not by number. "lowerbanner" shares the website's
    // address.
    const Case cases[] = {
        {"link:0", L"https://site.example.test/"},
        {"link:1", nullptr},
        {"link:2", nullptr},
        {"link:3", nullptr},
        {"link:4", nullptr},
        {"link:-1", nullptr},
        {"lowerbanner", L"https://site.example.test/"},
        {"registration", L"http://site.example.test/start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        UiApp ui;
        App& app = ui.app;
        app.model.settings["links"] = links;
        app.dispatchAction(c.id);
        EXPECT_EQ(ui.port->links, c.link ? std::vector<std::wstring>{c.link} : std::vector<std::wstring>{});
        // A refused address or index is dropped without a message, unlike the missing entry in the
        // next test.
        EXPECT_EQ(app.dialog, 0);
    }
}

TEST(Dispatcher, ASectionWithoutALinkSaysSo)
{
    struct Case {
        const char* name;
        // nlohmann::json turns a braced list of pairs that start with a string into an object, so
        // {{"help", ""}} is an object with one key, not a nested array.
        json links;
        const wchar_t* title;
        const wchar_t* text;
    };
    // An absent entry and an empty one count alike as "not set". In the last row links is a
    // string, so looking up a key in it fails and the general error title appears.
    const Case cases[] = {
        {"no entry", json::object(), L"TREVALON",
         L"Ссылка этого раздела ещё не задана. Администратор может указать её в панели лаунчера."},
        {"empty entry", {{"help", ""}}, L"TREVALON",
         L"Ссылка этого раздела ещё не задана. Администратор может указать её в панели лаунчера."},
        {"links not an object", "https://site.example.test/", kActionFailed, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiApp ui;
        App& app = ui.app;
        app.model.settings["links"] = c.links;
        app.dispatchAction("link:3");
        EXPECT_TRUE(ui.port->links.empty());
        EXPECT_EQ(app.dialog, 4);
        EXPECT_EQ(app.messageTitle, c.title);
        // The null row leaves the library's own error wording unchecked; only the title is fixed
        // there.
        if (c.text) {
            EXPECT_EQ(app.messageText, c.text);
        }
    }
}

TEST(Dispatcher, EventsOpenTheirLinkOrShowTheirTitle)
{
    UiApp ui;
    App& app = ui.app;
    app.model.events = {{"a", L"Праздник", L"", L""}, {"b", L"Турнир", L"https://event.example.test/", L""}};
    // The index may run past the list and is reduced by its size when used: 3 % 2 = 1 picks the
    // second event, and 2 % 2 = 0 below picks the first, which has no link and so shows its title.
    app.eventIndex = 3;  // wraps to the second
    app.dispatchAction("event");
    EXPECT_EQ(ui.port->links, std::vector<std::wstring>{L"https://event.example.test/"});
    app.eventIndex = 2;
    app.dispatchAction("event");
    EXPECT_EQ(app.dialog, 4);
    EXPECT_EQ(app.messageTitle, L"Событие TREVALON");
    EXPECT_EQ(app.messageText, L"Праздник");
}

TEST(Dispatcher, BannersAndTheirDots)
{
    struct Case {
        const char* id;
        int banners;
        int start;
        int expected;
        bool switched;
    };
    // "banner" steps forward and wraps: 1 goes to 2, and 2 goes to 0 of three. With no banners the
    // index stays 0, but the switch time is still renewed. A dot outside the list changes neither
    // the index nor the time, and with an empty list that includes dot 0.
    const Case cases[] = {
        {"banner", 3, 1, 2, true}, {"banner", 3, 2, 0, true}, {"banner", 0, 0, 0, true},
        {"dot:2", 3, 0, 2, true},  {"dot:3", 3, 1, 1, false}, {"dot:-1", 3, 1, 1, false},
        {"dot:0", 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " of " + std::to_string(c.banners));
        UiApp ui;
        App& app = ui.app;
        app.model.banners.assign(static_cast<std::size_t>(c.banners), L"banner.png");
        app.bannerIndex = c.start;
        // 5 is the old switch time and 7000 the clock at the dispatch, so the value found
        // afterwards tells whether the carousel's timing was restarted.
        app.carouselSwitchMs = 5;
        ui.clock = 7000;
        app.dispatchAction(c.id);
        EXPECT_EQ(app.bannerIndex, c.expected);
        EXPECT_EQ(app.carouselSwitchMs, c.switched ? 7000u : 5u);
    }
}

TEST(Dispatcher, ToggleFlipsASettingAndMarksItAsTheUsers)
{
    UiApp ui;
    App& app = ui.app;
    app.model.settings["streamMode"] = false;
    app.dispatchAction("toggle:streamMode");
    EXPECT_EQ(app.model.settings["streamMode"], true);
    // The mark is kept under the same key inside userOverrides, next to the value it belongs to.
    EXPECT_EQ(app.model.settings["userOverrides"]["streamMode"], true);
    app.dispatchAction("toggle:streamMode");
    EXPECT_EQ(app.model.settings["streamMode"], false);
    // The starting value is read, not assumed, so the check holds for either default.
    const bool enb = app.model.settings.value("useEnb", false);
    app.dispatchAction("toggle:useEnb");  // isolated: no game-folder switch
    EXPECT_EQ(app.model.settings["useEnb"], !enb);
    EXPECT_EQ(app.dialog, 0);
}

TEST(Dispatcher, AFailedToggleRestoresTheOldValue)
{
    UiApp ui;
    App& app = ui.app;
    app.model.settings["runAs"] = true;
    // A string stands where an object belongs, so recording the user's mark fails. The toggle must
    // then leave runAs at true and report the error, not keep half of the change.
    app.model.settings["userOverrides"] = "damaged";
    app.dispatchAction("toggle:runAs");
    EXPECT_EQ(app.model.settings["runAs"], true);
    EXPECT_EQ(app.dialog, 4);
    EXPECT_EQ(app.messageTitle, kActionFailed);
}

TEST(Dispatcher, MenusAndChoicesOfTheSettingsDialog)
{
    UiApp ui;
    App& app = ui.app;
    app.dispatchAction("speed");
    EXPECT_TRUE(app.speedListOpen);
    // Choosing a value does three things at once: it closes the list, stores 25 as a number and
    // marks the setting as the user's.
    app.dispatchAction("setspeed:25");
    EXPECT_FALSE(app.speedListOpen);
    EXPECT_EQ(app.model.settings["speedLimit"], 25);
    EXPECT_EQ(app.model.settings["userOverrides"]["speedLimit"], true);
    app.dispatchAction("gpu");
    EXPECT_TRUE(app.gpuListOpen);
    app.model.settings["gpuName"] = "Some adapter";
    app.dispatchAction("setgpu:auto");
    EXPECT_FALSE(app.gpuListOpen);
    // "auto" is stored as the label text itself, which replaces the earlier adapter name; the key
    // is not removed.
    EXPECT_EQ(app.model.settings["gpuName"], "Автоматически");
    app.model.settings["replaceHelp"] = true;
    app.model.settings["helpImage"] = "C:\\pictures\\help.png";
    app.dispatchAction("helpimage-default");
    EXPECT_EQ(app.model.settings["replaceHelp"], false);
    // Going back to the default picture clears the switch and also removes the path, so no old
    // path stays in the settings.
    EXPECT_FALSE(app.model.settings.contains("helpImage"));
    // A failed action would have opened dialog 4, so its message text is printed if this check
    // fails.
    EXPECT_EQ(app.dialog, 0) << lc::wideToUtf8(app.messageText);
    app.dispatchAction("projects");
    EXPECT_TRUE(app.projectsOpen);
    app.dispatchAction("project:online");
    EXPECT_FALSE(app.projectsOpen);
}

TEST(Dispatcher, TheSettingsDialogOpensAndItsButtonsGoWhereTheySay)
{
    UiApp ui;
    App& app = ui.app;
    app.projectsOpen = true;
    app.dispatchAction("settings");
    EXPECT_EQ(app.dialog, 1);
    EXPECT_FALSE(app.projectsOpen);
    EXPECT_TRUE(ui.repainted());

    app.dispatchAction("gamebar");
    // The page goes through the same port as other links, and the settings dialog stays open
    // behind it.
    EXPECT_EQ(ui.port->links, (std::vector<std::wstring>{lc::gameBarStorePage.get()}));
    EXPECT_EQ(app.dialog, 1);

    app.dispatchAction("packages");
    EXPECT_EQ(app.dialog, 3);
    EXPECT_TRUE(ui.repainted());
}

TEST(Dispatcher, FieldIdsFocusTheirTextAtItsEnd)
{
    struct Case {
        const char* id;
        int field;
        std::uint64_t caret;
    };
    // The caret is the length of the field's text: "Lena_Moroz" has 10 characters, "Ivan_Petrov"
    // 11 and "-debug" 6. Field 7 ends at 10 as well, which among these three texts fits the
    // nickname alone.
    const Case cases[] = {{"field:1", 1, 10}, {"field:2", 2, 11}, {"field:3", 3, 6}, {"field:7", 7, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        UiApp ui;
        App& app = ui.app;
        app.model.nickname = L"Lena_Moroz";
        app.loginNickname = L"Ivan_Petrov";
        app.model.arguments = L"-debug";
        app.dispatchAction(c.id);
        EXPECT_EQ(app.focusedField, c.field);
        EXPECT_EQ(app.caret, c.caret);
        // Anchor and caret are equal, so nothing is selected.
        EXPECT_EQ(app.selectionAnchor, c.caret);
    }
}

TEST(Dispatcher, LoginServerChoiceTakesThatServersNickname)
{
    struct Case {
        const char* id;
        int expectedServer;
        const wchar_t* expectedNickname;
    };
    // Index 9 is taken as it stands although there are three servers, and it gives an empty
    // nickname; "server:" ids refuse such an index.
    const Case cases[] = {
        {"loginserver:2", 2, L"Player_Nb"},
        {"loginserver:9", 9, L""},
        {"loginserver:1", 1, L"Typed_Name"},  // the same server keeps what was typed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        UiApp ui;
        App& app = ui.app;
        ui.useServers(3);
        app.dialog = 2;
        app.loginServer = 1;
        app.loginNickname = L"Typed_Name";
        app.loginServerListOpen = true;
        app.dispatchAction(c.id);
        EXPECT_FALSE(app.loginServerListOpen);
        EXPECT_EQ(app.loginServer, c.expectedServer);
        EXPECT_EQ(app.loginNickname, c.expectedNickname);
        EXPECT_EQ(app.focusedField, 2);
        // The anchor at 0 and the caret at the end select the whole nickname, unlike the "field:"
        // ids, which select nothing.
        EXPECT_EQ(app.selectionAnchor, 0u);
        EXPECT_EQ(app.caret, app.loginNickname.size());
    }
}

TEST(Dispatcher, DismissClosesTheDialogAndDropsTheReport)
{
    for (int dialog : {4, 5, 9}) {
        SCOPED_TRACE(dialog);
        UiApp ui;
        App& app = ui.app;
        app.dialog = dialog;
        app.playPending = true;
        app.privacyPassed = true;
        app.sessionReport = {{"reason", "crash"}};
        app.supportReportBody = {{"id", 1}};
        app.pendingEvidence = json::array({1});
        app.dispatchAction("dismiss");
        EXPECT_EQ(app.dialog, 0);
        EXPECT_TRUE(app.sessionReport.is_null());
        EXPECT_TRUE(app.supportReportBody.is_null());
        EXPECT_TRUE(app.pendingEvidence.is_null());
        // Dialog 9 alone also withdraws the waiting play: both flags fall to false there and stay
        // true for 4 and 5.
        EXPECT_EQ(app.playPending, dialog != 9);
        EXPECT_EQ(app.privacyPassed, dialog != 9);
    }
}

TEST(Dispatcher, DismissKeepsTheFactsOfALaunchWhoseGameIsStillLive)
{
    const json facts = {{"declaredGameVersion", "20261215-121100-tvl-synthetic"}, {"serverId", 7}};
    // A launch counts as live while it is starting or running and has no crash log text. The third
    // row keeps the running state but has a log, so its facts are dropped like those of an idle
    // session.
    const struct {
        const char* name;
        int state;
        const wchar_t* crashLog;
        bool kept;
    } cases[] = {
        {"starting", lc::kSessionStarting, L"", true},
        {"running", lc::kSessionRunning, L"", true},
        {"failed with its crash log", lc::kSessionRunning, L"crash", false},
        {"no session", lc::kSessionIdle, L"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UiApp ui;
        App& app = ui.app;
        app.session.state = c.state;
        app.session.crashLogText = c.crashLog;
        app.pendingEvidence = facts;
        app.dialog = 9;
        app.dispatchAction("dismiss");
        EXPECT_EQ(app.dialog, 0);
        // Both arms of the conditional have to be json, hence json(nullptr); dropped facts are a
        // json null, not an empty object.
        EXPECT_EQ(app.pendingEvidence, c.kept ? facts : json(nullptr));
    }
}

}  // namespace
