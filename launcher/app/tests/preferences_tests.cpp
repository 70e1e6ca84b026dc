/*
 * Pins down how a player's preference travels from setPreference into model.settings, its
 * userOverrides flags and the saved settings.json, and how a refused or failed change leaves those
 * places. A refusal is checked by comparing the whole settings document with a snapshot taken
 * beforehand. Cases that touch the disk use PlayerApp, while IsolatedApp serves where nothing may
 * be saved. A quick-play run adds a second model: pendingModel keeps the player's own data while
 * app.model holds the run's, and committing swaps it back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/files.h"
#include "launcher/app/tests/app_fixture.h"
#include "launcher/session/tests/fake_game.h"
#include "testing/error_message.h"
#include "testing/log_watch.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using lc::App;
using lc::testing::IsolatedApp;
using lc::testing::PlayerApp;

// A refused value here must be ignored without an exception, since setPreference is called
// unguarded. Rows get their own fixture, so an override stored by one row cannot hide a failure in
// the next.
TEST(Preferences, SetStoresOnlyAcceptedValuesAndMarksThemAsTheUsers)
{
    struct Case {
        const char* key;
        json value;
        bool stored;
    };
    // For speedLimit both type and value count: "10" and 10.5 have the wrong type, and 3 is
    // refused although 0 and 25 are accepted, so the accepted values are not one unbroken range.
    // 0u covers nlohmann's separate unsigned integer type. The interfaceMode spelling is
    // case-sensitive.
    const Case cases[] = {
        {"speedLimit", 3, false},       {"speedLimit", "10", false},   {"speedLimit", 10.5, false},
        {"speedLimit", 25, true},       {"speedLimit", 0u, true},      {"interfaceMode", "OLD", false},
        {"interfaceMode", "old", true}, {"queryServer", false, false}, {"hideOnClose", true, false},
        {"runAs", "yes", false},        {"runAs", true, true},         {"streamMode", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.value.dump());
        IsolatedApp fixture;
        App& app = *fixture.app;
        const json before = app.model.settings;
        app.setPreference(c.key, c.value);
        if (c.stored) {
            EXPECT_EQ(app.model.settings[c.key], c.value);
            EXPECT_EQ(app.model.settings["userOverrides"][c.key], true);
        } else {
            // Comparing the full document also catches a stray userOverrides entry left behind by
            // a refused value.
            EXPECT_EQ(app.model.settings, before);
        }
    }
}

// These refusals depend on other settings, not on the value's type, and reach the caller as an
// error whose text is compared word for word.
TEST(Preferences, RefusedValuesLeaveTheModelAndSayWhy)
{
    struct Case {
        const char* name;
        json settings;
        const char* key;
        const char* message;
    };
    const Case cases[] = {
        {"ENB under the Vulkan mode",
         {{"directXWrapper", true}, {"useEnb", false}},
         "useEnb",
         "Перед включением ENB отключите режим Vulkan."},
        {"help image missing", {{"helpImage", ""}}, "replaceHelp", "Сначала выберите PNG для подсказки F1."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IsolatedApp fixture;
        App& app = *fixture.app;
        // merge_patch changes just the named keys and keeps the rest of the fixture's settings, so
        // the case's precondition is the single difference.
        app.model.settings.merge_patch(c.settings);
        const json before = app.model.settings;
        EXPECT_EQ(lc::testing::messageOf([&] { app.setPreference(c.key, true); }), c.message);
        EXPECT_EQ(app.model.settings, before);
    }
}

// Switching on directXWrapper also writes a second key, useEnb, and marks both as the player's
// choice, so the forced value carries an override flag like a chosen one.
TEST(Preferences, TheVulkanModeTurnsEnbOff)
{
    IsolatedApp fixture;
    App& app = *fixture.app;
    app.model.settings["useEnb"] = true;
    app.setPreference("directXWrapper", true);
    EXPECT_EQ(app.model.settings["useEnb"], false);
    EXPECT_EQ(app.model.settings["userOverrides"]["useEnb"], true);
    EXPECT_EQ(app.model.settings["userOverrides"]["directXWrapper"], true);
    // Under the Vulkan mode only switching ENB on is refused; setting it to false must go through
    // without an error.
    app.setPreference("useEnb", false);
    EXPECT_EQ(app.model.settings["useEnb"], false);
}

TEST(Preferences, ResetTakesTheServerDefaultsElseTheBuiltInDocument)
{
    struct Case {
        const char* name;
        json serverDefaults;  // null: none
        bool disableFoliage;
        json speedLimit;
    };
    // A bad speedLimit in the server defaults, 20000 or 7.5, is not clamped or rounded but
    // replaced by the built-in 0. Those two rows do not name disableFoliage, which then ends as
    // the built-in true. The first row asks for replaceHelp, yet the reset still has to leave it
    // off.
    const Case cases[] = {
        {"server defaults", {{"disableFoliage", false}, {"speedLimit", 50}, {"replaceHelp", true}}, false, 50},
        {"no server defaults", nullptr, true, 0},
        {"speed above the bound", {{"speedLimit", 20000}}, true, 0},
        {"speed not an integer", {{"speedLimit", 7.5}}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IsolatedApp fixture;
        App& app = *fixture.app;
        // The reference is bound to the model's own document, so the checks after resetPreferences
        // read the reset values, not an old copy.
        json& settings = app.model.settings;
        if (c.serverDefaults.is_null())
            settings.erase("serverDefaults");
        else
            settings["serverDefaults"] = c.serverDefaults;
        // Starting from the opposite of the expected value makes a reset that skips this key fail
        // the check.
        settings["disableFoliage"] = !c.disableFoliage;
        settings["crowdPerformance"] = true;
        settings["replaceHelp"] = true;
        settings["helpImage"] = "C:\\help.png";
        settings["gpuName"] = "Adapter";
        settings["interfaceMode"] = "old";
        settings["speedLimit"] = 5;
        settings["userOverrides"] = {{"disableFoliage", true}, {"speedLimit", true}, {"interfaceMode", true}};
        app.resetPreferences();
        EXPECT_EQ(settings["disableFoliage"], c.disableFoliage);
        if (c.serverDefaults.is_null()) {
            EXPECT_EQ(settings["crowdPerformance"], false);
        }
        // Holds for the row whose server defaults say true as well: the help image path is removed
        // by the reset, and replaceHelp without an image is refused by setPreference.
        EXPECT_EQ(settings["replaceHelp"], false);
        EXPECT_FALSE(settings.contains("helpImage"));
        EXPECT_EQ(settings["gpuName"], "Автоматически");
        EXPECT_EQ(settings["interfaceMode"], "new");
        EXPECT_EQ(settings["speedLimit"], c.speedLimit);
        // The overrides of the reset keys disappear, but the one for interfaceMode stays even
        // though its value went back to "new".
        EXPECT_EQ(settings["userOverrides"], json({{"interfaceMode", true}}));
    }
}

TEST(Preferences, AChangeIsSavedToTheSettingsFileAndTheRegistryStore)
{
    PlayerApp player;
    App& app = *player.app;
    app.setPreference("speedLimit", 25);
    // Reading the file back from disk shows that setPreference saves by itself, with no
    // saveSettings call in between.
    const json saved = lc::readJsonFile(player.user / L"settings.json", json());
    EXPECT_EQ(saved["speedLimit"], 25);
    EXPECT_EQ(saved["userOverrides"]["speedLimit"], true);
    EXPECT_TRUE(lc::testing::ScratchRegistryKey::get(player.registry.path(), L"SelectedServer").has_value());
}

TEST(Preferences, IsolatedModeSavesNothing)
{
    IsolatedApp fixture;
    fixture.app->setPreference("speedLimit", 25);
    // Neither the save inside setPreference nor an explicit one may create the file, so both are
    // tried and both folders are checked.
    fixture.app->saveSettings();
    EXPECT_FALSE(fs::exists(fixture.root / L"settings.json"));
    EXPECT_FALSE(fs::exists(fixture.game / L"settings.json"));
}

TEST(Preferences, AQuickPlayRunIsNeverSavedAndTheCommitRestoresThePlayersModel)
{
    PlayerApp player;
    App& app = *player.app;
    // Puts a settings file on disk first, so that the later comparison has real contents to match.
    app.saveSettings();
    const std::string savedBefore = lc::testing::readFile(player.user / L"settings.json");
    const std::wstring nickname = app.model.nickname;
    const std::wstring folder = app.model.gamePath;

    // The copy has to be taken before the model is overwritten; taken later, the commit would
    // bring back the quick-play nickname and folder as the player's own.
    app.pendingModel = app.model;
    app.model.nickname = L"Quick_Play";
    app.model.gamePath = (player.user / L"quick").wstring();
    // Makes the install record follow the quick folder, so the later check on installRecord proves
    // that the commit moves it back too.
    app.recomputeInstallation();
    app.setPreference("speedLimit", 50);
    app.saveSettings();
    EXPECT_EQ(lc::testing::readFile(player.user / L"settings.json"), savedBefore);

    // Any non-zero due time would do: it makes the reset to 0 by the commit visible.
    app.nextReleasePollMs = 9;
    app.nextApiRefreshMs = 9;
    app.commitPendingSettings();
    EXPECT_FALSE(app.pendingModel);
    EXPECT_EQ(app.model.nickname, nickname);
    EXPECT_EQ(app.model.gamePath, folder);
    EXPECT_EQ(app.installRecord.gamePath, fs::path(folder));
    EXPECT_EQ(app.nextReleasePollMs, 0u);
    EXPECT_EQ(app.nextApiRefreshMs, 0u);
}

TEST(Preferences, TheMessageDialogEndsAQuickPlayRunOnlyWhileNoTaskRuns)
{
    IsolatedApp fixture;
    App& app = *fixture.app;
    app.pendingModel = app.model;
    app.model.nickname = L"Quick_Play";
    {
        // The inner block releases taskMutex before showMessage runs, leaving that call free to
        // take the mutex itself.
        std::lock_guard lock(app.taskMutex);
        app.busy = true;
    }
    app.showMessage(L"Заголовок", L"Текст");
    // A busy launcher still shows the dialog, but pendingModel survives, so the running task keeps
    // the quick-play model. The second call, with busy cleared, drops it and restores the
    // nickname.
    EXPECT_TRUE(app.pendingModel);
    EXPECT_EQ(app.dialog, 4);
    EXPECT_EQ(app.messageTitle, L"Заголовок");
    {
        std::lock_guard lock(app.taskMutex);
        app.busy = false;
    }
    app.showMessage(L"Заголовок", L"Текст");
    EXPECT_FALSE(app.pendingModel);
    EXPECT_NE(app.model.nickname, L"Quick_Play");
}

TEST(Preferences, AFailedSaveIsLoggedEachTimeAndThePlayerToldOnce)
{
    PlayerApp player;
    App& app = *player.app;
    // A folder where the settings file belongs: the replacing move fails.
    fs::create_directories(player.user / L"settings.json");
    // Created before the first failing save so that both log lines are counted.
    const lc::testing::LogWatch log;
    app.setPreference("speedLimit", 25);
    // A failed save does not undo the change: the new value stays in the live model.
    EXPECT_EQ(app.model.settings["speedLimit"], 25);
    EXPECT_EQ(app.dialog, 4);
    EXPECT_EQ(app.messageTitle, L"Не удалось сохранить настройки");
    // Closing the dialog by hand lets the next check tell whether the second failure opened it
    // again; that one may only be logged.
    app.dialog = 0;
    app.setPreference("speedLimit", 50);
    EXPECT_EQ(app.dialog, 0);
    EXPECT_EQ(log.count("Cannot save launcher settings: "), 2u);
}

}  // namespace

namespace {

// The game-folder side effects run before the live model is replaced: one
// that fails leaves the model and the settings file as they were.
TEST(Preferences, AFailedHelpImageStepLeavesTheLiveModelAndTheFileUnchanged)
{
    lc::testing::PlayerApp player;
    App& app = *player.app;
    const fs::path game = player.user / L"game";
    lc::testing::writeFile(game / L"trevalon" / L"f1_help_overlay.png", "not a png");
    app.model.gamePath = game.wstring();
    // The path is set but no such file exists, so the request passes the "no image chosen" refusal
    // and fails later, in the game-folder step.
    app.model.settings["helpImage"] = lc::wideToUtf8((player.user / L"missing.png").wstring());
    // Brings file and model into agreement before the snapshots, so a later difference can come
    // only from the failed change.
    app.saveSettings();
    const std::string savedBefore = lc::testing::readFile(player.user / L"settings.json");
    const json before = app.model.settings;
    // The help-image step itself refuses the player's image.
    const std::string message = lc::testing::messageOf([&] { app.setPreference("replaceHelp", true); });
    EXPECT_NE(message.find("F1"), std::string::npos) << message;
    EXPECT_EQ(app.model.settings, before);
    EXPECT_EQ(lc::testing::readFile(player.user / L"settings.json"), savedBefore);
}

}  // namespace

namespace {

// The ENB switch runs in the game folder before the model is replaced; one
// that has to wait for a running game marks the graphics change as pending.
TEST(Preferences, TheEnbSwitchWaitsForARunningGameOrRefusesBeforeTheModelChanges)
{
    {
        lc::testing::PlayerApp player;
        App& app = *player.app;
        const fs::path game = player.user / L"game";
        lc::testing::writeFile(game / L"_enbseries.not_use_asi", "enb");
        // Declared after player, the process handle is destroyed before the fixture whose folder
        // the game runs from.
        const lc::testing::HelperProcess running = lc::testing::startFakeGame(game, L"gta_sa.exe");
        app.model.gamePath = game.wstring();
        // With the Vulkan mode on, setPreference would refuse ENB earlier and the game-folder step
        // would not be reached.
        app.model.settings["directXWrapper"] = false;
        app.setPreference("useEnb", true);
        EXPECT_EQ(app.model.settings["useEnb"], true);
        EXPECT_EQ(app.model.settings["graphicsPending"], true);
        EXPECT_TRUE(app.graphicsPending);
        // The file still has its disabled name, so the switch was really put off while the setting
        // and the pending flag were already stored.
        EXPECT_TRUE(fs::exists(game / L"_enbseries.not_use_asi"));
        EXPECT_EQ(lc::readJsonFile(player.user / L"settings.json", json())["graphicsPending"], true);
    }
    {
        lc::testing::PlayerApp player;
        App& app = *player.app;
        const fs::path game = player.user / L"game";
        // Here a game executable exists but is not running, and neither ENB file is present, so
        // the step runs at once and fails instead of waiting.
        lc::testing::writeFile(game / L"gta_sa.exe", "MZ");
        app.model.gamePath = game.wstring();
        app.model.settings["directXWrapper"] = false;
        const json before = app.model.settings;
        EXPECT_EQ(lc::testing::messageOf([&] { app.setPreference("useEnb", true); }),
                  "Файл _enbseries.not_use_asi или _enbseries.asi не найден: ENB не установлен");
        EXPECT_EQ(app.model.settings, before);
        EXPECT_FALSE(app.graphicsPending);
    }
}

}  // namespace
