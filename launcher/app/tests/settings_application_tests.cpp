// A new model becoming the live one: each changed setting reaches the game
// folder at once, or waits while the game runs and follows after it; the
// login dialog's server and nickname reach the settings file and the
// registry store.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/files.h"
#include "core/sha256.h"
#include "core/text.h"
#include "launcher/app/tests/app_fixture.h"
#include "launcher/launch/help_overlay.h"
#include "launcher/session/tests/fake_game.h"
#include "testing/fake_program.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using lc::App;
using lc::testing::PlayerApp;

// Relative to the game folder: placeGameHelpImage() and liveHelpDigest() both join it to game, so
// the picture put down and the picture hashed are one file.
const fs::path kLiveHelp = fs::path(L"trevalon") / L"f1_help_overlay.png";

// Normal mode with a clock of the test, a game folder of its own holding the
// game program and the ENB module switched off, and tasks held instead of
// run: a test sees which task a change started and nothing of it runs.
struct SettingsApp {
    // Shared between the clock seam, which reads it, and poll(), which advances it. It stands
    // before player because seams() copies it while player is being constructed.
    std::shared_ptr<std::uint64_t> now = std::make_shared<std::uint64_t>(1'000'000);
    // Stands before player because the thread starter writes to it through this; members are
    // destroyed in reverse order, so it outlives the app that holds the starter.
    std::function<void()> heldTask;
    PlayerApp player;
    App& app;
    fs::path game;
    // Declared last, so its destructor runs first, while the player's folders are still there.
    lc::testing::ProgramsOfFolderEnd gameEnds;

    // Calling seams() in the initialiser list works because now and heldTask are declared earlier
    // and so already constructed. The settings are given known values, with both pending marks
    // off, so a mark that is on later was set by the code under test.
    SettingsApp() : player(seams()), app(*player.app), game(player.user / L"game"), gameEnds(game)
    {
        lc::testing::placeFakeProgram(game, L"gta_sa.exe");
        // The module under its switched-off name. A test that expects a switch looks for
        // _enbseries.asi, and one that expects no change looks for this name again.
        lc::testing::writeFile(game / L"_enbseries.not_use_asi", "enb");
        app.model.gamePath = game.wstring();
        app.model.settings["useEnb"] = false;
        app.model.settings["directXWrapper"] = false;
        app.model.settings["interfaceMode"] = "new";
        app.model.settings["interfacePending"] = false;
        app.model.settings["graphicsPending"] = false;
    }

    lc::AppSeams seams()
    {
        lc::AppSeams seams;
        // Copies the shared pointer into the lambda, so the clock follows later changes to the
        // number and does not depend on this.
        seams.clock = [now = now] { return *now; };
        seams.startThread = [this](std::function<void()> body) {
            // Keeps the body and returns a thread that is not joinable. The app stays busy with
            // the task it has started, which is what taskTitle() reads.
            heldTask = std::move(body);
            return std::thread();
        };
        return seams;
    }

    // Reads the file anew on each call, so a check sees what has reached the disk and not the
    // model in memory.
    json saved() const { return lc::readJsonFile(player.user / L"settings.json", json::object()); }
    void poll()
    {
        *now += 500;
        app.pollGame();
    }
    // The title of the task under way, or an empty string when the app is not busy. Both fields
    // are read under taskMutex, which guards the task's slots.
    std::wstring taskTitle()
    {
        std::lock_guard lock(app.taskMutex);
        return app.busy ? app.taskTitle : std::wstring();
    }
    // The player's own picture, one of the build's icons copied into the
    // player's folder, and the game's, from the build's assets.
    fs::path playerPicture(const wchar_t* icon) const
    {
        const fs::path picture = player.user / L"pictures" / icon;
        // The tests ask for the same picture once to set it and again to hash it; copy_file
        // without options fails on an existing target, so the copy is made on the first call
        // alone.
        if (!fs::exists(picture)) {
            fs::create_directories(picture.parent_path());
            fs::copy_file(lc::testing::programFolder() / L"assets" / L"icons" / icon, picture);
        }
        return picture;
    }
    // Call it once per fixture: the copy fails if the live picture is already there.
    void placeGameHelpImage() const
    {
        fs::create_directories(game / L"trevalon");
        fs::copy_file(lc::testing::programFolder() / L"assets" / L"brand" / L"app-icon.png", game / kLiveHelp);
    }
    std::string liveHelpDigest() const { return lc::sha256File(game / kLiveHelp); }
};

TEST(SettingsApplication, EachChangedSettingReachesTheGameFolderAtOnce)
{
    // change edits the model that is about to be applied, check looks at the folder, the flags and
    // the saved file afterwards. Each case runs on a fixture of its own, so no switch carries over
    // into the next.
    struct Case {
        const char* name;
        std::function<void(SettingsApp&, json&)> change;
        std::function<void(SettingsApp&)> check;
    };
    const Case cases[] = {
        {"ENB on renames the module", [](SettingsApp&, json& s) { s["useEnb"] = true; },
         [](SettingsApp& t) {
             EXPECT_TRUE(fs::exists(t.game / L"_enbseries.asi"));
             EXPECT_FALSE(t.app.graphicsPending);
             EXPECT_EQ(t.saved()["graphicsPending"], false);
         }},
        {"the player's help image replaces the game's",
         [](SettingsApp& t, json& s) {
             s["replaceHelp"] = true;
             s["helpImage"] = lc::wideToUtf8(t.playerPicture(L"closeicon.png").wstring());
         },
         [](SettingsApp& t) { EXPECT_EQ(t.liveHelpDigest(), lc::sha256File(t.playerPicture(L"closeicon.png"))); }},
        {"the interface switch starts as a task", [](SettingsApp&, json& s) { s["interfaceMode"] = "old"; },
         [](SettingsApp& t) {
             // The task's body is held, so this proves that the switch was started and the choice
             // saved, not that any interface file was replaced.
             EXPECT_EQ(lc::wideToUtf8(t.taskTitle()), "Меняем интерфейс");
             EXPECT_FALSE(t.app.interfacePending);
             EXPECT_EQ(t.saved()["interfaceMode"], "old");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsApp t;
        t.placeGameHelpImage();
        // The edit goes into a copy, so the app still has the old settings when applySettings()
        // receives the new ones.
        lc::LauncherModel next = t.app.model;
        c.change(t, next.settings);
        // Taken before the move, after which next.settings can no longer be relied on.
        const json expected = next.settings;
        t.app.applySettings(std::move(next));
        EXPECT_EQ(t.app.model.settings["interfaceMode"], expected["interfaceMode"]);
        EXPECT_EQ(t.saved()["useEnb"], expected["useEnb"]);
        c.check(t);
    }
}

// Applies two models in a row. The second differs from the live one in helpImage alone, so a
// decision that looked only at the replaceHelp switch would leave closeicon.png in place and fail
// the last check.
TEST(SettingsApplication, AnotherHelpImageAloneSwitchesTheOverlay)
{
    SettingsApp t;
    t.placeGameHelpImage();
    lc::LauncherModel first = t.app.model;
    first.settings["helpImage"] = lc::wideToUtf8(t.playerPicture(L"closeicon.png").wstring());
    first.settings["replaceHelp"] = true;
    t.app.applySettings(std::move(first));

    // "replaceHelp" stays on; only the picture changes.
    lc::LauncherModel second = t.app.model;
    second.settings["helpImage"] = lc::wideToUtf8(t.playerPicture(L"settingsicon.png").wstring());
    t.app.applySettings(std::move(second));
    EXPECT_EQ(t.liveHelpDigest(), lc::sha256File(t.playerPicture(L"settingsicon.png")));
}

// Goes through three stages: the settings are applied while the game runs, a poll finds it still
// running, and a poll after its end does the waiting work. All three kinds of change are made in
// one model, so they also have to wait side by side.
TEST(SettingsApplication, ChangesWaitWhileTheGameRunsAndFollowAfterItEnds)
{
    SettingsApp t;
    t.placeGameHelpImage();
    // Digest of the game's own picture, taken before anything is applied, to show later that the
    // file was left alone.
    const std::string gameImage = t.liveHelpDigest();
    lc::testing::HelperProcess running = lc::testing::startFakeGame(t.game, L"gta_sa.exe");

    lc::LauncherModel next = t.app.model;
    next.settings["useEnb"] = true;
    next.settings["interfaceMode"] = "old";
    next.settings["replaceHelp"] = true;
    next.settings["helpImage"] = lc::wideToUtf8(t.playerPicture(L"closeicon.png").wstring());
    t.app.applySettings(std::move(next));

    // Nothing in the folder has changed; both switches are marked and saved.
    EXPECT_TRUE(fs::exists(t.game / L"_enbseries.not_use_asi"));
    EXPECT_EQ(t.liveHelpDigest(), gameImage);
    EXPECT_TRUE(t.app.graphicsPending);
    EXPECT_TRUE(t.app.interfacePending);
    const json saved = t.saved();
    EXPECT_EQ(saved["graphicsPending"], true);
    EXPECT_EQ(saved["interfacePending"], true);
    EXPECT_EQ(saved["interfaceMode"], "old");
    EXPECT_EQ(saved["replaceHelp"], true);
    // The choice of interface is announced although no task starts: the empty title below shows
    // that only the mark and the saved mode exist so far.
    EXPECT_EQ(lc::wideToUtf8(t.app.messageTitle), "Интерфейс выбран");
    EXPECT_TRUE(t.taskTitle().empty());

    // A poll with the game still running must leave the marks on; clearing them here would lose
    // the change.
    t.poll();
    EXPECT_TRUE(t.app.gameRunning);
    EXPECT_TRUE(t.app.graphicsPending);
    EXPECT_TRUE(fs::exists(t.game / L"_enbseries.not_use_asi"));

    TerminateProcess(running.handle(), 0);
    // TerminateProcess only requests the end and returns at once. Without this wait the next poll
    // could still find the process and keep the changes pending.
    running.wait(INFINITE);
    t.poll();
    EXPECT_FALSE(t.app.gameRunning);
    // One poll does both: it renames the module itself and hands the interface to a task, and both
    // marks are cleared with it.
    EXPECT_TRUE(fs::exists(t.game / L"_enbseries.asi"));
    EXPECT_FALSE(t.app.graphicsPending);
    EXPECT_FALSE(t.app.interfacePending);
    EXPECT_EQ(t.saved()["graphicsPending"], false);
    EXPECT_EQ(lc::wideToUtf8(t.taskTitle()), "Меняем интерфейс");
    // The starter held this task's body, so the task is brought to its end here before the test
    // goes on.
    lc::testing::finishTask(t.app);

    // The help image has no switch of its own after the game: the next
    // start's preparation places the saved choice.
    (void)lc::applyHelpOverlay(t.app.model);
    EXPECT_EQ(t.liveHelpDigest(), lc::sha256File(t.playerPicture(L"closeicon.png")));
}

// Without gta_sa.exe the choices are saved but no mark is set. That differs from a running game,
// where the same changes are marked as pending; here no task, no rename and no dialog follows.
TEST(SettingsApplication, AFolderWithoutTheGameStoresTheChoicesAndSwitchesNothing)
{
    SettingsApp t;
    fs::remove(t.game / L"gta_sa.exe");
    lc::LauncherModel next = t.app.model;
    next.settings["useEnb"] = true;
    next.settings["interfaceMode"] = "old";
    t.app.applySettings(std::move(next));
    EXPECT_TRUE(fs::exists(t.game / L"_enbseries.not_use_asi"));
    EXPECT_EQ(t.saved()["useEnb"], true);
    EXPECT_EQ(t.saved()["interfaceMode"], "old");
    EXPECT_FALSE(t.app.graphicsPending);
    EXPECT_TRUE(t.taskTitle().empty());
    EXPECT_EQ(t.app.dialog, 0);
}

TEST(SettingsApplication, AnIsolatedCopyChoosesTheInterfaceAndTouchesNoFolder)
{
    lc::testing::IsolatedApp isolated;
    App& app = *isolated.app;
    lc::testing::writeFile(isolated.game / L"_enbseries.not_use_asi", "enb");
    // With this file the folder has its game program, so the module's unchanged name at the end is
    // not explained by a missing game.
    lc::testing::writeFile(isolated.game / L"gta_sa.exe", "MZ");
    app.model.gamePath = isolated.game.path().wstring();
    app.model.settings["interfaceMode"] = "new";
    // The setting is erased and the flag below is set on purpose: the false values checked at the
    // end must then come from applySettings() and cannot be left over from the start.
    app.model.settings.erase("interfacePending");
    app.interfacePending = true;

    lc::LauncherModel next = app.model;
    next.settings["interfaceMode"] = "old";
    next.settings["useEnb"] = true;
    app.applySettings(std::move(next));
    EXPECT_EQ(app.model.settings["interfaceMode"], "old");
    // The choice was made: nothing waits for a game in an isolated copy.
    EXPECT_FALSE(app.interfacePending);
    EXPECT_EQ(app.model.settings["interfacePending"], false);
    EXPECT_TRUE(fs::exists(isolated.game / L"_enbseries.not_use_asi"));
}

// The login dialog over a roster of three servers, the second one chosen.
struct LoginApp {
    // Written by the thread starter through this, so it has to stand before player and outlive the
    // app.
    std::function<void()> heldTask;
    PlayerApp player;
    App& app;

    LoginApp() : player(seams()), app(*player.app)
    {
        app.model.servers.clear();
        for (int id : {11, 22, 33}) {
            lc::Server server;
            server.id = id;
            server.name = L"Сервер " + std::to_wstring(id);
            app.model.servers.push_back(server);
        }
        // One nickname for three servers: the list starts shorter than the roster, and the commit
        // has to bring it to one entry per server.
        app.model.nicknames = {L"First_Name"};
        app.model.selectedServer = 0;
        app.model.nickname = L"Old_Player";
        app.model.gamePath = (player.user / L"game").wstring();
        app.dialog = 2;
        // The dialog names a server by id while the model selects by index: 22 is the second of
        // 11, 22 and 33, so a commit turns selectedServer from 0 into 1.
        app.loginServer = 22;
        // Lower case with two spaces, so that the commit has to normalise it; the expected form is
        // Ivan_Petrov.
        app.loginNickname = L"ivan  petrov";
        app.loginServerListOpen = true;
    }

    lc::AppSeams seams()
    {
        lc::AppSeams seams;
        seams.startThread = [this](std::function<void()> body) {
            heldTask = std::move(body);
            return std::thread();
        };
        return seams;
    }

    json saved() const { return lc::readJsonFile(player.user / L"settings.json", json::object()); }
    // The nickname stored under a server's id as the value name. A missing value or one of another
    // type gives nullopt, so a comparison with the expected text fails instead of passing by
    // accident.
    std::optional<std::wstring> registryNickname(int id) const
    {
        const auto value =
            lc::testing::ScratchRegistryKey::get(player.registry.nicknames(), std::to_wstring(id).c_str());
        if (!value || value->type != REG_SZ) return std::nullopt;
        // The size is in bytes and may count the terminator, so it is divided by the character
        // size and trailing nulls are cut: 24 bytes make 12 characters, and with one null at the
        // end 11 remain, as in Ivan_Petrov.
        std::wstring text(reinterpret_cast<const wchar_t*>(value->bytes.data()), value->bytes.size() / sizeof(wchar_t));
        while (!text.empty() && text.back() == L'\0') text.pop_back();
        return text;
    }
    std::optional<DWORD> registrySelection() const
    {
        const auto value = lc::testing::ScratchRegistryKey::get(player.registry.path(), L"SelectedServer");
        // The size is checked along with the type before the bytes are read as a DWORD; a shorter
        // value would otherwise be read past its end.
        if (!value || value->type != REG_DWORD || value->bytes.size() != sizeof(DWORD)) return std::nullopt;
        return *reinterpret_cast<const DWORD*>(value->bytes.data());
    }
    bool taskStarted()
    {
        std::lock_guard lock(app.taskMutex);
        return app.busy;
    }
};

TEST(LoginCommit, TheServerAndNicknameReachTheSettingsAndTheRegistry)
{
    LoginApp t;
    t.app.commitLoginServer(false);

    EXPECT_EQ(t.app.dialog, 0);
    EXPECT_FALSE(t.app.loginServerListOpen);
    EXPECT_EQ(t.app.model.selectedServer, 1);
    EXPECT_EQ(t.app.model.nickname, L"Ivan_Petrov");
    // The server left keeps the nickname played there; the list has one
    // entry per server.
    EXPECT_EQ(t.app.model.nicknames, (std::vector<std::wstring>{L"Old_Player", L"Ivan_Petrov", L""}));
    EXPECT_EQ(t.app.lastCommittedNickname, L"Ivan_Petrov");
    EXPECT_EQ(t.app.savedNickname, L"Ivan_Petrov");
    // With false the commit stops after saving; the next test passes true and expects a task.
    EXPECT_FALSE(t.taskStarted());

    const json saved = t.saved();
    EXPECT_EQ(saved["nickname"], "Ivan_Petrov");
    EXPECT_EQ(saved["selectedServerId"], 22);
    EXPECT_EQ(t.registrySelection(), 22u);
    EXPECT_EQ(t.registryNickname(22), L"Ivan_Petrov");
    EXPECT_EQ(t.registryNickname(11), L"Old_Player");
}

TEST(LoginCommit, PlayLoginSavesFirstAndThenPlays)
{
    LoginApp t;
    t.app.commitLoginServer(true);
    EXPECT_EQ(t.saved()["nickname"], "Ivan_Petrov");
    EXPECT_EQ(t.registrySelection(), 22u);
    // The game folder holds nothing yet, so Play begins with the install.
    EXPECT_TRUE(t.taskStarted()) << lc::wideToUtf8(t.app.messageText);
    lc::testing::finishTask(t.app);
}

// Each case spoils one condition of an otherwise valid login. The commit is asked to play as well,
// so a refusal must stop both the saving and the start.
TEST(LoginCommit, RefusalsLeaveTheSelectionAndTheFilesAsTheyWere)
{
    struct Case {
        const char* name;
        std::function<void(App&)> arrange;
        int dialog;
        int focusedField;
        const char* messageTitle;
    };
    const Case cases[] = {
        {"no login dialog open", [](App& a) { a.dialog = 0; }, 0, 0, ""},
        {"the game is starting", [](App& a) { a.session.state = lc::kSessionStarting; }, 2, 0, ""},
        {"the server left the roster", [](App& a) { a.loginServer = 44; }, 4, 0, "Выберите сервер"},
        {"a nickname against the rule", [](App& a) { a.loginNickname = L"ivan"; }, 2, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoginApp t;
        c.arrange(t.app);
        t.app.commitLoginServer(true);
        EXPECT_EQ(t.app.dialog, c.dialog);
        EXPECT_EQ(t.app.focusedField, c.focusedField);
        EXPECT_EQ(lc::wideToUtf8(t.app.messageTitle), c.messageTitle);
        EXPECT_EQ(t.app.model.selectedServer, 0);
        EXPECT_EQ(t.app.model.nickname, L"Old_Player");
        // The fixture has not written this file, so its absence shows that the refusal came before
        // any saving, not that old values were written again.
        EXPECT_FALSE(fs::exists(t.player.user / L"settings.json"));
        EXPECT_FALSE(t.registrySelection().has_value());
        EXPECT_FALSE(t.taskStarted());
    }
}

TEST(LoginCommit, ANicknameAgainstTheRuleTakesTheFocusNormalised)
{
    LoginApp t;
    t.app.loginNickname = L"ivan petrov_sidorov";
    t.app.commitLoginServer(false);
    EXPECT_EQ(t.app.dialog, 2);
    EXPECT_FALSE(t.app.loginServerListOpen);
    EXPECT_EQ(t.app.loginNickname, L"Ivan_Petrov_Sidorov");
    EXPECT_EQ(t.app.focusedField, 2);
    // Caret and anchor both stand at the end, 19 for Ivan_Petrov_Sidorov, so nothing is selected
    // and typing goes on behind the text.
    EXPECT_EQ(t.app.caret, t.app.loginNickname.size());
    EXPECT_EQ(t.app.selectionAnchor, t.app.loginNickname.size());
}

}  // namespace
