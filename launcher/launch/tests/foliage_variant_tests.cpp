/*
 * Checks the foliage switch, which keeps an empty ".ignored" marker in the vegetation variant the
 * player did not choose. Each test lays out both variants in a temporary folder, calls
 * applyFoliageSwitch with a model and seams, and looks at where the markers are or at the bytes of
 * the whole folder. Unmet conditions must leave the folder alone without an error, while a move
 * that fails must throw.
 */
#include <gtest/gtest.h>

#include "launcher/launch/foliage_variant.h"
#include "launcher/launch/tests/tweak_test_support.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using lc::testing::folderBytes;
using lc::testing::messageOf;
using lc::testing::writeFile;

// A game folder with both complete vegetation variants; marker is where the
// ".ignored" marker starts: "foliage", "no_foliage", "both" or "none".
struct FoliageGame {
    lc::testing::TempFolder folder;
    // Both paths are built from folder, so it has to stay declared above them.
    fs::path full = folder / L"models" / L"assets" / L"vegetation" / L"foliage";
    fs::path light = folder / L"models" / L"assets" / L"vegetation" / L"no_foliage";

    explicit FoliageGame(const std::string& marker)
    {
        for (const fs::path& variant : {full, light}) {
            // 100 bytes is enough for a model to count as present; the cases further down show
            // that 99 is not.
            for (const wchar_t* model : {L"ls_pinetree_174.dff", L"ls3_tree_57.dff", L"LODls3_tree_57.dff"})
                writeFile(variant / model, std::string(100, 'm'));
        }
        if (marker == "foliage" || marker == "both") writeFile(full / L".ignored", "");
        if (marker == "no_foliage" || marker == "both") writeFile(light / L".ignored", "");
    }

    lc::LauncherModel model(std::optional<bool> disable) const
    {
        lc::LauncherModel m;
        m.settings = {{"launchProfile", "qrdstarter-vorn-v1"}};
        // Without a value the key is left out altogether, which differs from false: false chooses
        // the full variant, a missing key leaves the markers alone.
        if (disable) m.settings["disableFoliage"] = *disable;
        m.gamePath = folder.path().native();
        return m;
    }

    // Looks at existence only, so a marker with text in it counts too.
    std::string markers() const
    {
        const bool inFull = fs::exists(full / L".ignored");
        const bool inLight = fs::exists(light / L".ignored");
        return inFull && inLight ? "both" : inFull ? "foliage" : inLight ? "no_foliage" : "none";
    }
};

TEST(FoliageVariant, MarkerMovesToTheVariantNotChosen)
{
    struct Case {
        const char* name;
        std::string marker;
        std::optional<bool> disable;
        std::string expected;
    };
    // disable = true chooses no_foliage, so the marker belongs in foliage. With both marked, the
    // one in the chosen variant goes away; with neither marked, none is created.
    const Case cases[] = {
        {"light chosen", "no_foliage", true, "foliage"},
        {"full chosen", "foliage", false, "no_foliage"},
        {"already right", "foliage", true, "foliage"},
        {"both marked: only the other stays marked", "both", true, "foliage"},
        {"neither marked", "none", true, "none"},
        {"no setting: nothing even against the default", "foliage", std::nullopt, "foliage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FoliageGame game(c.marker);
        lc::applyFoliageSwitch(game.model(c.disable), lc::testing::noGame());
        EXPECT_EQ(game.markers(), c.expected);
        lc::applyFoliageSwitch(game.model(c.disable), lc::testing::noGame());  // a second start changes nothing
        EXPECT_EQ(game.markers(), c.expected);
    }
}

TEST(FoliageVariant, SwitchingBackRestoresTheFirstState)
{
    FoliageGame game("no_foliage");
    // The snapshot includes the models, so the comparison also shows that they were neither moved
    // nor altered.
    const auto before = folderBytes(game.folder.path());
    lc::applyFoliageSwitch(game.model(true), lc::testing::noGame());
    EXPECT_EQ(game.markers(), "foliage");
    lc::applyFoliageSwitch(game.model(false), lc::testing::noGame());
    EXPECT_EQ(folderBytes(game.folder.path()), before);
}

TEST(FoliageVariant, NothingIsDoneWhenAnyConditionFails)
{
    struct Case {
        const char* name;
        std::function<void(FoliageGame&)> arrange;
        // Cases that leave out the last fields get no running game and the accepted profile, so
        // just their arranged change can stop the switch.
        lc::TweakSeams seams = lc::testing::noGame();
        std::string profile = "qrdstarter-vorn-v1";
    };
    const Case cases[] = {
        {"game running", [](FoliageGame&) {}, lc::testing::gameStartsAt(1)},
        {"another launch profile", [](FoliageGame&) {}, lc::testing::noGame(), "other"},
        {"selected marker not empty", [](FoliageGame& g) { writeFile(g.light / L".ignored", "x"); }},
        {"other marker not empty", [](FoliageGame& g) { writeFile(g.full / L".ignored", "player's note"); }},
        {"model of 99 bytes in the chosen variant",
         [](FoliageGame& g) { writeFile(g.full / L"ls3_tree_57.dff", std::string(99, 'm')); }},
        {"model of 99 bytes in the other variant",
         [](FoliageGame& g) { writeFile(g.light / L"LODls3_tree_57.dff", std::string(99, 'm')); }},
        {"model missing", [](FoliageGame& g) { fs::remove(g.full / L"ls_pinetree_174.dff"); }},
        {"variant missing", [](FoliageGame& g) { lc::testing::removeTree(g.full); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The marker starts in the chosen variant, so a move is due in each case. An unchanged
        // folder therefore comes from the failed condition and not from a marker that was already
        // right.
        FoliageGame game("no_foliage");
        c.arrange(game);
        // Taken after arrange, so that the case's own change is not mistaken for the switch's
        // work.
        const auto before = folderBytes(game.folder.path());
        auto model = game.model(true);
        model.settings["launchProfile"] = c.profile;
        // "no error" is the text messageOf gives when nothing was thrown.
        EXPECT_EQ(messageOf([&] { lc::applyFoliageSwitch(model, c.seams); }), "no error");
        EXPECT_EQ(folderBytes(game.folder.path()), before);
    }
}

TEST(FoliageVariant, FailedMoveIsReportedAndLeavesTheMarkers)
{
    // Here the conditions are met and the first move itself fails, so the caller gets an error and
    // the marker stays where it was.
    FoliageGame game("no_foliage");
    EXPECT_EQ(messageOf([&] { lc::applyFoliageSwitch(game.model(true), lc::testing::moveFailsAt(1)); }),
              "Не удалось переключить детализацию растительности");
    EXPECT_EQ(game.markers(), "no_foliage");
}

}  // namespace
