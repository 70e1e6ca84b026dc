/*
 * Exercises applyCrowdProfile on real files in a temporary game folder. A test writes the
 * settings, and where needed a saved record of the player's values, then calls the function with
 * the switch on or off and compares the files afterwards. The seams passed in stand for the check
 * for a running game, and can also change a file in the middle of a call. Together the tests cover
 * applying, restoring, damaged records and refusals.
 */
#include <gtest/gtest.h>

#include <optional>

#include "core/files.h"
#include "launcher/launch/crowd_graphics_profile.h"
#include "launcher/launch/tests/tweak_test_support.h"
#include "testing/log_watch.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using lc::testing::messageOf;
using lc::testing::readFile;
using lc::testing::writeFile;
using nlohmann::json;

// kLater is expected when the game is already running at the first check; kChanged when the game
// or the file changes between that check and the write.
constexpr const char* kLater = "Настройки производительности применятся после закрытия игры";
constexpr const char* kChanged = "Настройки игры изменились. Повторите запуск";

// The folder must stay the first member, because both paths are built from it and members are
// initialised in declaration order.
struct CrowdGame {
    lc::testing::TempFolder folder;
    fs::path settings = folder / L"trevalon" / L"bnv_cr.json";
    fs::path state = folder / L".launcher-crowd-profile.json";

    lc::LauncherModel model(bool on) const
    {
        lc::LauncherModel m;
        m.settings = {{"crowdPerformance", on}};
        m.gamePath = folder.path().native();
        return m;
    }
    json settingsNow() const { return lc::readJsonFile(settings, "unreadable"); }
};

// "Other" is a key the profile does not manage; it must come through every change untouched.
const json kPlayer = {{"Anti Aliasing", 4}, {"Visual FX Quality", 3}, {"Other", "x"}};
// A record in the old form, without appliedFx; withApplied turns it into the current one.
const json kPlayerState = {{"schemaVersion", 1}, {"values", {{"Anti Aliasing", 4}, {"Visual FX Quality", 3}}}};

// Takes its argument by value, so the shared constants stay unchanged. The 0 is the effects value
// the profile writes.
json withApplied(json state)
{
    state["appliedFx"] = 0;
    return state;
}

// Each case gives the files before one call and the files expected after it; an absent state means
// that no record may exist.
TEST(CrowdGraphicsProfile, LifecycleOfTheRecordedValues)
{
    struct Case {
        const char* name;
        bool on;
        json settings;
        std::optional<json> state;
        json expectedSettings;  // null: the file keeps its exact bytes
        std::optional<json> expectedState;
    };
    // A null inside the record means the key was absent from the player's file, so switching off
    // removes the key instead of writing a value.
    const json nullState = {{"schemaVersion", 1},
                            {"values", {{"Anti Aliasing", nullptr}, {"Visual FX Quality", nullptr}}}};
    // Switching off restores only values that still look like the profile's own: Anti Aliasing 1
    // goes back to 4, while 2 is the player's later choice and stays. Effects at 0 go back to 3 if
    // the record has appliedFx 0. An old record lacks it, and then effects are restored from 1 but
    // not from 0.
    const Case cases[] = {
        {"on: player's values recorded, profile applied",
         true,
         kPlayer,
         std::nullopt,
         {{"Anti Aliasing", 1}, {"Visual FX Quality", 0}, {"Other", "x"}},
         withApplied(kPlayerState)},
        {"on: file already holds the profile",
         true,
         {{"Anti Aliasing", 1}, {"Visual FX Quality", 0}},
         std::nullopt,
         nullptr,
         std::nullopt},
        {"on: absent keys recorded as null",
         true,
         {{"Other", "x"}},
         std::nullopt,
         {{"Anti Aliasing", 1}, {"Visual FX Quality", 0}, {"Other", "x"}},
         withApplied(nullState)},
        {"on: values the player changed are applied again",
         true,
         {{"Anti Aliasing", 2}, {"Visual FX Quality", 0}},
         withApplied(kPlayerState),
         {{"Anti Aliasing", 1}, {"Visual FX Quality", 0}},
         withApplied(kPlayerState)},
        {"on: old state gains appliedFx, values kept",
         true,
         {{"Anti Aliasing", 1}, {"Visual FX Quality", 0}},
         kPlayerState,
         nullptr,
         withApplied(kPlayerState)},
        {"off: null values remove the keys again",
         false,
         {{"Anti Aliasing", 1}, {"Visual FX Quality", 0}, {"Other", "x"}},
         withApplied(nullState),
         {{"Other", "x"}},
         std::nullopt},
        {"off: a value the player changed stays",
         false,
         {{"Anti Aliasing", 2}, {"Visual FX Quality", 0}},
         withApplied(kPlayerState),
         {{"Anti Aliasing", 2}, {"Visual FX Quality", 3}},
         std::nullopt},
        {"off: old state restores effects only from 1",
         false,
         {{"Anti Aliasing", 1}, {"Visual FX Quality", 0}},
         kPlayerState,
         {{"Anti Aliasing", 4}, {"Visual FX Quality", 0}},
         std::nullopt},
        {"off: old state restores effects from 1",
         false,
         {{"Anti Aliasing", 1}, {"Visual FX Quality", 1}},
         kPlayerState,
         {{"Anti Aliasing", 4}, {"Visual FX Quality", 3}},
         std::nullopt},
        {"off: no state, nothing",
         false,
         {{"Anti Aliasing", 1}, {"Visual FX Quality", 0}},
         std::nullopt,
         nullptr,
         std::nullopt},
        {"off: nothing to restore still ends the record",
         false,
         {{"Anti Aliasing", 5}},
         withApplied(kPlayerState),
         nullptr,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CrowdGame game;
        writeFile(game.settings, c.settings.dump());
        if (c.state) writeFile(game.state, c.state->dump());
        lc::applyCrowdProfile(game.model(c.on), lc::testing::noGame());
        // The untouched case compares bytes, which would also catch a rewrite with equal values;
        // the others compare parsed JSON, so formatting is free.
        if (c.expectedSettings.is_null())
            EXPECT_EQ(readFile(game.settings), c.settings.dump());
        else
            EXPECT_EQ(game.settingsNow(), c.expectedSettings);
        if (c.expectedState)
            EXPECT_EQ(lc::readJsonFile(game.state, nullptr), *c.expectedState);
        else
            EXPECT_FALSE(fs::exists(game.state));
    }
}

TEST(CrowdGraphicsProfile, OnAndOffGivesThePlayerBackTheirValues)
{
    CrowdGame game;
    writeFile(game.settings, kPlayer.dump());
    lc::applyCrowdProfile(game.model(true), lc::testing::noGame());
    // The second call finds the profile's values already in the file. If it recorded them as the
    // player's, switching off would leave 1 and 0 instead of 4 and 3.
    lc::applyCrowdProfile(game.model(true), lc::testing::noGame());
    lc::applyCrowdProfile(game.model(false), lc::testing::noGame());
    EXPECT_EQ(game.settingsNow(), kPlayer);
    EXPECT_FALSE(fs::exists(game.state));
}

TEST(CrowdGraphicsProfile, InvalidStateIsLoggedAndChangesNothing)
{
    // In order: an unknown schema version, a missing value, values that are not an object, a top
    // level that is not an object, cut-off JSON, and a valid record one byte over the size limit.
    const std::string invalid[] = {
        json{{"schemaVersion", 2}, {"values", {{"Anti Aliasing", 4}, {"Visual FX Quality", 3}}}}.dump(),
        json{{"schemaVersion", 1}, {"values", {{"Anti Aliasing", 4}}}}.dump(),
        json{{"schemaVersion", 1}, {"values", 4}}.dump(),
        "[1]",
        "{\"schemaVersion\": 1,",
        kPlayerState.dump() + std::string(4097 - kPlayerState.dump().size(), ' '),
    };
    for (const auto& stateText : invalid) {
        for (bool on : {true, false}) {
            SCOPED_TRACE(stateText.substr(0, 60) + (on ? " on" : " off"));
            CrowdGame game;
            // The file holds the profile's values, so a record wrongly accepted while switching
            // off would visibly change it.
            writeFile(game.settings, json{{"Anti Aliasing", 1}, {"Visual FX Quality", 0}}.dump());
            writeFile(game.state, stateText);
            const auto before = lc::testing::folderBytes(game.folder.path());
            // The watch has to exist before the call whose log lines it counts.
            lc::testing::LogWatch log;
            // The call is not wrapped: an invalid record must not throw, only be logged, so that
            // the launch can go on.
            lc::applyCrowdProfile(game.model(on), lc::testing::noGame());
            EXPECT_EQ(lc::testing::folderBytes(game.folder.path()), before);
            EXPECT_GE(log.count("Crowd profile skipped: invalid saved graphics profile"), 1u);
        }
    }
    // 4096 bytes are still read.
    CrowdGame game;
    // These settings already hold the player's values, so nothing needs restoring; the removed
    // record is the proof that it was read and accepted.
    writeFile(game.settings, kPlayer.dump());
    writeFile(game.state,
              withApplied(kPlayerState).dump() + std::string(4096 - withApplied(kPlayerState).dump().size(), ' '));
    lc::applyCrowdProfile(game.model(false), lc::testing::noGame());
    EXPECT_FALSE(fs::exists(game.state));
}

TEST(CrowdGraphicsProfile, NoSettingsFileNothingHappens)
{
    for (bool on : {true, false}) {
        CrowdGame game;
        // The game is reported as running from the first check, yet without a settings file there
        // must be neither a refusal nor a new file.
        lc::applyCrowdProfile(game.model(on), lc::testing::gameStartsAt(1));
        EXPECT_TRUE(lc::testing::folderBytes(game.folder.path(), true).empty());
    }
}

TEST(CrowdGraphicsProfile, RefusalsLeaveTheExactPreviousBytes)
{
    struct Case {
        const char* name;
        bool on;
        std::string settings;
        bool withState;
        // Built from the game inside the loop, because some seams need the path of a folder that
        // does not exist yet when the table is made.
        std::function<lc::TweakSeams(CrowdGame&)> seams;
        std::string expected;
        std::string expectedSettings = {};  // empty: unchanged
    };
    const std::string player = kPlayer.dump();
    const std::string applied = json{{"Anti Aliasing", 1}, {"Visual FX Quality", 0}}.dump();
    const auto noGame = [](CrowdGame&) { return lc::testing::noGame(); };
    // The oversized file is 2 + 1048575 = 1048577 bytes, one more than 1 MiB, and otherwise valid
    // JSON, so the size alone must cause its refusal.
    const Case cases[] = {
        {"game running, on", true, player, false, [](CrowdGame&) { return lc::testing::gameStartsAt(1); }, kLater},
        {"game running, off", false, applied, true, [](CrowdGame&) { return lc::testing::gameStartsAt(1); }, kLater},
        {"game started before the write", true, player, false, [](CrowdGame&) { return lc::testing::gameStartsAt(2); },
         kChanged},
        {"game started before the restore", false, applied, true,
         [](CrowdGame&) { return lc::testing::gameStartsAt(2); }, kChanged},
        {"client rewrote the file", true, player, false,
         [](CrowdGame& g) {
             // The hook writes at the second check, as the client would in the middle of the work.
             // The client's new content has to survive, not the content read earlier.
             return lc::testing::gameStartsAt(0, [&g](int call) {
                 if (call == 2) writeFile(g.settings, "{\"Anti Aliasing\": 8}");
             });
         },
         kChanged, "{\"Anti Aliasing\": 8}"},
        {"client left the file unreadable", false, applied, true,
         [](CrowdGame& g) {
             return lc::testing::gameStartsAt(0, [&g](int call) {
                 // Cut-off JSON found at this point must still be reported as a change, not as
                 // unreadable settings.
                 if (call == 2) writeFile(g.settings, "{\"Anti");
             });
         },
         kChanged, "{\"Anti"},
        {"settings not an object", true, "[1, 2]", false, noGame, "Не удалось прочитать настройки графики игры"},
        {"settings damaged", true, "{\"a\":", false, noGame, "Не удалось прочитать настройки графики игры"},
        {"settings over 1 MiB", true, "{}" + std::string(1048576 - 1, ' '), false, noGame,
         "Файл настроек графики имеет недопустимый размер"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CrowdGame game;
        writeFile(game.settings, c.settings);
        if (c.withState) writeFile(game.state, withApplied(kPlayerState).dump());
        const auto state = lc::testing::folderBytes(game.folder.path()).count(L".launcher-crowd-profile.json");
        // The seams may hold a reference to this game, so they must not outlive the iteration.
        const lc::TweakSeams seams = c.seams(game);
        EXPECT_EQ(messageOf([&] { lc::applyCrowdProfile(game.model(c.on), seams); }), c.expected);
        EXPECT_EQ(readFile(game.settings), c.expectedSettings.empty() ? c.settings : c.expectedSettings);
        // A restore keeps its record until the file has been put back.
        if (!c.on) {
            // Losing the record on a refused restore would lose the player's values, since the
            // settings still hold the profile's.
            EXPECT_EQ(fs::exists(game.state), state == 1);
        }
        // No temporary file may remain beside the settings after a refusal.
        EXPECT_FALSE(fs::exists(fs::path(game.settings.native() + L".tmp")));
    }
}

}  // namespace
