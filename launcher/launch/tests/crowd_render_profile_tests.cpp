/*
 * Checks how four render settings in a game's config file are lowered at launch and given back
 * later. Pure table tests cover finding a key and judging its value; the other tests run the whole
 * step against real files in a temporary folder. There the config text and a small JSON record of
 * the player's values are the shared state: switching on lowers the config and fills the record,
 * switching off uses the record to restore the config and then removes it. Faults are injected
 * through the seams passed to each call, and the tests compare file bytes and folder contents
 * afterwards.
 */
#include <gtest/gtest.h>

#include "core/files.h"
#include "launcher/launch/crowd_render_profile.h"
#include "launcher/launch/tests/tweak_test_support.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using lc::testing::folderBytes;
using lc::testing::messageOf;
using lc::testing::readFile;
using lc::testing::writeFile;
using nlohmann::json;

// Only paths are prepared here; each test writes the files it needs. The folder has to stay the
// first member, because config and state are built from it in declaration order.
struct RenderGame {
    lc::testing::TempFolder folder;
    fs::path config = folder / L"trevalon" / L"config.dat";
    fs::path state = folder / L".launcher-crowd-render.json";

    // The default profile is the one the feature acts on, so a test passes another name only to
    // prove that nothing happens.
    lc::LauncherModel model(bool on, const std::string& profile = "qrdstarter-vorn-v1") const
    {
        lc::LauncherModel m;
        m.settings = {{"launchProfile", profile}, {"crowdPerformance", on}};
        m.gamePath = folder.path().native();
        return m;
    }
    // Used to show that no temporary file remains beside the config. The iterator throws when the
    // folder does not exist, so the config must have been written first.
    std::vector<std::wstring> trevalonFiles() const
    {
        std::vector<std::wstring> names;
        for (const auto& entry : fs::directory_iterator(config.parent_path()))
            names.push_back(entry.path().filename().native());
        return names;
    }
};

TEST(CrowdRenderProfile, KeyLookupFindsOneLineOnly)
{
    // The expected pair is the byte offset of the value in the text and the value itself; nullopt
    // means that the lookup must refuse.
    struct Case {
        std::string text;
        std::string key;
        std::optional<std::pair<size_t, std::string>> expected;
    };
    // Offsets count from the start of the text, not of the line: "A 1\n" takes 4 bytes, "SHADOWS"
    // 7 and the space 1, which gives 12. The value ends at the next white space, so "more text" is
    // not part of it. Keys match whole and case-sensitively, and a key on two lines gives nothing,
    // as there is no telling which one counts. The explicit length 14 keeps the NUL in the string;
    // without it the constructor would stop there and the row would test ordinary text.
    const Case cases[] = {
        {"A 1\nSHADOWS TRUE\n", "SHADOWS", std::pair<size_t, std::string>{12, "TRUE"}},
        {" \tSHADOWS\t\t TRUE more text\r\n", "SHADOWS", std::pair<size_t, std::string>{12, "TRUE"}},
        {"SHADOWS TRUE\r", "SHADOWS", std::pair<size_t, std::string>{8, "TRUE"}},
        {"SHADOWSX TRUE\n", "SHADOWS", std::nullopt},
        {"shadows TRUE\n", "SHADOWS", std::nullopt},
        {"SHADOWS\n", "SHADOWS", std::nullopt},
        {"SHADOWS   \n", "SHADOWS", std::nullopt},
        {"SHADOWS TRUE\nSHADOWS FALSE\n", "SHADOWS", std::nullopt},
        {std::string("SHADOWS TRUE\n\0", 14), "SHADOWS", std::nullopt},
        {"", "SHADOWS", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = lc::findConfigValue(c.text, c.key);
        // An assertion rather than an expectation, because the lines below dereference both
        // optionals.
        ASSERT_EQ(found.has_value(), c.expected.has_value()) << c.text;
        if (found) {
            EXPECT_EQ(found->position, c.expected->first) << c.text;
            EXPECT_EQ(found->value, c.expected->second) << c.text;
        }
    }
}

TEST(CrowdRenderProfile, KnownPlayerValues)
{
    struct Case {
        std::string key;
        std::string value;
        bool known;
    };
    // Switches count as known only when spelled exactly TRUE or FALSE. A draw distance has to be a
    // plain decimal above 160 and at most 10000: 160.5 and 10000 pass, 160.000000 and 10000.1 do
    // not. Exponents, signs, trailing letters and a second point are refused, so a value that
    // would be lowered is one that can also be put back as text.
    const Case cases[] = {
        {"SHADOWS", "TRUE", true},   {"SHADOWS", "FALSE", true},       {"SHADOWS", "true", false},
        {"EFFECTS", "1", false},     {"LOD_DIST", "300.000000", true}, {"LOD_DIST", "160.000000", false},
        {"LOD_DIST", "160.5", true}, {"LOD_DIST", "10000", true},      {"LOD_DIST", "10000.1", false},
        {"LOD_DIST", "120", false},  {"LOD_DIST", "3e2", false},       {"LOD_DIST", "300x", false},
        {"LOD_DIST", "-300", false}, {"LOD_DIST", "", false},          {"LOD_DIST", "1.2.3", false},
    };
    for (const auto& c : cases) EXPECT_EQ(lc::isKnownRenderValue(c.key, c.value), c.known) << c.key << " " << c.value;
}

TEST(CrowdRenderProfile, LifecycleOfTheRecordedValues)
{
    // A state of nullopt means that no record file exists before the call; an expectedState of
    // nullopt means that none may exist after it.
    struct Case {
        const char* name;
        bool on;
        std::string config;
        std::optional<json> state;
        std::string expectedConfig;
        std::optional<json> expectedState;
    };
    // Only values that really change are recorded: SHADOWS that is already FALSE gets no entry.
    // Switching off restores a value only while the config still holds the lowered one. With
    // appliedLOD 160 and a recorded 300.000000, a config at 160.000000 goes back to 300.000000,
    // while 250 is taken as the player's newer choice and stays. A record without appliedLOD
    // belongs to the draw distance 210, so that is the number to match then. A recorded value
    // outlives later starts, which is why 400 is kept when 210 becomes 160.
    const Case cases[] = {
        {"on: known values lowered and recorded", true, "SHADOWS TRUE\nLOD_DIST 300.000000\n", std::nullopt,
         "SHADOWS FALSE\nLOD_DIST 160.000000\n",
         json{{"SHADOWS", "TRUE"}, {"LOD_DIST", "300.000000"}, {"appliedLOD", 160}}},
        {"on: all four, rest of the lines kept", true,
         "POSTPROCESSING TRUE x\r\nEFFECTS\tTRUE\r\nSHADOWS FALSE\r\nLOD_DIST 500 y\r\n", std::nullopt,
         "POSTPROCESSING FALSE x\r\nEFFECTS\tFALSE\r\nSHADOWS FALSE\r\nLOD_DIST 160.000000 y\r\n",
         json{{"POSTPROCESSING", "TRUE"}, {"EFFECTS", "TRUE"}, {"LOD_DIST", "500"}, {"appliedLOD", 160}}},
        {"on: unknown values stay", true, "LOD_DIST 120\nSHADOWS true\nEFFECTS 1\nlod_dist 300\n", std::nullopt,
         "LOD_DIST 120\nSHADOWS true\nEFFECTS 1\nlod_dist 300\n", std::nullopt},
        {"on: duplicated key left alone", true, "SHADOWS TRUE\nSHADOWS TRUE\n", std::nullopt,
         "SHADOWS TRUE\nSHADOWS TRUE\n", std::nullopt},
        {"on: older draw distance, recorded value kept", true, "LOD_DIST 210.000000\n", json{{"LOD_DIST", "400"}},
         "LOD_DIST 160.000000\n", json{{"LOD_DIST", "400"}, {"appliedLOD", 160}}},
        {"on: player changed a lowered value again", true, "SHADOWS TRUE\n",
         json{{"SHADOWS", "TRUE"}, {"appliedLOD", 160}}, "SHADOWS FALSE\n",
         json{{"SHADOWS", "TRUE"}, {"appliedLOD", 160}}},
        {"off: values restored, state removed", false, "SHADOWS FALSE\nLOD_DIST 160.000000\n",
         json{{"SHADOWS", "TRUE"}, {"LOD_DIST", "300.000000"}, {"appliedLOD", 160}},
         "SHADOWS TRUE\nLOD_DIST 300.000000\n", std::nullopt},
        {"off: the player's newer value stays", false, "LOD_DIST 250\n",
         json{{"LOD_DIST", "300.000000"}, {"appliedLOD", 160}}, "LOD_DIST 250\n", std::nullopt},
        {"off: older state restores from 210", false, "LOD_DIST 210.000000\n", json{{"LOD_DIST", "300.000000"}},
         "LOD_DIST 300.000000\n", std::nullopt},
        {"off: NUL in the file, state still removed", false, std::string("SHADOWS FALSE\n\0", 15),
         json{{"SHADOWS", "TRUE"}}, std::string("SHADOWS FALSE\n\0", 15), std::nullopt},
        {"off: no state, nothing", false, "SHADOWS FALSE\n", std::nullopt, "SHADOWS FALSE\n", std::nullopt},
        {"either: state not an object", true, "SHADOWS TRUE\n", json::array({1}), "SHADOWS TRUE\n", json::array({1})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenderGame game;
        writeFile(game.config, c.config);
        if (c.state) writeFile(game.state, c.state->dump());
        lc::applyCrowdRenderProfile(game.model(c.on), lc::testing::noGame());
        EXPECT_EQ(readFile(game.config), c.expectedConfig);
        // Compared as parsed JSON, so key order and spacing in the record do not matter.
        if (c.expectedState)
            EXPECT_EQ(lc::readJsonFile(game.state, nullptr), *c.expectedState);
        else
            EXPECT_FALSE(fs::exists(game.state));
        EXPECT_EQ(game.trevalonFiles(), std::vector<std::wstring>{L"config.dat"});  // no temporary file left
    }
}

// A full round trip over all four keys, with an unrelated line that must come through untouched.
TEST(CrowdRenderProfile, OnAndOffGivesThePlayerBackTheirFile)
{
    RenderGame game;
    const std::string player = "POSTPROCESSING TRUE\nEFFECTS TRUE\nSHADOWS TRUE\nLOD_DIST 800.000000\nOTHER 1\n";
    writeFile(game.config, player);
    lc::applyCrowdRenderProfile(game.model(true), lc::testing::noGame());
    EXPECT_EQ(readFile(game.config),
              "POSTPROCESSING FALSE\nEFFECTS FALSE\nSHADOWS FALSE\nLOD_DIST 160.000000\nOTHER 1\n");
    // The second start sees values that are already lowered. If it recorded those, the switch-off
    // below would give the player FALSE and 160 instead of the original text.
    lc::applyCrowdRenderProfile(game.model(true), lc::testing::noGame());
    lc::applyCrowdRenderProfile(game.model(false), lc::testing::noGame());
    EXPECT_EQ(readFile(game.config), player);
    EXPECT_FALSE(fs::exists(game.state));
}

// Each row takes away one condition for the change. The call must then return without an error,
// leave the config as it stands and neither create nor remove the record, because a launch should
// not fail over an optional tweak.
TEST(CrowdRenderProfile, SkippedQuietlyWithoutItsConditions)
{
    using Seams = std::function<lc::TweakSeams(RenderGame&)>;
    const Seams noGame = [](RenderGame&) { return lc::testing::noGame(); };
    // The seams are built from the game of the current row, since some callbacks write to its
    // files. Rows that omit the last two fields use the normal profile and expect the starting
    // config.
    struct Case {
        const char* name;
        std::function<void(RenderGame&)> arrange;
        Seams seams;
        std::string profile = "qrdstarter-vorn-v1";
        std::string expectedConfig = "SHADOWS TRUE\n";
    };
    // The oversized config has 13 + 65536 bytes, just past the 64 KiB limit. The oversized state
    // is "{}" plus 1023 spaces, 1025 bytes of otherwise valid JSON, so only its size can be the
    // reason to skip.
    const Case cases[] = {
        {"another launch profile", [](RenderGame&) {}, noGame, "other"},
        {"game running", [](RenderGame&) {}, [](RenderGame&) { return lc::testing::gameStartsAt(1); }},
        {"config over 64 KiB", [](RenderGame& g) { writeFile(g.config, "SHADOWS TRUE\n" + std::string(65536, '#')); },
         noGame, "qrdstarter-vorn-v1", "SHADOWS TRUE\n" + std::string(65536, '#')},
        {"state over 1024 bytes", [](RenderGame& g) { writeFile(g.state, "{}" + std::string(1023, ' ')); }, noGame},
        {"state damaged", [](RenderGame& g) { writeFile(g.state, "{\"SHADOWS\":"); }, noGame},
        {"game started before the last look", [](RenderGame&) {},
         [](RenderGame&) { return lc::testing::gameStartsAt(2); }},
        {"client rewrote the file meanwhile", [](RenderGame&) {},
         [](RenderGame& g) {
             // The config is rewritten during the second look for a running game, after the first
             // one has passed. The newer bytes must win over the text prepared from the older
             // ones.
             return lc::testing::gameStartsAt(0, [&g](int call) {
                 if (call == 2) writeFile(g.config, "SHADOWS TRUE\nNEW 1\n");
             });
         },
         "qrdstarter-vorn-v1", "SHADOWS TRUE\nNEW 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenderGame game;
        writeFile(game.config, "SHADOWS TRUE\n");
        c.arrange(game);
        // Taken after arrange, because two of the rows put a state file there themselves.
        const bool hadState = fs::exists(game.state);
        const lc::TweakSeams seams = c.seams(game);
        EXPECT_EQ(messageOf([&] { lc::applyCrowdRenderProfile(game.model(true, c.profile), seams); }), "no error");
        EXPECT_EQ(readFile(game.config), c.expectedConfig);
        EXPECT_EQ(fs::exists(game.state), hadState);
        EXPECT_EQ(game.trevalonFiles(), std::vector<std::wstring>{L"config.dat"});
    }
}

// The counterpart of the quiet cases: trouble at the second look is skipped silently, but from the
// third look on, or when a move fails, the caller gets an error. The config still has to hold
// either its old bytes or those the client wrote.
TEST(CrowdRenderProfile, FailureAtTheLastStepKeepsThePreviousBytes)
{
    struct Case {
        const char* name;
        std::function<lc::TweakSeams(RenderGame&)> seams;
        std::string expectedConfig = "SHADOWS TRUE\n";
    };
    const Case cases[] = {
        {"game started before the move", [](RenderGame&) { return lc::testing::gameStartsAt(3); }},
        {"move fails", [](RenderGame&) { return lc::testing::moveFailsAt(1); }},
        {"client rewrote the file before the move",
         [](RenderGame& g) {
             return lc::testing::gameStartsAt(0, [&g](int call) {
                 if (call == 3) writeFile(g.config, "SHADOWS TRUE\nNEW 1\n");
             });
         },
         "SHADOWS TRUE\nNEW 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenderGame game;
        writeFile(game.config, "SHADOWS TRUE\n");
        const lc::TweakSeams seams = c.seams(game);
        EXPECT_EQ(messageOf([&] { lc::applyCrowdRenderProfile(game.model(true), seams); }),
                  "Не удалось применить настройки отрисовки");
        EXPECT_EQ(readFile(game.config), c.expectedConfig);
        EXPECT_EQ(game.trevalonFiles(), std::vector<std::wstring>{L"config.dat"});
        // The record of the player's value may already be written; the next
        // start lowers the value again without losing it.
        lc::applyCrowdRenderProfile(game.model(true), lc::testing::noGame());
        // Running on and then off without faults shows that the failed attempt did not damage the
        // record: the config must end up exactly as it was after the failure, including a line the
        // client added.
        lc::applyCrowdRenderProfile(game.model(false), lc::testing::noGame());
        EXPECT_EQ(readFile(game.config), c.expectedConfig);
    }
}

TEST(CrowdRenderProfile, AReadOnlyConfigLeavesNoTemporaryCopyBehind)
{
    RenderGame game;
    writeFile(game.config, "SHADOWS TRUE\n");
    lc::testing::makeReadOnly(game.config);
    // Windows refuses the final move onto the read-only file.
    EXPECT_EQ(messageOf([&] { lc::applyCrowdRenderProfile(game.model(true), lc::testing::windowsMoves()); }),
              "Не удалось применить настройки отрисовки");
    EXPECT_EQ(readFile(game.config), "SHADOWS TRUE\n");
    // The new text is prepared before the refused move, so the error path has to clean up after
    // itself.
    EXPECT_EQ(game.trevalonFiles(), std::vector<std::wstring>{L"config.dat"});
}

}  // namespace
