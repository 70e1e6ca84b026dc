// The login dialog (dialog 2) and the nickname dialog (dialog 7): their
// regions, a long server list that scrolls inside its box without covering
// the buttons, and a look at the painted pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/app/dialog_ids.h"
#include "launcher/ui/login_dialog.h"
#include "launcher/ui/tests/paint_fixture.h"

namespace lc::painttest {
namespace {

using Ids = std::vector<std::string>;

constexpr float kListTop = 768;
constexpr float kListBottom = kListTop + 624;  // thirteen rows
constexpr Rgb kListFill{0x18, 0x2A, 0x3D};
constexpr Rgb kAmber{0xFF, 0xCB, 0x85};

std::filesystem::path screenshot(const wchar_t* name)
{
    const std::filesystem::path folder = testing::programFolder().parent_path() / L"screenshots";
    std::filesystem::create_directories(folder);
    return folder / name;
}

class LoginDialogTest : public PaintedApp {
protected:
    void SetUp() override
    {
        PaintedApp::SetUp();
        app.dialog = kLoginDialog;
        app.loginNickname = L"Ivan_Petrov";
        app.loginServer = 1;
    }
    // Servers with ids 101.., so that a row's id is never its index.
    void serversOf(int count)
    {
        app.model.servers.clear();
        for (int i = 0; i < count; ++i) app.model.servers.push_back(server(101 + i, L"Сервер " + std::to_wstring(i + 1)));
    }
    Ids listRows()
    {
        const Ids ids = paintedIds();
        Ids rows;
        std::copy_if(ids.begin(), ids.end(), std::back_inserter(rows),
                     [](const std::string& id) { return id.rfind("loginserver:", 0) == 0; });
        return rows;
    }
    static Ids rowIds(int first, int last)
    {
        Ids ids;
        for (int i = first; i <= last; ++i) ids.push_back("loginserver:" + std::to_string(101 + i));
        return ids;
    }
    bool anyPixelNear(const PixelFrame& frame, Box box, Rgb colour, int tolerance)
    {
        for (float y = box.y; y < box.y + box.height; y += 3)
            for (float x = box.x; x < box.x + box.width; x += 3)
                if (similar(at(frame, x, y), colour, tolerance)) return true;
        return false;
    }
};

TEST_F(LoginDialogTest, RegionsComeInDrawingOrderAndTheListOnlyWhenOpen)
{
    EXPECT_EQ(paintedIds(), (Ids{"modal", "dismiss", "loginservers", "field:2", "save-login", "play-login",
                                 "registration"}));
    app.loginServerListOpen = true;
    EXPECT_EQ(paintedIds(), (Ids{"modal", "dismiss", "loginservers", "field:2", "save-login", "play-login",
                                 "registration", "loginserver:1", "loginserver:2"}));
}

TEST_F(LoginDialogTest, LongListRegistersOnlyWhatItShowsInsideItsBox)
{
    serversOf(20);
    app.loginServerListOpen = true;
    struct Case {
        float scroll;
        Ids rows;
    };
    const Case cases[] = {
        {0, rowIds(0, 12)},
        // Three rows down: the rows that left the top are gone.
        {144, rowIds(3, 15)},
        // Half a row: the rows at both edges show, each with its visible part.
        {24, rowIds(0, 13)},
        // Past the end is shown as the end (the roster may have shrunk).
        {5000, rowIds(7, 19)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scroll);
        app.loginServerScroll = c.scroll;
        EXPECT_EQ(listRows(), c.rows);
        for (const HitRegion& row : app.hitRegions) {
            if (row.id.rfind("loginserver:", 0) != 0) continue;
            EXPECT_GE(row.box.y, kListTop) << row.id;
            EXPECT_LE(row.box.y + row.box.height, kListBottom) << row.id;
            EXPECT_GT(row.box.height, 0) << row.id;
        }
    }
}

TEST_F(LoginDialogTest, ButtonsBelowALongOpenListStillTakeTheirClicks)
{
    serversOf(20);
    struct Click {
        float x;
        float y;
        std::string closed;  // what the click hits with the list closed
        std::string open;    // and with the list open
    };
    const Click clicks[] = {
        {1300, 1397, "save-login", "save-login"},   // below the list's last row
        {2000, 1397, "play-login", "play-login"},
        {1800, 1520, "registration", "registration"},
        {2400, 500, "dismiss", "dismiss"},
        {1500, 700, "loginservers", "loginservers"},
        {1500, 800, "modal", "loginserver:101"},
        {1500, 1380, "save-login", "loginserver:113"},
        {1120, 1650, "modal", "modal"},
    };
    for (bool open : {false, true}) {
        app.loginServerListOpen = open;
        app.paintFrame(false);
        for (const Click& click : clicks) {
            SCOPED_TRACE(std::to_string(click.x) + "," + std::to_string(click.y) + (open ? " open" : " closed"));
            EXPECT_EQ(app.hitTest(click.x, click.y), open ? click.open : click.closed);
        }
    }
}

TEST_F(LoginDialogTest, WheelScrollsTheOpenListWithinItsEnds)
{
    serversOf(20);
    struct Step {
        float notches;
        float scroll;
    };
    app.loginServerListOpen = true;
    for (const Step step : {Step{-1, 144}, Step{-1, 288}, Step{-1, 336}, Step{2, 48}, Step{1, 0}}) {
        SCOPED_TRACE(step.notches);
        app.scrollByWheel(step.notches);
        EXPECT_EQ(app.loginServerScroll, step.scroll);
    }
    // A closed list and a roster that fits do not move.
    app.loginServerListOpen = false;
    app.scrollByWheel(-1);
    EXPECT_EQ(app.loginServerScroll, 0);
    serversOf(13);
    app.loginServerListOpen = true;
    app.scrollByWheel(-1);
    EXPECT_EQ(app.loginServerScroll, 0);
}

TEST_F(LoginDialogTest, TwentyServersPaintedForALook)
{
    serversOf(20);
    app.model.servers[0].mainRoster = true;
    app.loginServer = 101;
    app.loginServerListOpen = true;
    app.focusedField = 0;
    const PixelFrame frame = paintedPixels();
    app.renderer->savePng(screenshot(L"login-dialog-20-servers.png"));

    // The list's fill ends at its thirteenth row; the save button shows
    // under it, not a fourteenth row.
    EXPECT_TRUE(similar(at(frame, 2300, 1385), kListFill)) << "list box";
    EXPECT_FALSE(similar(at(frame, 2300, 1395), kListFill)) << "below the list";
    EXPECT_FALSE(anyPixelNear(frame, {1190, 1405, 1200, 170}, kListFill, 4)) << "rows past the box";
    // The panel shows round the list, and the play button's lower edge
    // under it.
    EXPECT_TRUE(similar(at(frame, 1100, 1650), {0x09, 0x16, 0x25})) << "panel";
    EXPECT_TRUE(similar(at(frame, 2300, 1395), {0x28, 0x62, 0xED}, 12)) << "play button";
}

TEST_F(LoginDialogTest, HintTurnsAmberForANicknameOutOfTheRule)
{
    const Box hint{1184, 1040, 1230, 190};
    app.loginNickname = L"Ivan_Petrov";
    EXPECT_FALSE(anyPixelNear(paintedPixels(), hint, kAmber, 30));
    app.loginNickname.clear();
    const PixelFrame frame = paintedPixels();
    EXPECT_TRUE(anyPixelNear(frame, hint, kAmber, 30));
    app.renderer->savePng(screenshot(L"login-dialog-empty-nickname.png"));
}

class NicknameDialogTest : public PaintedApp {
protected:
    void SetUp() override
    {
        PaintedApp::SetUp();
        app.dialog = kNicknameDialog;
    }
};

TEST_F(NicknameDialogTest, RegionsAndAPictureKeptInsideThePanel)
{
    app.model.nickname = L"ivan";
    EXPECT_EQ(paintedIds(), (Ids{"modal", "nick-manual", "nick-generate", "nick-manual", "dismiss"}));
    struct Click {
        float x;
        float y;
        const char* id;
    };
    for (const Click& click : {Click{1000, 1200, "nick-manual"}, Click{1200, 1680, "nick-generate"},
                               Click{2000, 1680, "nick-manual"}, Click{2790, 670, "dismiss"},
                               Click{2500, 1000, "modal"}, Click{600, 1000, ""}}) {
        SCOPED_TRACE(click.id);
        EXPECT_EQ(app.hitTest(click.x, click.y), click.id);
    }

    const PixelFrame frame = paintedPixels();
    app.renderer->savePng(screenshot(L"nickname-dialog.png"));
    // The amber frame round the name, the orange of the generate button.
    EXPECT_TRUE(similar(at(frame, 822, 1215), {0xFF, 0xC0, 0x00}, 24)) << "attention frame";
    EXPECT_TRUE(similar(at(frame, 830, 1700), {0xFF, 0x6C, 0x04}, 40)) << "generate button";
    // The glow and the character reach past the panel; outside it only the
    // dimmed screen shows, as with no dialog painter at all.
    app.dialog = 8;
    const PixelFrame bare = paintedPixels();
    for (const Point point : {Point{3000, 1400}, Point{2400, 450}, Point{2400, 2000}, Point{2890, 1000}}) {
        SCOPED_TRACE(std::to_string(point.x) + "," + std::to_string(point.y));
        const Rgb drawn = at(frame, point.x, point.y);
        const Rgb shade = at(bare, point.x, point.y);
        EXPECT_TRUE(similar(drawn, shade, 2)) << drawn.r << " " << drawn.g << " " << drawn.b;
    }
}

TEST_F(NicknameDialogTest, EmptyNicknamePaintedForALook)
{
    app.model.nickname.clear();
    app.paintFrame(false);
    app.renderer->savePng(screenshot(L"nickname-dialog-empty.png"));
    EXPECT_NE(region("nick-generate"), nullptr);
}

}  // namespace
}  // namespace lc::painttest
