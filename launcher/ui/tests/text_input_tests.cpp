/*
 * Drives the launcher's text fields, keyboard shortcuts, mouse wheel and message box through an
 * App held by a fresh UiApp, then reads the outcome straight from App's public state. A typical
 * case sets text, focusedField, caret and selectionAnchor by hand, sends input through type, press
 * or scrollByWheel, and compares the new state with a table row. Focus is a number: 1 is the main
 * nickname, 2 the login nickname, 3 the arguments and 0 no field. Since focus decides where a key
 * goes, it has to be set before the input is sent.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "launcher/ui/tests/ui_fixture.h"

namespace {

using lc::App;
using lc::testing::Press;
using lc::testing::UiApp;

// In a nickname a space becomes an underscore, the letter after it is raised and later letters are
// lowered, so "lena moroz" ends as "Lena_Moroz" and "LENA" as "Lena". The arguments field keeps
// its spaces. A second separator is not stored: a space typed at caret 5 of "Lena_Moroz", just
// after the underscore, changes neither text nor caret.
TEST(TextInput, TypedUnitsFollowTheNicknameRuleAndTheLimit)
{
    const std::wstring full(24, L'a');  // not a nickname: the arguments field
    // As long as a nickname can get, so a further unit is refused. Replacing still works, because
    // the selection goes first: with units 23 to 24 selected, typing z removes the w and the
    // length stays 24.
    const std::wstring nickname24 = L"Abcdefghijk_Lmnopqrstuvw";
    ASSERT_EQ(nickname24.size(), 24u);
    struct Case {
        const char* name;
        int field;
        std::wstring text;
        // The selection lies between caret and anchor, whichever is larger; equal values mean that
        // nothing is selected. A caret beyond the text is valid input: 9 on "ab" acts as 2, so
        // typing c gives "abc" with the caret at 3.
        std::uint64_t caret;
        std::uint64_t anchor;
        std::wstring typed;
        std::wstring expected;
        std::uint64_t expectedCaret;
    };
    const Case cases[] = {
        {"name and surname", 1, L"", 0, 0, L"lena moroz", L"Lena_Moroz", 10},
        {"right after the space", 1, L"", 0, 0, L"lena ", L"Lena_", 5},
        {"caret inside keeps its place", 1, L"Lena_Moroz", 5, 5, L" ", L"Lena_Moroz", 5},
        {"upper case inside a word", 1, L"", 0, 0, L"LENA", L"Lena", 4},
        {"full nickname ignores a unit", 1, nickname24, 24, 24, L"x", nickname24, 24},
        {"one selected unit is replaced", 1, nickname24, 23, 24, L"z", L"Abcdefghijk_Lmnopqrstuvz", 24},
        {"selection replaced backwards", 3, L"one two", 7, 4, L"2", L"one 2", 5},
        {"login nickname field", 2, L"", 0, 0, L"ivan petrov", L"Ivan_Petrov", 11},
        {"control units are dropped", 3, L"ab", 2, 2, L"\x1f\x07", L"ab", 2},
        {"no field focused", 0, L"Lena_Moroz", 0, 0, L"x", L"Lena_Moroz", 0},
        {"caret past the end counts as at the end", 3, L"ab", 9, 9, L"c", L"abc", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiApp ui;
        App& app = ui.app;
        // With no field focused there is no text of its own to look at, so the main nickname is
        // watched instead, to show that the typed unit did not land there. App still receives 0 as
        // its focus below.
        const int field = c.field == 0 ? 1 : c.field;
        std::wstring& text = field == 2 ? app.loginNickname : field == 3 ? app.model.arguments : app.model.nickname;
        text = c.text;
        // Set directly and not through focusField, which chooses a caret and selection itself and
        // would overwrite the ones under test.
        app.focusedField = c.field;
        app.caret = c.caret;
        app.selectionAnchor = c.anchor;
        ui.type(c.typed);
        EXPECT_EQ(text, c.expected);
        EXPECT_EQ(app.caret, c.expectedCaret);
        // Typing leaves nothing selected, so the anchor has to end where the caret does.
        EXPECT_EQ(app.selectionAnchor, c.expectedCaret);
    }
}

// Starts one unit short of the limit: b fills place 2048 and c is dropped, which shows that typing
// is cut unit by unit and not refused as a whole. The expected text also relies on focusField(3)
// putting the caret at the end with nothing selected.
TEST(TextInput, TheArgumentsFieldHoldsUpTo2048Units)
{
    UiApp ui;
    App& app = ui.app;
    app.model.arguments = std::wstring(2047, L'a');
    app.focusField(3);
    ui.type(L"bc");
    EXPECT_EQ(app.model.arguments, std::wstring(2047, L'a') + L"b");
}

// One row for a focused field: the state before, the keys pressed in order, and the state after. A
// Press lists the key, then whether Ctrl is down, then whether Shift is down, so {VK_LEFT, false,
// true} is Shift+Left.
struct FieldKeyCase {
    const char* name;
    int field;
    std::wstring text;
    std::uint64_t caret;
    std::uint64_t anchor;
    std::vector<Press> keys;
    std::wstring expected;
    std::uint64_t expectedCaret;
    // Differs from expectedCaret when a selection must survive the keys. Shift moves just the
    // caret: Shift+Home from 2 gives caret 0 and anchor 2, while plain Home brings both to 0.
    std::uint64_t expectedAnchor;
    const wchar_t* clipboard;  // expected clipboard text; null: not checked
};

// Deleting keys remove the selection if there is one, otherwise a single unit: Backspace the one
// before the caret, Delete the one at it. A nickname is normalised again after an edit, so
// removing the underscore of "Abc_Def" gives "Abcdef", with the D lowered.
TEST(TextInput, KeysOfAFocusedFieldEditTheText)
{
    // Held until the test returns, because the clipboard is shared with other processes on the
    // desktop and the cases below both write and read it.
    const lc::testing::ClipboardLock clipboard;
    const FieldKeyCase cases[] = {
        {"shift left twice then cut", 1, L"Abc_Def", 7, 7,
         {{VK_LEFT, false, true}, {VK_LEFT, false, true}, {'X', true}}, L"Abc_D", 5, 5, L"ef"},
        {"shift left twice selects", 1, L"Abc_Def", 7, 7, {{VK_LEFT, false, true}, {VK_LEFT, false, true}},
         L"Abc_Def", 5, 7, nullptr},
        {"select all and copy", 3, L"-window", 2, 2, {{'A', true}, {'C', true}}, L"-window", 7, 0, L"-window"},
        {"copy of nothing leaves the clipboard", 3, L"abc", 1, 1, {{'C', true}}, L"abc", 1, 1, L"kept"},
        {"cut of nothing deletes nothing", 3, L"abc", 1, 1, {{'X', true}}, L"abc", 1, 1, L"kept"},
        {"A without Ctrl is no key of the field", 3, L"abc", 1, 1, {{'A'}}, L"abc", 1, 1, nullptr},
        {"backspace deletes the unit before", 3, L"abc", 2, 2, {{VK_BACK}}, L"ac", 1, 1, nullptr},
        {"backspace at the start", 3, L"abc", 0, 0, {{VK_BACK}}, L"abc", 0, 0, nullptr},
        {"backspace deletes a selection", 3, L"abcdef", 4, 1, {{VK_BACK}}, L"aef", 1, 1, nullptr},
        {"delete deletes the unit at the caret", 3, L"abc", 1, 1, {{VK_DELETE}}, L"ac", 1, 1, nullptr},
        {"delete at the end", 3, L"abc", 3, 3, {{VK_DELETE}}, L"abc", 3, 3, nullptr},
        {"delete deletes a selection", 3, L"abcdef", 1, 4, {{VK_DELETE}}, L"aef", 1, 1, nullptr},
        {"home moves both ends", 3, L"abc", 2, 1, {{VK_HOME}}, L"abc", 0, 0, nullptr},
        {"shift home keeps the anchor", 3, L"abc", 2, 2, {{VK_HOME, false, true}}, L"abc", 0, 2, nullptr},
        {"end moves both ends", 3, L"abc", 0, 0, {{VK_END}}, L"abc", 3, 3, nullptr},
        {"shift end keeps the anchor", 3, L"abc", 1, 1, {{VK_END, false, true}}, L"abc", 3, 1, nullptr},
        {"left stops at the start", 3, L"abc", 0, 0, {{VK_LEFT}}, L"abc", 0, 0, nullptr},
        {"right stops at the end", 3, L"abc", 3, 3, {{VK_RIGHT}}, L"abc", 3, 3, nullptr},
        {"ctrl left is left", 3, L"abc", 2, 2, {{VK_LEFT, true}}, L"abc", 1, 1, nullptr},
        {"deleting the underscore renormalises", 1, L"Abc_Def", 4, 4, {{VK_BACK}}, L"Abcdef", 3, 3, nullptr},
        {"up does nothing in a field", 3, L"abc", 1, 1, {{VK_UP}}, L"abc", 1, 1, nullptr},
    };
    for (const FieldKeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        UiApp ui;
        App& app = ui.app;
        // A known marker. Copy or cut with nothing selected must leave it there, which an empty
        // clipboard at the start could not prove.
        lc::testing::setClipboardText(app.window, L"kept");
        std::wstring& text = c.field == 3 ? app.model.arguments : app.model.nickname;
        text = c.text;
        app.focusedField = c.field;
        app.caret = c.caret;
        app.selectionAnchor = c.anchor;
        // State carries over from key to key. In the first row Shift+Left moves the caret from 7
        // to 6 to 5 while the anchor stays at 7; Ctrl+X then takes "ef" and both ends settle at 5.
        for (const Press& key : c.keys) lc::testing::press(app, key);
        EXPECT_EQ(text, c.expected);
        EXPECT_EQ(app.caret, c.expectedCaret);
        EXPECT_EQ(app.selectionAnchor, c.expectedAnchor);
        EXPECT_EQ(app.focusedField, c.field);
        if (c.clipboard) {
            EXPECT_EQ(lc::testing::clipboardContent(app.window), c.clipboard);
        }
        // Expected even where the key changes nothing, such as Up or Backspace at the start: a key
        // that reaches a focused field asks for a repaint.
        EXPECT_TRUE(ui.repainted());
    }
}

// A cut deletes the selection once the copy has succeeded. If it deleted first, a clipboard held
// elsewhere would cost the user the text.
TEST(TextInput, ACutThatCannotReachTheClipboardKeepsTheText)
{
    const lc::testing::ClipboardLock clipboard;
    UiApp ui;
    App& app = ui.app;
    // Must come before the holder thread starts, since writing the marker needs the clipboard to
    // be free.
    lc::testing::setClipboardText(app.window, L"kept");
    // Another thread holds the clipboard open, as another program may.
    const lc::UniqueHandle opened(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // Both events are manual-reset and start unsignalled: opened tells this thread that the holder
    // has made its attempt, done tells the holder to let go.
    const lc::UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // Signals opened whether or not OpenClipboard worked, so that the wait below cannot hang.
    // CloseClipboard is called on this same thread, because the thread that opened the clipboard
    // is the one that has to close it.
    std::thread holder([&] {
        const bool held = OpenClipboard(nullptr) != FALSE;
        SetEvent(opened.get());
        WaitForSingleObject(done.get(), INFINITE);
        if (held) CloseClipboard();
    });
    WaitForSingleObject(opened.get(), INFINITE);
    app.model.arguments = L"-window -debug";
    app.focusedField = 3;
    // Selects units 0 to 7, "-window", so there is something to cut.
    app.selectionAnchor = 0;
    app.caret = 7;
    lc::testing::press(app, {'X', true});
    // Release and join come before the checks: reading the clipboard needs it closed by the
    // holder, and destroying a std::thread that is still joinable ends the process.
    SetEvent(done.get());
    holder.join();
    EXPECT_EQ(app.model.arguments, L"-window -debug");
    EXPECT_EQ(app.caret, 7u);
    EXPECT_EQ(app.selectionAnchor, 0u);
    EXPECT_EQ(lc::testing::clipboardContent(app.window), L"kept");
}

// Pasted text goes through the same filter as typed text. Line breaks and tabs vanish without
// leaving a separator, so "lena\r\nmoroz" becomes one word, "Lenamoroz", while the space in "lena
// moroz" becomes an underscore. Of the 30 letters in the third row the first 24 are kept, up to x.
TEST(TextInput, PasteDropsLineBreaksAndStopsAtTheLimit)
{
    const lc::testing::ClipboardLock clipboard;
    struct Case {
        const char* name;
        int field;
        std::wstring clipboard;
        std::wstring expected;
    };
    const Case cases[] = {
        {"line breaks in a nickname", 1, L"lena\r\nmoroz", L"Lenamoroz"},
        {"words in a nickname", 1, L"lena moroz\n", L"Lena_Moroz"},
        {"past the limit", 1, L"abcdefghijklmnopqrstuvwxyzabcd", L"Abcdefghijklmnopqrstuvwx"},
        {"tab is a control unit", 3, L"-a\t-b\r\n", L"-a-b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiApp ui;
        App& app = ui.app;
        lc::testing::setClipboardText(app.window, c.clipboard);
        // Both fields start empty so that the expected text is the pasted text alone and the full
        // limit is available to it.
        app.model.nickname.clear();
        app.model.arguments.clear();
        // Stops here if the clipboard did not take the text; otherwise a failed setup would look
        // like a failed paste.
        ASSERT_EQ(lc::testing::clipboardContent(app.window), c.clipboard);
        app.focusField(c.field);
        lc::testing::press(app, {'V', true});
        const std::wstring& text = c.field == 3 ? app.model.arguments : app.model.nickname;
        EXPECT_EQ(text, c.expected);
        EXPECT_EQ(app.caret, c.expected.size());
    }
}

// Enter leaves the field and commits it: the name is normalised first, then the same value goes to
// savedNickname, lastCommittedNickname and the entry of the selected server. Entry 0 keeps its
// earlier name, which shows that the selection index is respected.
TEST(TextInput, LeavingTheMainNicknameStoresItForTheSelectedServer)
{
    UiApp ui;
    App& app = ui.app;
    ui.useServers(3);
    app.model.selectedServer = 1;
    app.model.nickname = L"ivan petrov";
    app.focusedField = 1;
    app.caret = app.selectionAnchor = app.model.nickname.size();
    lc::testing::press(app, {VK_RETURN});
    EXPECT_EQ(app.focusedField, 0);
    EXPECT_EQ(app.model.nickname, L"Ivan_Petrov");
    EXPECT_EQ(app.savedNickname, L"Ivan_Petrov");
    EXPECT_EQ(app.lastCommittedNickname, L"Ivan_Petrov");
    EXPECT_EQ(app.model.nicknames[1], L"Ivan_Petrov");
    EXPECT_EQ(app.model.nicknames[0], L"Player_Na");
}

// The login nickname is a separate text: Tab normalises it, turning two spaces into one
// underscore, but touches neither the main nickname nor the saved copy.
TEST(TextInput, LeavingTheLoginNicknameOnlyNormalisesIt)
{
    UiApp ui;
    App& app = ui.app;
    ui.useServers(2);
    app.savedNickname = L"Saved_Copy";
    app.loginNickname = L"ivan  petrov";
    app.focusedField = 2;
    lc::testing::press(app, {VK_TAB});
    EXPECT_EQ(app.focusedField, 0);
    EXPECT_EQ(app.loginNickname, L"Ivan_Petrov");
    EXPECT_EQ(app.model.nickname, L"Player_Na");
    EXPECT_EQ(app.savedNickname, L"Saved_Copy");
}

// While a task is busy, Escape is taken as a request to cancel and nothing else, so the open
// dialog and the projects menu stay as they are. It also clears paused, whether or not the task
// was paused before.
TEST(Keys, EscapeWhileATaskRunsOnlyRequestsCancellation)
{
    for (bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "running");
        UiApp ui;
        App& app = ui.app;
        app.dialog = 1;
        app.projectsOpen = true;
        ui.setBusy(true);
        {
            // paused is guarded by taskMutex. The inner block gives the lock back before any key
            // is pressed, so that key handling is free to take it.
            std::lock_guard lock(app.taskMutex);
            app.paused = paused;
        }
        // None of these may set cancel, open the help or focus a field while the task runs; the
        // checks on dialog and focusedField further down cover the last two.
        for (WPARAM other : {WPARAM(VK_F1), WPARAM(VK_TAB), WPARAM('I')}) lc::testing::press(app, {other, true});
        EXPECT_FALSE(app.cancel.load());
        lc::testing::press(app, {VK_ESCAPE});
        EXPECT_TRUE(app.cancel.load());
        EXPECT_EQ(app.dialog, 1);
        EXPECT_TRUE(app.projectsOpen);
        EXPECT_EQ(app.focusedField, 0);
        {
            std::lock_guard lock(app.taskMutex);
            EXPECT_FALSE(app.paused);
        }
        EXPECT_FALSE(ui.repainted());
        ui.setBusy(false);
    }
}

// One press does all three things at once, without needing a second Escape for the next layer.
// Leaving the field this way still normalises its text, so "lena" becomes "Lena".
TEST(Keys, EscapeClosesTheDialogAndTheProjectsMenuAndLeavesTheField)
{
    UiApp ui;
    App& app = ui.app;
    app.dialog = 1;
    app.projectsOpen = true;
    app.model.nickname = L"lena";
    app.focusedField = 1;
    lc::testing::press(app, {VK_ESCAPE});
    EXPECT_EQ(app.dialog, 0);
    EXPECT_FALSE(app.projectsOpen);
    EXPECT_EQ(app.focusedField, 0);
    EXPECT_EQ(app.model.nickname, L"Lena");
    EXPECT_TRUE(ui.repainted());
}

// Dismissing dialog 9 also drops the play request that was waiting on it and resets privacyPassed,
// so closing the dialog does not count as agreement.
TEST(Keys, EscapeInThePrivacyDialogDismissesIt)
{
    UiApp ui;
    App& app = ui.app;
    app.dialog = 9;
    app.playPending = true;
    app.privacyPassed = true;
    lc::testing::press(app, {VK_ESCAPE});
    EXPECT_EQ(app.dialog, 0);
    EXPECT_FALSE(app.playPending);
    EXPECT_FALSE(app.privacyPassed);
}

// Scrolling moves just far enough to show the selected row. Row i starts at i * 200 and is 174
// high in a view of 1370: row 7 ends at 1574, so the scroll becomes 204, while going up to row 2
// from scroll 1000 puts its top, 400, at the top of the view. Row 3 already fits and leaves the
// scroll at 0.
TEST(Keys, ArrowsSelectTheNeighbouringServerAndKeepItsRowInView)
{
    struct Case {
        const char* name;
        int selected;
        float scroll;
        WPARAM key;
        int expected;
        float expectedScroll;
    };
    const Case cases[] = {
        {"up on the first stays", 0, 0, VK_UP, 0, 0},
        {"down on the last stays", 9, 630, VK_DOWN, 9, 630},
        {"down below the view scrolls it", 6, 0, VK_DOWN, 7, 7 * 200 + 174 - 1370},
        {"down inside the view", 2, 0, VK_DOWN, 3, 0},
        {"up above the view scrolls it", 3, 1000, VK_UP, 2, 400},
        {"no selection goes to the first", -1, 0, VK_DOWN, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiApp ui;
        App& app = ui.app;
        ui.useServers(10);
        app.model.selectedServer = c.selected;
        app.serverScroll = c.scroll;
        lc::testing::press(app, {c.key});
        EXPECT_EQ(app.model.selectedServer, c.expected);
        // Selecting a server also loads the nickname kept for it, so the two must change together.
        EXPECT_EQ(app.model.nickname, app.model.nicknames[static_cast<std::size_t>(c.expected)]);
        EXPECT_FLOAT_EQ(app.serverScroll, c.expectedScroll);
        EXPECT_TRUE(ui.repainted());
    }
}

// Each pass has one obstacle: no servers and no dialog, then three servers under dialog 4. In the
// second, Down would otherwise move the selection to 1.
TEST(Keys, ArrowsDoNothingUnderADialogOrWithoutServers)
{
    for (int servers : {0, 3}) {
        UiApp ui;
        App& app = ui.app;
        ui.useServers(servers);
        app.dialog = servers == 0 ? 0 : 4;
        lc::testing::press(app, {VK_DOWN});
        EXPECT_EQ(app.model.selectedServer, 0);
        EXPECT_FALSE(ui.repainted());
    }
}

// Tab focuses the nickname with its whole text selected, caret 10 and anchor 0, so typing replaces
// it; in the login dialog it puts the caret at the end, 11, with nothing selected. F1 toggles
// dialog 6, and over another dialog it takes that dialog's place.
TEST(Keys, TabAndF1OnTheScreen)
{
    struct Case {
        const char* name;
        int dialog;
        WPARAM key;
        int expectedDialog;
        int expectedField;
        std::uint64_t expectedCaret;
        std::uint64_t expectedAnchor;
    };
    const Case cases[] = {
        {"tab selects the whole nickname", 0, VK_TAB, 0, 1, 10, 0},
        {"tab in the login dialog focuses its field", 2, VK_TAB, 2, 2, 11, 11},
        {"F1 opens the help", 0, VK_F1, 6, 0, 0, 0},
        {"F1 closes the help", 6, VK_F1, 0, 0, 0, 0},
        {"F1 over another dialog opens the help", 1, VK_F1, 6, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiApp ui;
        App& app = ui.app;
        app.model.nickname = L"Lena_Moroz";
        app.loginNickname = L"Ivan_Petrov";
        // Open in all rows, though its closing is checked just for the login dialog, where Tab has
        // to shut the list as it moves to the field.
        app.loginServerListOpen = true;
        app.dialog = c.dialog;
        lc::testing::press(app, {c.key});
        EXPECT_EQ(app.dialog, c.expectedDialog);
        EXPECT_EQ(app.focusedField, c.expectedField);
        // Caret and anchor have no meaning without a focused field, so those rows leave them
        // unchecked.
        if (c.expectedField != 0) {
            EXPECT_EQ(app.caret, c.expectedCaret);
            EXPECT_EQ(app.selectionAnchor, c.expectedAnchor);
        }
        if (c.dialog == 2) {
            EXPECT_FALSE(app.loginServerListOpen);
        }
        EXPECT_TRUE(ui.repainted());
    }
}

// F5 sets the three next-run times to 0, which makes them due at once; with a field focused they
// stay at 50.
TEST(Keys, F5RefreshesWithoutARepaintAndNotWhileAFieldIsFocused)
{
    for (int field : {0, 1}) {
        SCOPED_TRACE(field);
        UiApp ui;
        App& app = ui.app;
        app.model.settings["launcherApiUrl"] = "https://localhost:1/api.json";
        app.focusedField = field;
        app.nextApiRefreshMs = app.nextQueryMs = app.nextReleasePollMs = 50;
        lc::testing::press(app, {VK_F5});
        const std::uint64_t due = field == 0 ? 0 : 50;
        EXPECT_EQ(app.nextApiRefreshMs, due);
        EXPECT_EQ(app.nextQueryMs, due);
        EXPECT_EQ(app.nextReleasePollMs, due);
        // The repaint is not checked for a focused field, because there even a key without effect
        // asks for one.
        if (field == 0) {
            EXPECT_FALSE(ui.repainted());
        }
    }
}

// Page keys move by 950 and arrows by 120, held between 0 and privacyScrollMax: 1500 + 950 would
// be 2450 and stops at 2000, and 50 - 120 stops at 0. Left is not a scroll key and changes
// nothing.
TEST(Keys, PrivacyDialogKeysScrollWithinItsText)
{
    struct Case {
        WPARAM key;
        float start;
        float expected;
    };
    const Case cases[] = {
        {VK_NEXT, 100, 1050}, {VK_NEXT, 1500, 2000}, {VK_DOWN, 100, 220}, {VK_DOWN, 1950, 2000},
        {VK_PRIOR, 1000, 50}, {VK_PRIOR, 500, 0},    {VK_UP, 500, 380},   {VK_UP, 50, 0},
        {VK_HOME, 700, 0},    {VK_END, 700, 2000},   {VK_LEFT, 700, 700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        UiApp ui;
        App& app = ui.app;
        app.dialog = 9;
        app.privacyScrollMax = 2000;
        app.privacyScroll = c.start;
        lc::testing::press(app, {c.key});
        EXPECT_FLOAT_EQ(app.privacyScroll, c.expected);
        EXPECT_EQ(app.dialog, 9);
    }
}

// An open dialog takes the wheel from the columns behind it, and a negative notch scrolls down.
// One notch is 200 in the server list, 300 in the settings and 260 in the privacy text, so -2 over
// the servers goes from 200 to 600. Results are clamped at both ends.
TEST(Wheel, ScrollsWhatIsUnderThePointer)
{
    struct Case {
        const char* name;
        int dialog;
        float pointerX;
        float notches;
        float expectedServer;
        float expectedSettings;
        float expectedPrivacy;
    };
    // 10 servers: the list scrolls up to 10 * 200 + 200 - 1370 = 830.
    const Case cases[] = {
        {"server column, towards the user", 0, 500, -2, 600, 300, 500},
        {"server column, clamped at the end", 0, 500, -10, 830, 300, 500},
        {"server column, clamped at the top", 0, 500, 3, 0, 300, 500},
        {"news column", 0, 1145, -2, 200, 300, 500},
        {"settings dialog", 1, 500, -1, 200, 600, 500},
        {"settings dialog clamped", 1, 500, -20, 200, 4477, 500},
        {"settings dialog at the top", 1, 500, 2, 200, 0, 500},
        {"privacy dialog", 9, 500, -1, 200, 300, 760},
        {"privacy dialog clamped", 9, 500, -5, 200, 300, 1000},
        {"privacy dialog at the top", 9, 500, 2, 200, 300, 0},
        {"message dialog", 4, 500, -1, 200, 300, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiApp ui;
        App& app = ui.app;
        ui.useServers(10);
        app.dialog = c.dialog;
        app.pointerX = c.pointerX;
        // Three different starting values, none at an end of its range, so that scrolling the
        // wrong area shows up in the comparison.
        app.serverScroll = 200;
        app.settingsScroll = 300;
        app.privacyScroll = 500;
        app.privacyScrollMax = 1000;
        app.speedListOpen = app.gpuListOpen = true;
        app.scrollByWheel(c.notches);
        EXPECT_FLOAT_EQ(app.serverScroll, c.expectedServer);
        EXPECT_FLOAT_EQ(app.settingsScroll, c.expectedSettings);
        EXPECT_FLOAT_EQ(app.privacyScroll, c.expectedPrivacy);
        // The drop-down list closes when the settings dialog gets the wheel and stays open
        // otherwise, even in rows where the scroll is clamped.
        EXPECT_EQ(app.speedListOpen, c.dialog != 1);
        EXPECT_TRUE(ui.repainted());
    }
}

// By the same formula three servers give 3 * 200 + 200 - 1370 = -570. A negative limit has to
// count as 0, or the list would be pushed out of place.
TEST(Wheel, AShortServerListDoesNotScroll)
{
    UiApp ui;
    App& app = ui.app;
    ui.useServers(3);
    app.pointerX = 100;
    app.scrollByWheel(-5);
    EXPECT_FLOAT_EQ(app.serverScroll, 0);
}

// showMessage leaves the focused field before it opens dialog 4, so a half-typed nickname is
// normalised and not left raw behind the message.
TEST(Messages, AMessageLeavesTheFieldAndRepaints)
{
    UiApp ui;
    App& app = ui.app;
    app.model.nickname = L"lena moroz";
    app.focusedField = 1;
    app.showMessage(L"Title", L"Text");
    EXPECT_EQ(app.focusedField, 0);
    EXPECT_EQ(app.model.nickname, L"Lena_Moroz");
    EXPECT_EQ(app.dialog, 4);
    EXPECT_EQ(app.messageTitle, L"Title");
    EXPECT_TRUE(ui.repainted());
}

}  // namespace
