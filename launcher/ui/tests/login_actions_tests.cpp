// What the dispatcher does for the login and nickname dialogs, the file and
// folder choosers and the interface choice: the ids reach their operations
// and the chosen values reach the settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "core/com_apartment.h"
#include "core/files.h"
#include "core/text.h"
#include "launcher/app/dialog_ids.h"
#include "launcher/config/nickname.h"
#include "launcher/ui/tests/ui_fixture.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

using lc::App;
using lc::testing::UiApp;

// The title the message dialog must carry when a chosen file is refused.
constexpr wchar_t kActionFailed[] = L"Не удалось выполнить действие";

TEST(LoginDialogActions, AccountsOpensTheDialogOnTheSelectedServerWithTheNicknameSelected)
{
    UiApp ui;
    App& app = ui.app;
    ui.useServers(3);
    // The selection is an index into the server list, while the dialog keeps a server id. Index 2
    // of the three servers has id 3, which is what loginServer must show.
    app.model.selectedServer = 2;
    app.model.nickname = L"Lena_Moroz";
    // An open, scrolled list is left over on purpose, so the checks below prove that opening the
    // dialog resets both.
    app.loginServerListOpen = true;
    app.loginServerScroll = 96;
    app.dispatchAction("accounts");
    EXPECT_EQ(app.dialog, lc::kLoginDialog);
    EXPECT_EQ(app.loginServer, 3);
    EXPECT_EQ(app.loginNickname, L"Lena_Moroz");
    EXPECT_FALSE(app.loginServerListOpen);
    EXPECT_EQ(app.loginServerScroll, 0);
    // Field 2 is the nickname field inside the dialog; field 1 is the one on the main screen.
    EXPECT_EQ(app.focusedField, 2);
    EXPECT_EQ(app.selectionAnchor, 0u);
    // The selection runs from the anchor to the caret. 0 to 10 covers the ten characters of
    // Lena_Moroz, so the first key typed replaces the whole name.
    EXPECT_EQ(app.caret, 10u);
    EXPECT_TRUE(ui.repainted());

    // No valid selection: no server is chosen in the dialog.
    app.dialog = 0;
    // Index 7 is past the end of three servers and must be answered with -1 rather than used for a
    // lookup.
    app.model.selectedServer = 7;
    app.dispatchAction("accounts");
    EXPECT_EQ(app.loginServer, -1);
}

TEST(LoginDialogActions, AccountsWaitsWhileTheGameIsStarting)
{
    UiApp ui;
    App& app = ui.app;
    ui.useServers(2);
    // While the session is starting, the action must leave the dialog closed, so server and
    // nickname cannot be changed through it during the launch.
    app.session.state = lc::kSessionStarting;
    app.dispatchAction("accounts");
    EXPECT_EQ(app.dialog, 0);
    app.session.state = lc::kSessionIdle;
}

TEST(LoginDialogActions, ClicksOnTheButtonsReachTheirIdsWithTwentyServersListed)
{
    // The apartment is declared before the UI, so it is released last and outlives the renderer
    // that the App holds.
    const lc::ComApartment apartment(COINIT_APARTMENTTHREADED);
    UiApp ui;
    App& app = ui.app;
    ui.useServers(20);
    app.model.settings["links"] = {{"registration", "https://example.test/start"}};
    // The renderer is 1200 x 800 pixels, but the clicks below are in canvas units of 3600 x 2400,
    // three to a pixel.
    app.renderer = std::make_unique<lc::Renderer>(lc::testing::programFolder() / L"assets", nullptr, 1200, 800);
    app.dispatchAction("accounts");
    app.dispatchAction("loginservers");
    ASSERT_TRUE(app.loginServerListOpen);
    // hitTest looks through the regions registered by the last paint, so the frame must be painted
    // again after the dialog or its list has changed and before the next click.
    app.paintFrame(false);
    // The registration button lies where the sixteenth row would be.
    app.dispatchAction(app.hitTest(1800, 1520));
    EXPECT_EQ(ui.port->links, std::vector<std::wstring>{L"https://example.test/start"});

    app.dispatchAction("accounts");
    app.dispatchAction("loginservers");
    app.paintFrame(false);
    // Rows are 48 units high from y 768, so (1380 - 768) / 48 = 12.75 falls in the row of index
    // 12. Its server has id 13, and choosing it loads that server's nickname and closes the list.
    app.dispatchAction(app.hitTest(1500, 1380));  // the thirteenth row
    EXPECT_EQ(app.loginServer, 13);
    EXPECT_EQ(app.loginNickname, L"Player_Nm");
    EXPECT_FALSE(app.loginServerListOpen);

    app.dispatchAction("loginservers");
    app.paintFrame(false);
    // The list box ends at 768 + 13 x 48 = 1392, so y 1397 lies five units below it, on the save
    // button.
    app.dispatchAction(app.hitTest(1300, 1397));  // save, just below the list
    EXPECT_EQ(app.dialog, 0);
    // Saving turns the id back into an index: id 13 is server 12.
    EXPECT_EQ(app.model.selectedServer, 12);
    EXPECT_EQ(app.model.nickname, L"Player_Nm");
}

TEST(LoginDialogActions, SaveCommitsServerAndNicknameToSettingsAndRegistry)
{
    lc::AppSeams seams;
    auto port = std::make_shared<lc::testing::RecordingUiPort>();
    seams.ui = port;
    lc::testing::PlayerApp player(seams);
    App& app = *player.app;
    app.model.servers.clear();
    app.model.nicknames.clear();
    // Ids that start at 11 cannot be mistaken for indexes 0 to 2. The nicknames are kept in a list
    // parallel to the servers, one entry for each.
    for (int id : {11, 12, 13}) {
        lc::Server server;
        server.id = id;
        app.model.servers.push_back(server);
        app.model.nicknames.push_back(L"");
    }
    app.model.selectedServer = 0;
    app.model.nickname = L"Old_Name";
    app.dispatchAction("accounts");
    // Server 13 has an empty nickname, so the text typed next starts from an empty field and does
    // not extend Old_Name.
    app.dispatchAction("loginserver:13");
    for (wchar_t unit : std::wstring(L"new player")) app.handleTextInput(unit);
    app.dispatchAction("save-login");

    EXPECT_EQ(app.dialog, 0);
    EXPECT_EQ(app.model.selectedServer, 2);
    // The typed "new player" ends up in the role-play form, with capitals and an underscore for
    // the space.
    EXPECT_EQ(app.model.nickname, L"New_Player");
    // Index 0 held an empty string before, so saving also files the current nickname under the
    // server that is being left, besides storing the new one under the chosen server.
    EXPECT_EQ(app.model.nicknames, (std::vector<std::wstring>{L"Old_Name", L"", L"New_Player"}));

    // A fresh model reads the values back, so the check rests on the registry and not on what the
    // App still holds. It is given the same servers before loading, because the nicknames belong
    // to servers.
    lc::LauncherModel stored;
    stored.servers = app.model.servers;
    stored.loadRegistry(player.registry.path());
    EXPECT_EQ(stored.selectedServer, 2);
    ASSERT_EQ(stored.nicknames.size(), 3u);
    EXPECT_EQ(stored.nicknames[2], L"New_Player");
    EXPECT_EQ(stored.nicknames[0], L"Old_Name");
    const json settings = json::parse(lc::readFileText(player.places().settingsFile));
    EXPECT_EQ(settings.value("nickname", ""), "New_Player");
}

TEST(NicknameDialogActions, GenerateGivesARolePlayNameToTheSelectedServer)
{
    UiApp ui;
    App& app = ui.app;
    ui.useServers(3);
    app.model.selectedServer = 1;
    // The starting nickname breaks the rule, so the validity check cannot pass on the old value.
    app.model.nickname = L"bad";
    app.dialog = lc::kNicknameDialog;
    app.dispatchAction("nick-generate");
    EXPECT_TRUE(lc::isValidNickname(app.model.nickname)) << lc::wideToUtf8(app.model.nickname);
    // The new name must reach both the current nickname and the selected server's entry, and the
    // neighbouring entry must stay as it was.
    EXPECT_EQ(app.model.nicknames[1], app.model.nickname);
    EXPECT_EQ(app.model.nicknames[0], L"Player_Na");
    EXPECT_EQ(app.dialog, 0);
    EXPECT_EQ(app.focusedField, 1);
    EXPECT_EQ(app.caret, app.model.nickname.size());
    // Anchor and caret both at the end mean that nothing is selected, so typing adds to the
    // generated name instead of replacing it.
    EXPECT_EQ(app.selectionAnchor, app.model.nickname.size());
}

TEST(NicknameDialogActions, ManualSelectsTheWholeNicknameForTyping)
{
    UiApp ui;
    App& app = ui.app;
    app.model.nickname = L"ivan";
    app.dialog = lc::kNicknameDialog;
    app.dispatchAction("nick-manual");
    EXPECT_EQ(app.dialog, 0);
    EXPECT_EQ(app.focusedField, 1);
    EXPECT_EQ(app.selectionAnchor, 0u);
    // Here the anchor stays at 0 and the caret is at 4, the length of "ivan". The whole name is
    // selected, and the typing below replaces it rather than being added to it.
    EXPECT_EQ(app.caret, 4u);
    ui.type(L"Gleb_Zvezdin");
    EXPECT_EQ(app.model.nickname, L"Gleb_Zvezdin");
}

// The three file choosers: the type list and title each offers, and where
// the chosen file goes.
struct FileChoiceCase {
    // The action id that is dispatched; the other three members are what the chooser must have
    // been offered.
    const char* id;
    const wchar_t* label;
    const wchar_t* pattern;
    const wchar_t* title;
};

const FileChoiceCase kFileChoices[] = {
    {"helpimage", L"Изображения PNG", L"*.png", L"Изображение подсказки F1"},
    {"executable", L"Приложения Windows", L"*.exe", L"Исполняемый файл своего клиента"},
    {"manifest", L"Список файлов JSON", L"*.json", L"Список файлов"},
};

TEST(FileChoosers, EachOffersItsTypeAndTitleAndACancelChangesNothing)
{
    for (const FileChoiceCase& c : kFileChoices) {
        SCOPED_TRACE(c.id);
        // A new UI for each case keeps the record of choosers at exactly one entry.
        UiApp ui;
        App& app = ui.app;
        const json before = app.model.settings;
        const std::wstring executable = app.model.executable;
        // No answer has been set on the port, which stands for a cancelled chooser.
        app.dispatchAction(c.id);
        ASSERT_EQ(ui.port->fileChoosers.size(), 1u);
        const auto& offered = ui.port->fileChoosers[0];
        EXPECT_EQ(offered.title, c.title);
        ASSERT_EQ(offered.filter.size(), 1u);
        EXPECT_EQ(offered.filter[0].label, c.label);
        EXPECT_EQ(offered.filter[0].pattern, c.pattern);
        EXPECT_EQ(app.model.settings, before);
        EXPECT_EQ(app.model.executable, executable);
        EXPECT_EQ(app.dialog, 0);
    }
}

// Runs the choosers against an App with its own settings file. The port is shared between the test
// and the App, so a test sets the answer on it, dispatches the action and then compares the model
// in memory with the settings read back from disk. The port has to be in the seams before the App
// is built, which SetUp does.
class ChosenFiles : public ::testing::Test {
protected:
    lc::testing::TempFolder files;
    std::shared_ptr<lc::testing::RecordingUiPort> port = std::make_shared<lc::testing::RecordingUiPort>();
    std::unique_ptr<lc::testing::PlayerApp> player;

    void SetUp() override
    {
        lc::AppSeams seams;
        seams.ui = port;
        player = std::make_unique<lc::testing::PlayerApp>(seams);
    }
    App& app() { return *player->app; }
    // Nothing saved yet: no file.
    json savedSettings()
    {
        const fs::path file = player->places().settingsFile;
        return fs::exists(file) ? json::parse(lc::readFileText(file)) : json::object();
    }
    // Answers the next file chooser with a file of that content.
    fs::path offer(const wchar_t* name, const std::string& content)
    {
        const fs::path path = files / name;
        lc::testing::writeFile(path, content);
        port->fileAnswer = path.wstring();
        return path;
    }
};

TEST_F(ChosenFiles, AGoodPictureBecomesTheHelpImage)
{
    // The name is not ASCII, so the test also covers the step from a wide path to the UTF-8 text
    // in the settings. The content is a real PNG, because the file is checked before it is
    // accepted.
    const fs::path picture = files / L"Подсказка.png";
    fs::copy_file(lc::testing::programFolder() / L"assets" / L"icons" / L"closeicon.png", picture);
    port->fileAnswer = picture.wstring();
    app().dispatchAction("helpimage");
    EXPECT_EQ(app().model.settings.value("helpImage", ""), lc::wideToUtf8(picture.wstring()));
    EXPECT_EQ(savedSettings().value("helpImage", ""), lc::wideToUtf8(picture.wstring()));
}

TEST_F(ChosenFiles, APictureThatIsNoPngIsRefusedAndNothingIsStored)
{
    // The extension fits but the content does not, so the refusal must come from reading the file.
    offer(L"fake.png", "not a picture");
    app().dispatchAction("helpimage");
    EXPECT_FALSE(app().model.settings.contains("helpImage"));
    EXPECT_EQ(app().dialog, lc::kMessageDialog);
    EXPECT_EQ(app().messageTitle, kActionFailed);
    EXPECT_FALSE(savedSettings().contains("helpImage"));
}

TEST_F(ChosenFiles, TheChosenExecutableIsSaved)
{
    // Two bytes are enough here: the path is stored and the program is not run.
    const fs::path program = offer(L"client.exe", "MZ");
    app().dispatchAction("executable");
    EXPECT_EQ(app().model.executable, program.wstring());
    EXPECT_EQ(savedSettings().value("executable", ""), lc::wideToUtf8(program.wstring()));
}

TEST_F(ChosenFiles, AFileListIsStoredOnlyWhenItReadsAsAManifest)
{
    const std::string before = app().model.settings.value("manifestPath", "");
    struct Case {
        const wchar_t* name;
        std::string content;
        bool accepted;
    };
    // The first text is cut off, the second has a number where the list belongs, and the third is
    // well formed but lists no files. The accepted case must stay last, because the refused ones
    // are compared with the path held before the loop.
    const Case cases[] = {
        {L"broken.json", "{\"version\": ", false},
        {L"other.json", "{\"files\": 3}", false},
        {L"empty.json", R"({"version": "20261212-080000-vorn-crt-compat", "files": []})", false},
        {L"list.json",
         R"({"version": "20261212-080000-vorn-crt-compat", "files": [{"path": "data/a.txt", "size": 10,
             "sha256": "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"}]})",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(lc::wideToUtf8(c.name));
        // A refused file leaves the message dialog open, so it is closed before the next case;
        // otherwise an accepted file would seem to have failed.
        app().dialog = 0;
        const fs::path path = offer(c.name, c.content);
        app().dispatchAction("manifest");
        const std::string expected = c.accepted ? lc::wideToUtf8(path.wstring()) : before;
        EXPECT_EQ(app().model.settings.value("manifestPath", ""), expected);
        EXPECT_EQ(app().dialog, c.accepted ? 0 : lc::kMessageDialog) << lc::wideToUtf8(app().messageText);
    }
    EXPECT_EQ(savedSettings().value("manifestPath", ""), lc::wideToUtf8((files / L"list.json").wstring()));
}

TEST_F(ChosenFiles, TheChosenFolderBecomesTheGameFolderAndACancelKeepsIt)
{
    const std::wstring before = app().model.gamePath;
    // With no folder answer set, the first request counts as cancelled; it is still recorded, so
    // its title can be checked.
    app().dispatchAction("path");
    ASSERT_EQ(port->folderChoosers.size(), 1u);
    EXPECT_EQ(port->folderChoosers[0].title, L"Выберите папку игры для копии лаунчера");
    EXPECT_EQ(app().model.gamePath, before);

    port->folderAnswer = files.path().wstring();
    app().dispatchAction("path");
    EXPECT_EQ(app().model.gamePath, files.path().wstring());
    EXPECT_EQ(savedSettings().value("gamePath", ""), lc::wideToUtf8(files.path().wstring()));
}

TEST(InterfaceChoice, OnlyOldAndNewAreTaken)
{
    // Near misses: empty, another case, a longer word and a trailing space. The name must match
    // exactly, and anything else leaves the settings untouched.
    for (const char* name : {"", "OLD", "newer", "old "}) {
        SCOPED_TRACE(name);
        UiApp ui;
        App& app = ui.app;
        const json before = app.model.settings;
        app.dispatchAction(std::string("interface:") + name);
        EXPECT_EQ(app.model.settings, before);
    }
    UiApp ui(true);
    App& app = ui.app;
    app.dispatchAction("interface:old");
    EXPECT_EQ(app.model.settings["interfaceMode"], "old");
    // The flag is written as false rather than left out, since there is no game to wait for.
    EXPECT_EQ(app.model.settings["interfacePending"], false);
    EXPECT_FALSE(app.interfacePending);
    // Isolated: nothing is switched in a folder.
    EXPECT_FALSE(ui.heldTask);
    EXPECT_EQ(app.dialog, 0);
}

// Here the App has real per-user places, so the switch of the interface does start a task. The
// thread seam keeps the task's body in heldTask and returns an empty thread, so the body never
// runs and the tests can look at the state just after the start without a race.
class PlayerInterfaceChoice : public ::testing::Test {
protected:
    std::shared_ptr<lc::testing::RecordingUiPort> port = std::make_shared<lc::testing::RecordingUiPort>();
    std::function<void()> heldTask;
    std::unique_ptr<lc::testing::PlayerApp> player;

    void SetUp() override
    {
        lc::AppSeams seams;
        seams.ui = port;
        seams.startThread = [this](std::function<void()> body) {
            heldTask = std::move(body);
            return std::thread();
        };
        player = std::make_unique<lc::testing::PlayerApp>(seams);
    }
    App& app() { return *player->app; }
    json savedSettings() { return json::parse(lc::readFileText(player->places().settingsFile)); }
};

TEST_F(PlayerInterfaceChoice, WhileTheGameRunsTheChoiceWaitsAndNoTaskStarts)
{
    app().session.state = lc::kSessionRunning;
    app().dispatchAction("interface:old");
    EXPECT_TRUE(app().interfacePending);
    EXPECT_EQ(savedSettings().value("interfaceMode", ""), "old");
    // The fallback is the opposite of the expected value, so a missing key fails. The choice is
    // saved at once, and only its application is marked as waiting.
    EXPECT_EQ(savedSettings().value("interfacePending", false), true);
    EXPECT_EQ(app().messageTitle, L"Интерфейс выбран");
    EXPECT_EQ(app().messageText, L"Он применится после выхода из игры.");
    // An empty function means that the thread seam was never called.
    EXPECT_FALSE(heldTask);
    app().session.state = lc::kSessionIdle;
}

TEST_F(PlayerInterfaceChoice, WithNoGameTheSwitchRunsAsATask)
{
    app().dispatchAction("interface:new");
    EXPECT_FALSE(app().interfacePending);
    EXPECT_EQ(savedSettings().value("interfaceMode", ""), "new");
    EXPECT_EQ(savedSettings().value("interfacePending", true), false);
    // The body was handed over but not run, so what follows is the state set by starting the task.
    ASSERT_TRUE(heldTask);
    std::lock_guard lock(app().taskMutex);
    EXPECT_TRUE(app().busy);
    EXPECT_EQ(app().taskTitle, L"Меняем интерфейс");
    // The held body never runs and no end of the task arrives, so the test itself clears the flag,
    // under the mutex, before the App is torn down.
    app().busy = false;
}

}  // namespace
