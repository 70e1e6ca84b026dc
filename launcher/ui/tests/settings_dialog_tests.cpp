// The settings dialog: its regions moved onto the canvas and cut to the
// visible window, the lists below or above their rows, the labels of the
// list rows, a stored interface mode that names no card, and the painted
// picture by pixels and as a file to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/text.h"
#include "launcher/config/configuration_loading.h"
#include "launcher/ui/settings_dialog.h"
#include "launcher/ui/tests/paint_fixture.h"

using nlohmann::json;

namespace lc::painttest {
namespace {

using Ids = std::vector<std::string>;

// The panel's fill and the two bodies of an interface card over it.
constexpr Rgb kPanel{9, 22, 37};
constexpr Rgb kSelectedCard{83, 53, 84};
constexpr Rgb kPlainCard{39, 50, 63};

class SettingsDialogTest : public PaintedApp {
protected:
    void SetUp() override
    {
        PaintedApp::SetUp();
        app.dialog = 1;
        app.model.gamePath = L"D:\\Игры\\Trevalon";
        app.model.settings["interfaceMode"] = "new";
    }

    Box boxOf(const std::string& id)
    {
        const HitRegion* found = region(id);
        EXPECT_NE(found, nullptr) << id;
        return found ? found->box : Box{-1, -1, -1, -1};
    }

    static std::filesystem::path screenshot(const wchar_t* name)
    {
        return testing::programFolder().parent_path() / L"screenshots" / name;
    }

    static std::filesystem::path asset(const wchar_t* relative)
    {
        return testing::programFolder() / L"assets" / relative;
    }
};

TEST_F(SettingsDialogTest, RegionsComeInPageOrderAfterThePanel)
{
    const Ids expected = {"modal",
                          "interface:old",
                          "interface:new",
                          "toggle:disableFoliage",
                          "toggle:useEnb",
                          "toggle:crowdPerformance",
                          "default-path",
                          "path",
                          "verify",
                          "packages",
                          "speed",
                          "toggle:runAs",
                          "toggle:hideOnGame",
                          "toggle:streamMode",
                          "toggle:directXWrapper",
                          "gpu",
                          "gamebar",
                          "helpimage-default",
                          "helpimage",
                          "toggle:replaceHelp",
                          "settings-scroll"};
    EXPECT_EQ(paintedIds(), expected);

    app.speedListOpen = true;
    app.gpuListOpen = true;
    const Ids ids = paintedIds();
    const Ids tail(ids.end() - 8, ids.end());
    EXPECT_EQ(tail, (Ids{"setspeed:0", "setspeed:1", "setspeed:5", "setspeed:10", "setspeed:25", "setspeed:50",
                         "setspeed:100", "setgpu:auto"}));
}

TEST_F(SettingsDialogTest, PageRegionsAreMovedOntoTheCanvasAndCutToTheWindow)
{
    struct Case {
        const char* name;
        float scroll;
        const char* id;
        Box box;
    };
    const Case cases[] = {
        {"wholly visible", 0, "interface:old", {884, 390, 880, 154}},
        {"partly above the window starts at its top", 300, "interface:old", {884, 120, 880, 124}},
        {"wholly above the window has no height", 1000, "interface:new", {1837, 120, 880, 0}},
        {"below the window at scroll 0", 0, "speed", {884, 3027, 1200, 0}},
        {"partly below the window ends at its bottom", 800, "speed", {884, 2227, 1200, 53}},
        {"scrolled into view", 2000, "speed", {884, 1027, 1200, 154}},
        {"a toggle's region is 280 high", 0, "toggle:useEnb", {1980, 1183, 850, 280}},
        {"at the end of the page", 4477, "toggle:replaceHelp", {884, 1950, 1600, 280}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.settingsScroll = c.scroll;
        app.paintFrame(false);
        const Box box = boxOf(c.id);
        EXPECT_EQ(box.x, c.box.x);
        EXPECT_EQ(box.y, c.box.y);
        EXPECT_EQ(box.width, c.box.width);
        EXPECT_EQ(box.height, c.box.height);
    }
}

TEST_F(SettingsDialogTest, ClicksReachOnlyWhatThePlayerSees)
{
    app.paintFrame(false);
    EXPECT_EQ(app.hitTest(1300, 460), "interface:old");
    EXPECT_EQ(app.hitTest(2300, 1300), "toggle:useEnb");
    EXPECT_EQ(app.hitTest(1500, 2260), "path");
    // Below the visible window the hidden speed row takes no click: the
    // panel does.
    EXPECT_EQ(app.hitTest(1500, 2290), "modal");
    EXPECT_EQ(app.hitTest(2860, 1200), "settings-scroll");
    // Outside the panel nothing is hit: the click closes the dialog.
    EXPECT_EQ(app.hitTest(300, 1200), "");

    app.settingsScroll = 2000;
    app.paintFrame(false);
    EXPECT_EQ(app.hitTest(1400, 1100), "speed");
    EXPECT_EQ(app.hitTest(1300, 119), "modal");
}

TEST_F(SettingsDialogTest, TheDefaultFolderHidesItsButton)
{
    app.model.gamePath = kDefaultGamePath;
    Ids ids = paintedIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "default-path"), 0);
    // The comparison is exact: another spelling of the same folder keeps it.
    app.model.gamePath = L"c:\\games\\trevalon online";
    ids = paintedIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "default-path"), 1);
}

TEST_F(SettingsDialogTest, TheSpeedListOpensBelowItsRowOrAboveWhenThereIsNoRoom)
{
    struct Case {
        float scroll;
        float firstEntryY;
    };
    const Case cases[] = {
        {2500, 527 + 154 + 10},   // row at 527: room below
        {1000, 2027 - 530 + 10},  // row at 2027: the list would pass 2280
        {1431, 1596 + 154 + 10},  // the list ends exactly at 2280: still below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scroll);
        app.settingsScroll = c.scroll;
        app.speedListOpen = true;
        app.paintFrame(false);
        const Box first = boxOf("setspeed:0");
        EXPECT_EQ(first.x, 894);
        EXPECT_EQ(first.y, c.firstEntryY);
        EXPECT_EQ(first.height, 72);
        EXPECT_EQ(boxOf("setspeed:100").y, c.firstEntryY + 6 * 72);
    }
}

TEST_F(SettingsDialogTest, TheHoveredSpeedEntryIsLit)
{
    // Row at 527, list below it: entry k's box starts at 691 + 72k.
    app.settingsScroll = 2500;
    app.speedListOpen = true;
    const float entry5 = 691 + 2 * 72 + 36;
    const float entry10 = 691 + 3 * 72 + 36;
    app.hoveredId = "setspeed:5";
    const PixelFrame frame = paintedPixels();
    // Right of the short labels, on the list's own fill or the highlight.
    const Rgb lit = at(frame, 2000, entry5);
    const Rgb plain = at(frame, 2000, entry10);
    EXPECT_TRUE(similar(plain, {38, 52, 67})) << plain.r << "," << plain.g << "," << plain.b;
    EXPECT_TRUE(similar(lit, {70, 82, 95})) << lit.r << "," << lit.g << "," << lit.b;
}

TEST_F(SettingsDialogTest, TheGraphicsCardListHasTheAutomaticChoiceUnderItsRow)
{
    app.settingsScroll = 3000;
    app.gpuListOpen = true;
    app.paintFrame(false);
    const Box entry = boxOf("setgpu:auto");
    EXPECT_EQ(entry.x, 884);
    EXPECT_EQ(entry.y, 4651 - 3000);
    EXPECT_EQ(entry.width, 1200);
    EXPECT_EQ(entry.height, 100);
}

TEST(SettingsDialogLabels, ListRowsShowTheirSetting)
{
    struct Case {
        json settings;
        const wchar_t* speed;
        const wchar_t* card;
    };
    const Case cases[] = {
        {json::object(), L"Без ограничений", L"Автоматически"},
        {{{"speedLimit", 0}, {"gpuName", "Radeon RX 7600"}}, L"Без ограничений", L"Radeon RX 7600"},
        {{{"speedLimit", 25}, {"gpuName", "Видеокарта"}}, L"25 Мбит/с", L"Видеокарта"},
        {{{"speedLimit", 100u}}, L"100 Мбит/с", L"Автоматически"},
        {{{"speedLimit", "10"}, {"gpuName", 3}}, L"Без ограничений", L"Автоматически"},
        {{{"speedLimit", 7.5}, {"gpuName", "\xff\xfe"}}, L"Без ограничений", L"Автоматически"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings.dump(-1, ' ', false, json::error_handler_t::replace));
        EXPECT_EQ(speedLimitLabel(c.settings), c.speed);
        EXPECT_EQ(graphicsCardLabel(c.settings), c.card);
    }
}

// A stored mode that is neither "old" nor "new" selects no card; the rest of
// the dialog is painted all the same.
TEST_F(SettingsDialogTest, TheInterfaceCardsShowTheStoredModeAndNoneForAnUnknownOne)
{
    struct Case {
        const char* name;
        json mode;  // null: absent
        bool oldSelected;
        bool newSelected;
    };
    const Case cases[] = {
        {"old", "old", true, false},      {"new", "new", false, true},
        {"absent", nullptr, false, true}, {"unknown text", "retro", false, false},
        {"not a text", 5, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.mode.is_null())
            app.model.settings.erase("interfaceMode");
        else
            app.model.settings["interfaceMode"] = c.mode;
        app.lastPaintFailure.clear();
        const PixelFrame frame = paintedPixels();
        EXPECT_EQ(app.lastPaintFailure, "");
        EXPECT_NE(region("settings-scroll"), nullptr);
        // The left margin of each card's body, clear of its label.
        EXPECT_TRUE(similar(at(frame, 910, 470), c.oldSelected ? kSelectedCard : kPlainCard));
        EXPECT_TRUE(similar(at(frame, 1863, 470), c.newSelected ? kSelectedCard : kPlainCard));
    }
}

TEST_F(SettingsDialogTest, SwitchesAndTheScrollThumbFollowTheState)
{
    // The ENB toggle's track: the knob sits right when on, left when off.
    app.model.settings["useEnb"] = true;
    PixelFrame frame = paintedPixels();
    EXPECT_TRUE(similar(at(frame, 2000, 1425), kAccentBlue));
    app.model.settings["useEnb"] = false;
    frame = paintedPixels();
    EXPECT_FALSE(similar(at(frame, 2000, 1425), kAccentBlue, 40));
    EXPECT_FALSE(similar(at(frame, 2070, 1425), kAccentBlue, 40));

    // The thumb runs from 380 at the top of the page to 1780 at its end.
    app.settingsScroll = 0;
    frame = paintedPixels();
    EXPECT_GT(at(frame, 2872, 630).r, 100);
    EXPECT_TRUE(similar(at(frame, 2872, 2030), kPanel));
    app.settingsScroll = 4477;
    frame = paintedPixels();
    EXPECT_TRUE(similar(at(frame, 2872, 630), kPanel));
    EXPECT_GT(at(frame, 2872, 2030).r, 100);
}

TEST_F(SettingsDialogTest, TheHelpPictureShowsTheChosenImageAndKeepsItsRegionWithoutOne)
{
    app.settingsScroll = 4477;
    // Picture box at canvas {888, 850, 1837, 1033}.
    app.model.settings["helpImage"] = wideToUtf8(asset(L"brand/app-icon.png").wstring());
    PixelFrame frame = paintedPixels();
    EXPECT_FALSE(similar(at(frame, 1800, 1360), kPanel, 20));

    app.model.settings["helpImage"] = wideToUtf8(asset(L"fonts/LICENSE-OpenSans.txt").wstring());
    frame = paintedPixels();
    EXPECT_TRUE(similar(at(frame, 1800, 1360), kPanel));
    const Box picture = boxOf("helpimage");
    EXPECT_EQ(picture.y, 850);
    EXPECT_EQ(picture.height, 1033);
}

TEST_F(SettingsDialogTest, TheHelpHeadingsRuleStopsShortOfItsButton)
{
    // At the end of the page the F1 heading's rule runs at canvas y 735-738
    // up to x 2060, and its "Стандартная" button spans x 2100-2720.
    app.settingsScroll = 4477;
    const PixelFrame frame = paintedPixels();
    EXPECT_FALSE(similar(at(frame, 1900, 736), kPanel, 4)) << "the rule is drawn";
    EXPECT_TRUE(similar(at(frame, 2080, 736), kPanel, 4)) << "the rule ends before the button";
    const Rgb buttonBody = at(frame, 2160, 716);
    EXPECT_TRUE(similar(at(frame, 2160, 736), buttonBody, 4)) << "no rule across the button";
}

TEST_F(SettingsDialogTest, PaintedDialogIsSavedForALook)
{
    app.model.settings["useEnb"] = true;
    app.model.settings["hideOnGame"] = true;
    app.model.settings["speedLimit"] = 25;
    app.model.settings["gpuName"] = "Автоматически";
    const struct {
        float scroll;
        bool speedList;
        bool gpuList;
        const wchar_t* file;
    } shots[] = {
        {0, false, false, L"ui-settings-dialog-top.png"},
        {1900, true, false, L"ui-settings-dialog-files.png"},
        {3300, false, true, L"ui-settings-dialog-launch.png"},
        {4477, false, false, L"ui-settings-dialog-help.png"},
    };
    for (const auto& shot : shots) {
        app.settingsScroll = shot.scroll;
        app.speedListOpen = shot.speedList;
        app.gpuListOpen = shot.gpuList;
        app.paintFrame(false);
        app.renderer->savePng(screenshot(shot.file));
        EXPECT_TRUE(std::filesystem::exists(screenshot(shot.file)));
    }
}

}  // namespace
}  // namespace lc::painttest
