// The launcher's native main screen: header, server list, main action
// button, nickname, window buttons, section links, banners, news, the event,
// the lower banner and the project card. It reads state and registers its
// regions; what a click does is the action dispatcher's.
#include "launcher/ui/main_screen.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <string>

#include "core/text.h"
#include "launcher/app/app.h"
#include "launcher/app/poll_settings.h"
#include "launcher/config/server_query.h"
#include "launcher/ui/widgets.h"

namespace lc {
namespace {

constexpr float kListTop = 312;
constexpr float kListHeight = 1370;
constexpr float kListBottom = kListTop + kListHeight;
// Rows start 200 units apart and are 174 high, which leaves a gap of 26 between them.
constexpr float kRowPitch = 200;
constexpr float kRowHeight = 174;
constexpr float kScrollTrackHeight = 900;
constexpr float kStatusGap = 24;

constexpr DWRITE_TEXT_ALIGNMENT kLeading = DWRITE_TEXT_ALIGNMENT_LEADING;
const std::wstring kWhite = L"#FFFFFFFF";
const std::wstring kOutline = L"#26FFFFFF";
const std::wstring kHeaderInk = L"#FF363D41";
const std::wstring kCardFill = L"#FF091625";

bool queryServerOn(const LauncherModel& model)
{
    return flagSetting(model.settings, "queryServer");
}

// With live queries off, the numbers in the model count as known. With them on, a server has no
// value to show until liveValid is set.
bool noLiveValue(const Server& server, bool queryServer)
{
    return queryServer && !server.liveValid;
}

// The fade layer's mask is what clips the list on Windows; Wine draws layers
// unclipped, so an axis-aligned clip of the same box holds the rows in too.
class ListLayer {
public:
    // If pushClip throws, the object was never fully constructed and its destructor does not run,
    // so the layer already pushed has to be popped here before the exception goes on.
    ListLayer(Renderer& renderer, Box box) : renderer_(renderer)
    {
        renderer_.pushFadeLayer(box, 0.91f);
        try {
            renderer_.pushClip(box);
        } catch (...) {
            renderer_.popLayer();
            throw;
        }
    }
    // Popped in the reverse of the order pushed: the clip lies inside the layer.
    ~ListLayer()
    {
        renderer_.popClip();
        renderer_.popLayer();
    }
    // A copy would pop the same clip and layer a second time.
    ListLayer(const ListLayer&) = delete;
    ListLayer& operator=(const ListLayer&) = delete;

private:
    Renderer& renderer_;
};

void drawHeaderCard(Renderer& r, const std::wstring& total)
{
    r.fillBox({72, 72, 1001, 210}, L"#FFFFFFFF", 20);
    r.strokeBox({72, 72, 1001, 210}, L"#FFBDBDBD", 3, 20);
    r.drawImage(L"brand/t-dark.png", {127, 134, 80, 80}, 0, 1, false, false);
    r.drawText(L"TREVALON", {259, 121, 593, 67}, 50, kHeaderInk, true, kLeading, false, 0);
    // The label's box was laid out for a narrower family; with a wider one
    // the count moves right instead of covering the clipped label.
    const wchar_t* const label = L"Общий онлайн:";
    const float labelWidth = std::max(344.0f, r.measureTextWidth(label, 45, true));
    // At the minimum label width the count starts at 259 + 344 + 12 = 615 and has 200 units up to
    // its right edge, which stays at 815. A wider label takes its extra space from the count's
    // box.
    const float totalX = std::max(595.0f, 259 + labelWidth + 12);
    r.drawText(label, {259, 186, labelWidth, 60}, 45, L"#BF363D41", true, kLeading, false, 0);
    r.drawText(total, {totalX, 186, 815 - totalX, 65}, 45, kHeaderInk, true, kLeading, false, 0);
    r.fillBox({864, 90, 4, 174}, L"#FFBDBDBD", 2);
    r.drawIcon(L"arrowsicon", {942, 158, 56, 32}, true, 1);
}

struct RowLook {
    const wchar_t* body;
    const wchar_t* outline;
};

// Paints one row at y and registers no region; drawServerList does that, because only it knows how
// much of the row is visible. The hover test relies on both building the same "server:" id from
// the index.
void drawServerRow(App& app, const Server& server, std::size_t index, float y, bool queryServer, std::uint64_t now)
{
    Renderer& r = *app.renderer;
    // The index is compared as a signed value, so a negative selection matches no row.
    const bool selected = static_cast<std::int64_t>(index) == app.model.selectedServer;
    const bool hovered = app.hoveredId == "server:" + std::to_string(index);
    static constexpr RowLook looks[] = {
        {L"#2E3B82F6", L"#4D3B82F6"}, {L"#4D000000", L"#26FFFFFF"}, {L"#33000000", L"#17FFFFFF"}};
    // The table holds the selected, hovered and plain looks in that order. Selection is tested
    // first, so a selected row keeps its look under the pointer.
    const RowLook& look = looks[selected ? 0 : hovered ? 1 : 2];
    const Box body{72, y, 1000, kRowHeight};
    r.fillBox(body, look.body, 32);
    r.strokeBox(body, look.outline, 3, 32);
    r.drawServerBadge({113.5f, y + 30.5f, 127, 113}, server.color, selected, server.gradient);

    const std::wstring name = serverDisplayName(server);
    r.drawText(name, {282, y + 58, 520, 70}, 50, kWhite, true, kLeading, false, 0);

    // The count ends at x 937 whatever its length.
    const ServerCountTexts count = serverCountTexts(server, queryServer);
    // Each part is measured in the weight it is drawn in, bold for the players and regular for the
    // rest; otherwise the two would overlap or drift apart. With widths 60 and 140, the rest
    // starts at 797 and the players at 737.
    const float p = r.measureTextWidth(count.players, 45, true);
    const float rest = r.measureTextWidth(count.rest, 45, false);
    const float countLeft = 937 - rest - p;

    // The status follows the name; after a long name it gives way to the
    // count instead of running under it (the text is clipped to its box).
    if (const std::wstring status = serverStatusText(server, queryServer, now); !status.empty()) {
        // 314 is the name's left edge, 282, plus a gap of 32. A name 300 wide puts the status at
        // 614; with the count at 737 it gets 737 - 24 - 614 = 99 units. Had the count started at
        // 630, the width would be -8 and the status would be left out.
        const float statusLeft = r.measureTextWidth(name, 50, true) + 314;
        const float statusWidth = std::min(260.0f, countLeft - kStatusGap - statusLeft);
        if (statusWidth > 0)
            r.drawText(status, {statusLeft, y + 62, statusWidth, 60}, 36, L"#7FFFFFFF", false, kLeading, false, 0);
    }

    const std::wstring ink = selected ? L"#FFFFFFFF" : L"#B3FFFFFF";
    // Both boxes are a few units wider than the measured text, so the last character is not cut at
    // the box's edge.
    r.drawText(count.players, {countLeft, y + 58, p + 3, 65}, 45, ink, true, kLeading, false, 0);
    r.drawText(count.rest, {937 - rest, y + 58, rest + 6, 65}, 45, ink, false, kLeading, false, 0);
    r.drawIcon(L"onlineservericon", {967, y + 60, 45, 45}, false, 1);
}

void drawServerList(App& app, bool queryServer)
{
    Renderer& r = *app.renderer;
    // Read once, so that the ages of stale values in all rows are reckoned from the same moment.
    const std::uint64_t now = app.nowMs();
    const ListLayer layer(r, {72, kListTop, 1042, kListHeight});
    for (std::size_t i = 0; i < app.model.servers.size(); ++i) {
        const float y = kListTop + kRowPitch * static_cast<float>(i) - app.serverScroll;
        // Skips rows wholly outside the box. A row that just touches an edge still passes, which
        // is why the region below is tested for zero height.
        if (y + kRowHeight < kListTop || y > kListBottom) continue;
        const float top = std::max(kListTop, y);
        const float bottom = std::min(kListBottom, y + kRowHeight);
        // The region covers only the visible part, so the hidden part of a row cannot take clicks
        // above or below the list. A row at y 262 ends at 436 and registers 312 to 436, a height
        // of 124.
        if (bottom - top != 0) app.addHitRegion({72, top, 1000, bottom - top}, "server:" + std::to_string(i));
        drawServerRow(app, app.model.servers[i], i, y, queryServer, now);
    }
}

void drawScrollbar(App& app)
{
    // One pitch is added to the rows as room at the end. Five servers make 1200 and need no bar;
    // six make 1400, which exceeds the list's 1370 by 30, so the bar appears.
    const float content = static_cast<float>(app.model.servers.size()) * kRowPitch + kRowPitch;
    const float maxScroll = std::max(0.0f, content - kListHeight);
    if (maxScroll <= 0) return;
    Renderer& r = *app.renderer;
    r.fillBox({1098, kListTop, 13, kScrollTrackHeight}, L"#33EDEDED", 9);
    // The thumb's share of the track is the visible share of the content, but at least 120 so that
    // it can still be grabbed. Ten servers make 2200 units of content and a thumb of about 560.
    const float thumb = std::clamp(kListHeight / content * kScrollTrackHeight, 120.0f, kScrollTrackHeight);
    // The thumb travels the track less its own height, so it stays inside as long as serverScroll
    // lies between 0 and maxScroll. Halfway through the scroll range it has half of the free track
    // above it.
    r.fillBox({1098, kListTop + app.serverScroll / maxScroll * (kScrollTrackHeight - thumb), 13, thumb}, L"#F2EDEDED",
              9);
    // The region is 44 wide around a bar of 13, which makes it easier to hit, and starts at 1084,
    // clear of the rows that end at 1072.
    app.addHitRegion({1084, kListTop, 44, kScrollTrackHeight}, "scrollbar");
}

// The checks run from weakest to strongest, each overwriting the line before it: install state,
// running game, ready update, and last a session that is starting without a crash log. Changing
// their order changes which message wins.
std::wstring actionStatusLine(const App& app, int state)
{
    static const wchar_t* const byState[] = {L"Скачать файлы игры", L"Проверить файлы игры", L"Доступна новая сборка",
                                             L"Игра готова к запуску"};
    // A state outside 1 to 3 takes the first text, so the table is never indexed out of range.
    std::wstring line = state >= 1 && state <= 3 ? byState[state] : byState[0];
    if (app.gameRunning) line = state == 3 ? L"Перезапустить игру" : L"Проверка после выхода";
    if (app.updateReady) {
        line = app.gameRunning ? std::wstring(L"Обновление готово после выхода")
                               : L"Готова версия " + utf8ToWideLenient(app.updateReady->version);
    }
    if (app.session.crashLogText.empty() && app.session.state == kSessionStarting) line = L"Ожидаем окно игры";
    return line;
}

void drawActionButton(App& app)
{
    const Box box{78, 2037, 989, 288};
    // Registered with the unscaled box, so the click area stays put while the hover effect scales
    // the picture.
    app.addHitRegion(box, "play");
    Renderer& r = *app.renderer;
    const int state = app.installState();
    drawScaledAbout(r, box, app.hoverScale("play"), [&] {
        r.drawImage(L"images/buttons/playbutton.jpg", box, 25, 1, false, false);
        // The longer update caption is drawn smaller so that it fits the button.
        const float captionSize = app.updateReady && !app.gameRunning ? 62.0f : 90.0f;
        r.drawText(app.actionCaption(state), {392, 2079, 665, 125}, captionSize, kWhite, true, kLeading, false, 0);
        r.drawText(actionStatusLine(app, state), {392, 2217, 605, 66}, 45, L"#80EDEDED", true, kLeading, false, 0);
    });
}

void drawNicknamePanel(App& app)
{
    Renderer& r = *app.renderer;
    r.fillBox({1217, 72, 1014, 171}, L"#7F000000", 25);
    r.strokeBox({1217, 72, 1014, 171}, L"#99000000", 4, 25);
    r.drawIcon(L"anonymousicon", {1277, 143, 50, 36.7f}, false, 1);
    r.drawText(L"Имя игрока", {1378, 110, 680, 65}, 44, L"#7FFFFFFF", true, kLeading, false, 0);
    // The field is given model.nickname itself, whereas the login dialog works on its own copy,
    // loginNickname.
    app.textField({1378, 158, 667, 70}, app.model.nickname, 1, 50);
    r.fillBox({2061, 76, 4, 163}, L"#4C000000", 0);
    app.addHitRegion({2065, 76, 162, 163}, "accounts");
    // Two bars of 45 by 7, one lying and one standing, cross at (2145.5, 157.5) and form a plus in
    // the middle of the "accounts" region.
    r.fillBox({2123, 154, 45, 7}, L"#F2EDEDED", 3);
    r.fillBox({2142, 135, 7, 45}, L"#F2EDEDED", 3);
}

void drawWindowButtons(App& app)
{
    // The order is tied to the k tests below, which choose the drawing for each id; change both
    // together.
    static const char* const ids[] = {"settings", "minimize", "close"};
    Renderer& r = *app.renderer;
    for (int k = 0; k < 3; ++k) {
        // Buttons 80 wide at a step of 105 leave gaps of 25: they start at 3234, 3339 and 3444.
        const float x = 3234.0f + 105.0f * static_cast<float>(k);
        const Box box{x, 72, 80, 80};
        app.addHitRegion(box, ids[k]);
        drawScaledAbout(r, box, app.hoverScale(ids[k]), [&] {
            r.fillBox(box, L"#7F000000", 20);
            if (k == 0) r.drawIcon(L"settingsicon", {x + 21.5f, 94.5f, 37, 35}, false, 1);
            if (k == 1) r.fillBox({x + 25, 112, 30, 3}, L"#F2EDEDED", 0);
            if (k == 2) r.drawIcon(L"closeicon", {x + 27, 99, 26, 26}, false, 1);
        });
    }
}

void drawLinkBar(App& app)
{
    struct Link {
        float x;
        const wchar_t* label;
    };
    static constexpr Link links[] = {
        {1297, L"Н А Ш  С А Й Т"}, {1752, L"Ф О Р У М"}, {2107, L"М А Г А З И Н"}, {2538, L"П О М О Щ Ь"}};
    Renderer& r = *app.renderer;
    r.fillBox({1217, 300, 2312, 157}, L"#40000000", 28);
    r.strokeBox({1217, 300, 2312, 157}, kOutline, 3, 28);
    for (std::size_t j = 0; j < std::size(links); ++j) {
        // The id carries the label's position in the table, so reordering the table changes which
        // id a label sends when clicked.
        const std::string id = "link:" + std::to_string(j);
        const float w = r.measureTextWidth(links[j].label, 47, true) + 12;
        r.drawText(links[j].label, {links[j].x, 350, w, 80}, 47, app.hoveredId == id ? L"#FFFFFFFF" : L"#B3FFFFFF",
                   true, kLeading, false, 0);
        app.addHitRegion({links[j].x, 334, w, 85}, id);
    }
}

// Carousel positions run on without bound; the list may have shrunk.
std::size_t wrapped(std::int64_t index, std::size_t count)
{
    // The remainder keeps the sign of the index in C++, hence the added n: index -1 of 3 gives -1,
    // then 2, the last entry. The count must not be zero, so callers check for an empty list
    // first.
    const auto n = static_cast<std::int64_t>(count);
    return static_cast<std::size_t>(((index % n) + n) % n);
}

void drawBanner(App& app)
{
    const Box box{1217, 590, 1322, 1005};
    app.addHitRegion(box, "banner");
    Renderer& r = *app.renderer;
    const std::vector<std::wstring>& banners = app.model.banners;
    drawScaledAbout(r, box, app.hoverScale("banner"), [&] {
        r.fillBox(box, kCardFill, 50);
        // Without banners the card and its outline are still drawn, and the loop below adds no
        // dots.
        if (!banners.empty()) {
            const std::wstring& path = banners[wrapped(app.bannerIndex, banners.size())];
            r.drawImage(path, box, 50, 1, path != L"cached/apartments-auto-moto.png", false);
        }
        r.strokeBox(box, kOutline, 3, 50);
    });
    const auto n = static_cast<float>(banners.size());
    // Centres the dots under the banner, whose middle is 1217 + 1322 / 2 = 1878. Each dot is 60
    // wide with a gap of 25, so n of them take 85n - 25: three take 230 and start at 1763.
    const float x0 = 1878 - (85 * n - 25) / 2;
    for (std::size_t i = 0; i < banners.size(); ++i) {
        const float x = x0 + 85 * static_cast<float>(i);
        r.fillBox({x, 1628, 60, 14}, static_cast<int>(i) == app.bannerIndex ? L"#B3FFFFFF" : L"#59FFFFFF", 7);
        // The region reaches 12 units past the dot on both sides. At 84 wide with a step of 85,
        // neighbouring regions do not overlap.
        app.addHitRegion({x - 12, 1610, 84, 50}, "dot:" + std::to_string(i));
    }
}

void drawNews(App& app)
{
    Renderer& r = *app.renderer;
    r.drawText(L"НОВОСТИ ПРОЕКТА", {2619, 590, 910, 70}, 52, kWhite, true, kLeading, false, 0);
    float y = 723;
    const std::size_t shown = std::min<std::size_t>(app.model.news.size(), 4);
    for (std::size_t k = 0; k < shown; ++k) {
        const NewsItem& item = app.model.news[k];
        // A title wider than its 865 box is given the height of two lines, otherwise of one. The
        // time, the region and the next item all follow from h, so they move down together.
        const float h = r.measureTextWidth(item.title, 45, true) > 865 ? 110.0f : 55.0f;
        r.fillBox({2619, y + 11, 15, 88}, item.color, 7.5f);
        r.drawText(item.title, {2664, y, 865, 110}, 45, L"#CCFFFFFF", true, kLeading, true, 55);
        r.drawText(item.time, {2664, y + h + 15, 865, 55}, 35, L"#80FFFFFF", true, kLeading, false, 0);
        app.addHitRegion({2619, y, 910, h + 75}, "news:" + std::to_string(k));
        // The step is 52 more than the region's height, h + 75, which keeps items apart: a
        // one-line item moves the next by 182, a two-line item by 237.
        y += h + 127;
    }
}

void drawEvent(App& app)
{
    const std::vector<LauncherEvent>& events = app.model.events;
    // Must come before the remainder below, which would divide by zero on an empty list.
    if (events.empty()) return;
    // The remainder brings a position beyond the list back into it: index 5 of 3 events shows the
    // one at 2.
    const LauncherEvent& event = events[app.eventIndex % events.size()];
    Renderer& r = *app.renderer;
    const Box box{1217, 1800, 2312, 150};
    r.fillBox(box, L"#33000000", 28);
    r.fillBox({1237, 1820, 104, 104}, event.color, 20);
    r.drawImage(L"images/actions/loudlyaction.png", {1253, 1836, 72, 72}, 0, 1, false, false);
    r.drawText(event.title, {1372, 1842, 2100, 70}, 50, kWhite, true, kLeading, false, 0);
    app.addHitRegion(box, "event");
}

void drawLowerParts(App& app)
{
    Renderer& r = *app.renderer;
    const Box lower{1217, 2037, 2312, 278};
    r.drawImage(L"brand/illustrated-banner-clean.png", lower, 25, 1, true, false);
    app.addHitRegion(lower, "lowerbanner");
    {
        // Only the rounded corner of a larger outline shows: the grip.
        const ClipScope clip(r, {3520, 2320, 60, 60});
        r.strokeBox({3460, 2260, 120, 120}, L"#FFFFFFFF", 4, 30);
    }
    // The project card covers the top of the server list, so it is painted here, after the rows.
    // It registers its region only while it is open.
    if (!app.projectsOpen) return;
    const Box card{75, 309, 1000, 400};
    r.fillBox(card, kCardFill, 28);
    r.strokeBox(card, kOutline, 3, 28);
    r.drawImage(L"brand/app-icon.png", {120, 370, 100, 100}, 0, 1, false, false);
    r.drawText(L"TREVALON", {250, 360, 750, 85}, 50, kWhite, true, kLeading, false, 0);
    r.drawText(L"Онлайн-игра про Россию", {250, 450, 750, 70}, 40, L"#80FFFFFF", true, kLeading, false, 0);
    app.addHitRegion(card, "project:online");
}

}  // namespace

// The name comparison ignores case and applies to id 1 alone: "vorn" there is shown as SELTIS,
// while the same name under another id stays as it is. A server marked mainRoster gets the new
// name whatever its id.
std::wstring serverDisplayName(const Server& server)
{
    const bool oldMainName =
        server.id == 1 && CompareStringOrdinal(server.name.c_str(), static_cast<int>(server.name.size()), L"VORN", 4,
                                               TRUE) == CSTR_EQUAL;
    return server.mainRoster || oldMainName ? std::wstring(L"SELTIS") : server.name;
}

// Returned in two parts because the row draws them in different weights. Playing 250, maximum 1000
// and waiting 12 give "250" and " / 1000 (+12)"; the bracket is dropped when nobody waits.
ServerCountTexts serverCountTexts(const Server& server, bool queryServer)
{
    if (noLiveValue(server, queryServer)) return {L"—", L" / —"};
    std::wstring rest = L" / " + std::to_wstring(server.maxOnline);
    if (server.waiting > 0) rest += L" (+" + std::to_wstring(server.waiting) + L")";
    return {std::to_wstring(server.playing), rest};
}

std::wstring serverStatusText(const Server& server, bool queryServer, std::uint64_t nowMs)
{
    std::wstring status = server.hint;
    // The queried flag tells a server that was asked and gave no valid value from one still
    // waiting for its first query.
    if (noLiveValue(server, queryServer)) status = server.queried ? L"нет ответа" : L"проверка";
    // Needs liveValid, so it cannot clash with the case above. An age of 12500 ms is cut to 12
    // seconds; if no age is available, the server's hint stays.
    if (queryServer && server.liveValid && server.liveStale)
        if (const std::optional<std::uint64_t> age = statusAgeMs(server, nowMs))
            status = L"~" + std::to_wstring(*age / 1000) + L" с назад";
    return status;
}

// A single server without a live value turns the total into a dash, since a partial sum would look
// like a real but lower number. An empty list gives "0", and waiting players are not counted.
std::wstring onlineTotalText(const LauncherModel& model, bool queryServer)
{
    const bool unknown = std::any_of(model.servers.begin(), model.servers.end(),
                                     [&](const Server& server) { return noLiveValue(server, queryServer); });
    if (unknown) return L"—";
    const std::int64_t total =
        std::accumulate(model.servers.begin(), model.servers.end(), std::int64_t{0},
                        [](std::int64_t sum, const Server& server) { return sum + server.playing; });
    return std::to_wstring(total);
}

// Paints from back to front: the background has to come first because it fills the canvas, and
// drawLowerParts last because its project card lies over the server list.
void App::main()
{
    Renderer& r = *renderer;
    // Read once per frame, so the total in the header and the counts in the rows follow the same
    // setting.
    const bool queryServer = queryServerOn(model);
    r.drawImage(L"cached/D955711779B68AFBD39363263D95EC17D41756D2.jpg", {0, 0, canvasWidth, canvasHeight}, 50, 1,
                false, false);

    const Box header{72, 72, 1001, 210};
    addHitRegion(header, "projects");
    const std::wstring total = onlineTotalText(model, queryServer);
    drawScaledAbout(r, header, hoverScale("projects"), [&] { drawHeaderCard(r, total); });

    drawServerList(*this, queryServer);
    drawScrollbar(*this);
    drawActionButton(*this);
    drawNicknamePanel(*this);
    drawWindowButtons(*this);
    drawLinkBar(*this);
    drawBanner(*this);
    drawNews(*this);
    drawEvent(*this);
    drawLowerParts(*this);
}

}  // namespace lc
