// The main screen: its regions in order, the server list's scrolling, the
// news spacing, the texts of the server rows and the header, and a look at
// the painted picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "launcher/ui/main_screen.h"
#include "launcher/ui/tests/paint_fixture.h"

namespace lc::painttest {
namespace {

using Ids = std::vector<std::string>;

// Starts from PaintedApp's two servers, with no news, events or banners. A test changes the model
// and then paints, because hit regions and pixels come from the last painted frame.
class MainScreenTest : public PaintedApp {
protected:
    // Replaces the fixture's servers. Server ids start at 2 here, while the region ids count
    // positions from 0, so "server:0" is the row of the server with id 2.
    void serversOf(std::size_t count)
    {
        app.model.servers.clear();
        for (std::size_t i = 0; i < count; ++i)
            app.model.servers.push_back(server(static_cast<int>(i) + 2, L"Сервер " + std::to_wstring(i)));
    }
};

// paintedIds() lists app.hitRegions as they were registered, so this comparison fixes the order as
// well as the set. The two server rows come from the fixture's SetUp.
TEST_F(MainScreenTest, RegionsComeInDrawingOrder)
{
    app.model.banners = {L"cached/apartments-auto-moto.png", L"cached/other.png"};
    app.model.news = {news(L"Первая"), news(L"Вторая")};
    app.model.events = {LauncherEvent{"e1", L"Событие", L"https://example.invalid/", L"#ff0000"}};
    app.projectsOpen = true;
    // Two servers are too few for a "scrollbar" region, two banners give one dot each, and
    // "project:online" is there only because projectsOpen is set.
    const Ids expected = {"projects", "server:0", "server:1", "play",   "field:1", "accounts", "settings",
                          "minimize", "close",    "link:0",   "link:1", "link:2",  "link:3",   "banner",
                          "dot:0",    "dot:1",    "news:0",   "news:1", "event",   "lowerbanner",
                          "project:online", "privacy"};
    EXPECT_EQ(paintedIds(), expected);
}

TEST_F(MainScreenTest, OptionalPartsRegisterOnlyWithTheirContent)
{
    // No banners, events, news or open project card: none of their regions.
    app.model.servers.clear();
    // "banner" and "lowerbanner" stay even without banners in the model; only the dots go away
    // with them.
    const Ids expected = {"projects", "play",   "field:1", "accounts", "settings", "minimize", "close",
                          "link:0",   "link:1", "link:2",  "link:3",   "banner",   "lowerbanner", "privacy"};
    EXPECT_EQ(paintedIds(), expected);
}

// Rows are 174 high and start 200 apart, so row k begins at 312 + 200k - scroll. With a scroll of
// 174, row 0 ends at 312 + 174 - 174 = 312, the list's top, and nothing of it is left to hit.
TEST_F(MainScreenTest, ListScrollsOnlyPastFiveServers)
{
    struct Case {
        std::size_t servers;
        float scroll;
        bool scrollbar;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {5, 0, false, {"server:0", "server:1", "server:2", "server:3", "server:4"}},
        {6, 30, true, {"server:0", "server:1", "server:2", "server:3", "server:4", "server:5"}},
        // Row 0 ends exactly at the list's top: drawn edge, no region.
        {8, 174, true, {"server:1", "server:2", "server:3", "server:4", "server:5", "server:6", "server:7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.servers);
        // One app serves all cases, so both the servers and the scroll are set anew before each
        // paint.
        serversOf(c.servers);
        app.serverScroll = c.scroll;
        const Ids ids = paintedIds();
        Ids rows;
        // rfind with position 0 matches only at the start of the id, which makes it a prefix test.
        // The copy keeps the drawing order, so the rows are compared in order too.
        std::copy_if(ids.begin(), ids.end(), std::back_inserter(rows),
                     [](const std::string& id) { return id.rfind("server:", 0) == 0; });
        EXPECT_EQ(rows, c.rows);
        // Looks at the frame that paintedIds() has just painted.
        EXPECT_EQ(region("scrollbar") != nullptr, c.scrollbar);
    }
}

TEST_F(MainScreenTest, PartlyScrolledRowIsHitOnlyInsideTheList)
{
    // Six servers are the shortest list that scrolls, as the five-server case above shows.
    serversOf(6);
    app.serverScroll = 30;
    app.paintFrame(false);
    const HitRegion* first = region("server:0");
    // The pointer leads into app.hitRegions, so it is read before the next paint, and a missing
    // region has to end the test before it is dereferenced.
    ASSERT_NE(first, nullptr);
    // Unclipped, row 0 would start at 312 - 30 = 282. The region is cut to the list's top, which
    // leaves 174 - 30 = 144 of its height.
    EXPECT_EQ(first->box.y, 312);
    EXPECT_EQ(first->box.height, 144);
    const HitRegion* last = region("server:5");
    ASSERT_NE(last, nullptr);
    // Row 5 starts at 312 + 5 * 200 - 30 = 1282 and keeps its full height of 174.
    EXPECT_EQ(last->box.y, 312 + 1000 - 30);
    EXPECT_EQ(last->box.height, 174);
}

TEST_F(MainScreenTest, NewsShowsFourItemsAndGivesLongTitlesTwoLines)
{
    const std::wstring longTitle =
        L"Большое обновление: новые районы, машины, работы и события для всех игроков проекта";
    // The fifth item is there to be left out. Only the first title is long enough to wrap.
    app.model.news = {news(longTitle), news(L"Коротко"), news(L"Ещё"), news(L"Четвёртая"), news(L"Пятая")};
    const Ids ids = paintedIds();
    EXPECT_EQ(std::count_if(ids.begin(), ids.end(), [](const std::string& id) { return id.rfind("news:", 0) == 0; }),
              4);
    // A title line takes 55 and the next item starts 127 after the title's height. The two-line
    // item 0 puts item 1 at 723 + 110 + 127 = 960, and the one-line item 1 puts item 2 at 960 + 55
    // + 127 = 1142.
    const float tops[] = {723, 723 + 110 + 127, 723 + 110 + 127 + 55 + 127};
    // The region is the title's height plus 75: 110 + 75 = 185 for two lines and 55 + 75 = 130 for
    // one. That leaves 52 between neighbouring regions.
    const float heights[] = {185, 130, 130};
    for (int k = 0; k < 3; ++k) {
        const HitRegion* item = region("news:" + std::to_string(k));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->box.y, tops[k]) << k;
        EXPECT_EQ(item->box.height, heights[k]) << k;
    }
}

TEST_F(MainScreenTest, SelectedRowIsFilledDifferently)
{
    // The same row, once selected and once not: the body colour between the
    // badge and the name differs, whatever lies under the translucent fill.
    const float x = 262;
    // Half the row height below the list's top, so the sample lies in the vertical middle of row
    // 0.
    const float y = 312 + 87;
    app.model.selectedServer = 0;
    const Rgb selected = at(paintedPixels(), x, y);
    // Selecting the other row leaves row 0 in place but plain, so both captures are sampled at the
    // same point.
    app.model.selectedServer = 1;
    const Rgb plain = at(paintedPixels(), x, y);
    EXPECT_FALSE(similar(selected, plain, 3)) << selected.r << "," << selected.g << "," << selected.b << " vs " << plain.r
                                           << "," << plain.g << "," << plain.b;
    // The selected fill must also lean more towards blue than the plain one. Rgb holds ints, so a
    // difference below zero compares correctly.
    EXPECT_GT(selected.b - selected.r, plain.b - plain.r);
}

TEST(ServerDisplayName, OldMainNameOnlyOnTheFirstServer)
{
    struct Case {
        int id;
        const wchar_t* name;
        bool mainRoster;
        const wchar_t* shown;
    };
    // "SELTIS" is shown for id 1 when the whole name is "vorn" in either case, or for a server
    // with mainRoster set, whatever its id and name. "VORN 2" shows that a mere prefix does not
    // count.
    const Case cases[] = {
        {1, L"vorn", false, L"SELTIS"},   {1, L"VORN", false, L"SELTIS"},  {2, L"VORN", false, L"VORN"},
        {1, L"VORN 2", false, L"VORN 2"}, {7, L"Север", true, L"SELTIS"}, {3, L"Север", false, L"Север"},
    };
    for (const Case& c : cases) {
        Server s = server(c.id, c.name);
        s.mainRoster = c.mainRoster;
        EXPECT_EQ(serverDisplayName(s), c.shown) << c.id;
    }
}

TEST(ServerRowTexts, CountsAndStatusFollowTheLiveQuery)
{
    struct Case {
        const char* name;
        bool queryServer;
        bool liveValid;
        bool liveStale;
        bool queried;
        int waiting;
        const wchar_t* players;
        const wchar_t* rest;
        const wchar_t* status;
    };
    // Without queryServer the counts and the hint are shown whatever the live flags say. With it,
    // liveValid decides whether there are numbers; if there are none, queried separates "нет
    // ответа" from "проверка". A stale value keeps its numbers and only the status changes.
    const Case cases[] = {
        {"no live query: hint and counts", false, false, false, true, 0, L"120", L" / 1000", L"x1"},
        {"queue after the limit", false, false, false, false, 5, L"120", L" / 1000 (+5)", L"x1"},
        {"queried without answer", true, false, false, true, 0, L"—", L" / —", L"нет ответа"},
        {"not yet queried", true, false, false, false, 0, L"—", L" / —", L"проверка"},
        {"fresh live value", true, true, false, true, 0, L"120", L" / 1000", L"x1"},
        {"stale live value tells its age", true, true, true, true, 0, L"120", L" / 1000", L"~7 с назад"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Server s = server(1, L"VORN", 120);
        s.liveValid = c.liveValid;
        s.liveStale = c.liveStale;
        s.queried = c.queried;
        s.waiting = c.waiting;
        s.hasStatus = true;
        // The age was 5 s at tick 10'000. Read at tick 12'500 it has grown by 2.5 s, and the 7.5 s
        // are shown as whole seconds: "~7 с назад".
        s.statusAgeSeconds = 5;
        s.statusTickMs = 10'000;
        const ServerCountTexts count = serverCountTexts(s, c.queryServer);
        EXPECT_EQ(count.players, c.players);
        EXPECT_EQ(count.rest, c.rest);
        EXPECT_EQ(serverStatusText(s, c.queryServer, 12'500), c.status);
    }
}

TEST(OnlineTotal, SumsPlayersUnlessAServerIsUnknown)
{
    LauncherModel model;
    // An empty list has no unknown server, so its total is "0" and not a dash, even with the live
    // query on.
    EXPECT_EQ(onlineTotalText(model, true), L"0");
    model.servers = {server(1, L"A", 120), server(2, L"B", 30)};
    EXPECT_EQ(onlineTotalText(model, false), L"150");
    model.servers[0].liveValid = true;
    // One server without a valid live value turns the whole total into a dash; the partial sum of
    // 120 is not shown.
    EXPECT_EQ(onlineTotalText(model, true), L"—");
    model.servers[1].liveValid = true;
    EXPECT_EQ(onlineTotalText(model, true), L"150");
}

TEST_F(MainScreenTest, PaintedScreenIsSavedForALook)
{
    app.model.servers = {server(1, L"VORN", 412), server(2, L"Север", 87), server(3, L"Юг", 0)};
    app.model.servers[1].waiting = 12;
    app.model.servers[2].hint = L"скоро";
    app.model.news = {news(L"Большое обновление: новые районы, машины и работы для всех"),
                      news(L"Праздничные скидки в магазине"), news(L"Турнир выходного дня"),
                      news(L"Техработы в четверг")};
    app.model.banners = {L"cached/apartments-auto-moto.png",
                         L"cached/9DF6B29ADAEA7282DD9123AA53C3C6DE00DB2E89-clean.png"};
    app.model.events = {LauncherEvent{"e1", L"Гонки по ночному городу — сегодня в 20:00", L"", L"#ff66cc"}};
    app.model.nickname = L"Ivan_Petrov";
    // With the live query off, the rows show their counts and hints instead of the dashes of
    // servers that have not answered.
    app.model.settings["queryServer"] = false;
    app.paintFrame(false);
    const std::filesystem::path png = testing::programFolder() / L"ui-main-screen.png";
    // Saves what the renderer painted last, so paintFrame has to come first.
    app.renderer->savePng(png);
    EXPECT_TRUE(std::filesystem::exists(png));

    app.messageTitle = L"Не удалось проверить файлы игры";
    app.messageText = L"Сервер обновлений не ответил. Проверьте подключение к интернету и попробуйте ещё раз.";
    // The title and text are set before this paint, which draws the dialog with the same model as
    // the first picture.
    app.dialog = 4;
    app.paintFrame(false);
    app.renderer->savePng(testing::programFolder() / L"ui-message-dialog.png");
}

}  // namespace
}  // namespace lc::painttest
