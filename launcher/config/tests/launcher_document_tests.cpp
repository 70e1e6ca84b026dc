/*
 * Checks how an already parsed launcher document becomes model state, with no network involved.
 * Many tests take the same valid document and a model that already holds a roster, alter a few
 * things, apply the document, and compare fields or the exact error text. The document has servers
 * 3, 5 and 9 and the model 3, 5 and 11, so one run shows servers kept, added and dropped. The
 * source URL decides the rules: an official one brings in revision checks and the main-server
 * mark. The last tests cover the address rewrite for old revisions and the URL matching itself.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "builddata/launcher_api_hosts.h"
#include "builddata/mirror_host.h"
#include "builddata/main_server.h"
#include "core/text.h"
#include "launcher/config/launcher_api_sources.h"
#include "launcher/config/launcher_document.h"

namespace {

using nlohmann::json;

// Matches neither an official source nor a development URL, so documents applied with it skip the
// revision comparison and leave rosterRevision at 0.
const std::string kUnofficial = "https://content.example.invalid/launcher.json";

std::string official()
{
    // Asked for at each call, not stored, because the sources follow the host values in force at
    // that moment.
    return lc::launcherApiSources().front();
}

std::string mainAddress()
{
    return lc::wideToUtf8(lc::mainServerAddress.get());
}

json serverRow(int id, const std::string& host, int port)
{
    // The name is derived from the id, so "Сервер 3" can be told from the live model's "old". The
    // color mixes upper and lower case to show that it is taken over as written.
    return {{"id", id},         {"name", "Сервер " + std::to_string(id)},
            {"host", host},     {"port", port},
            {"maxOnline", 900}, {"color", "#AaBb09"}};
}

json validDocument()
{
    // Covers less plain forms that must still pass: a bracketed IPv6 host, an integer and a text
    // event id, a disabled event, empty URLs and an unknown link. There is no server 1, runtime
    // block or hint, so tests needing those add them. The return is by value, so a case can change
    // its copy freely.
    return {
        {"schemaVersion", 1},
        {"revision", 80},
        {"servers",
         {serverRow(3, "three.trevalon.test", 7777), serverRow(5, "five.trevalon.test", 7777),
          serverRow(9, "[2001:db8::9]", 7009)}},
        {"news", {{{"title", "Обновление"}, {"time", ""}, {"color", "#ffffff"}, {"url", ""}}}},
        {"events",
         {{{"id", 7},
           {"title", "Ивент"},
           {"url", "https://www.trevalon.invalid/e?x=1#top"},
           {"color", "#123456"},
           {"enabled", true}},
          {{"id", "spring"}, {"title", "Скрытый"}, {"url", ""}, {"color", "#123456"}, {"enabled", false}}}},
        {"links",
         {{"website", "https://www.trevalon.invalid/"},
          {"forum", ""},
          {"store", "http://store.trevalon.invalid"},
          {"help", ""},
          {"registration", ""},
          {"extra", "dropped"}}},
    };
}

lc::Server liveServer(int id, const wchar_t* host, int port)
{
    // Live values differ from the document's, such as maxOnline 321 here against 900 there, so a
    // carried-over field can be told from a replaced one.
    lc::Server s;
    s.id = id;
    s.name = L"old";
    s.host = host;
    s.port = port;
    s.playing = 42;
    s.maxOnline = 321;
    s.waiting = 3;
    s.queried = true;
    s.liveValid = true;
    s.statusTickMs = 77;
    s.hasStatus = true;
    s.statusAgeSeconds = 4;
    s.pingMs = 55;
    s.pingEstimated = true;
    s.pingTickMs = 66;
    return s;
}

// A model that already holds a roster: servers 3, 5 and 11, server 5 chosen.
lc::LauncherModel liveModel()
{
    lc::LauncherModel model;
    // unknownKey is a setting the document knows nothing of and must survive applying it.
    model.settings = {{"launcherApiUrl", kUnofficial}, {"gamePath", "C:\\Games"}, {"unknownKey", 5}};
    model.servers = {liveServer(3, L"three.trevalon.test", 7777), liveServer(5, L"five.trevalon.test", 7777),
                     liveServer(11, L"eleven.trevalon.test", 7777)};
    // Runs parallel to servers by index. The current nickname differs from Five_Nick, the stored
    // one of the selected server, so a test can see which of them is kept.
    model.nicknames = {L"Three_Nick", L"Five_Nick", L"Eleven_Nick"};
    model.selectedServer = 1;
    model.nickname = L"Current_Nick";
    model.gamePath = L"C:\\Games";
    model.arguments = L"{host}:{port} -n {nickname}";
    model.banners = {L"old.png"};
    model.news = {lc::NewsItem{L"old", L"", L"#000000", L"", L""}};
    return model;
}

// Every field of the model, so that "unchanged" means exactly that.
std::string describe(const lc::LauncherModel& m)
{
    std::string out;
    // The mark after every piece keeps neighbours apart: without it "ab" then "c" would read the
    // same as "a" then "bc".
    const auto add = [&out](const std::string& piece) {
        out += piece;
        out += '|';
    };
    const auto wide = [](const std::wstring& text) { return lc::wideToUtf8(text); };
    add(m.settings.dump());
    add(std::to_string(m.rosterRevision));
    add(std::to_string(m.selectedServer));
    for (const std::wstring* field : {&m.nickname, &m.gamePath, &m.executable, &m.arguments}) add(wide(*field));
    for (const lc::Server& s : m.servers) {
        for (int32_t number : {s.id, s.port, s.playing, s.maxOnline, s.waiting, s.pingMs}) add(std::to_string(number));
        for (const std::wstring* field : {&s.name, &s.host, &s.color, &s.gradient, &s.hint}) add(wide(*field));
        for (bool flag : {s.mainRoster, s.queried, s.liveValid, s.liveStale, s.hasStatus, s.pingEstimated})
            add(flag ? "1" : "0");
    }
    for (const auto& n : m.nicknames) add(wide(n));
    for (const auto& n : m.news)
        for (const std::wstring* field : {&n.title, &n.time, &n.color, &n.url, &n.body}) add(wide(*field));
    for (const auto& e : m.events) {
        add(e.id);
        for (const std::wstring* field : {&e.title, &e.url, &e.color}) add(wide(*field));
    }
    for (const auto& b : m.banners) add(wide(b));
    return out;
}

std::string messageOf(const std::function<void()>& action)
{
    // An empty result means that the action returned normally, which the tables read as accepted.
    // The JSON library's exceptions derive from std::exception too, so their texts come back the
    // same way.
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

std::string text(std::size_t count, const std::string& unit)
{
    // count is in units, not bytes: text(160, "Ж") is 160 letters but 320 bytes.
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += unit;
    return out;
}

struct DocumentCase {
    // Becomes part of the test's name, so it has to be unique and made of letters, digits and
    // underscores.
    const char* name;
    std::function<void(json&)> change;
    // Compared as a whole, including texts the JSON library writes itself, such as the one for a
    // missing key; a library release with other wording would make those cases fail.
    std::string expected;  // "" = accepted
};

// Refusals and limits of single members; each case changes the valid
// document in one place.
const std::vector<DocumentCase>& documentCases()
{
    // Cases on either side of a limit show where it lies: 160 and 161 characters for a name, 253
    // and 254 for a host. Two length checks differ by message: 161 "Ж" is 322 bytes and "too
    // long", while 161 "😀" is 644 bytes, beyond 4 × 160 = 640, and "Invalid". The long URL is 18
    // fixed characters plus 2031, which makes 2049. An integer must be stored as one, so 1.0 is
    // refused for schemaVersion. Event ids 7 and "7" count as the same id.
    static const std::vector<DocumentCase> cases = {
        {"valid", [](json&) {}, ""},
        {"not_an_object", [](json& d) { d = json::array({1}); }, "Unsupported launcher API schema"},
        {"schema_2", [](json& d) { d["schemaVersion"] = 2; }, "Launcher integer outside range: schemaVersion"},
        {"schema_text", [](json& d) { d["schemaVersion"] = "1"; }, "Invalid launcher integer: schemaVersion"},
        {"schema_fraction", [](json& d) { d["schemaVersion"] = 1.0; }, "Invalid launcher integer: schemaVersion"},
        {"schema_missing", [](json& d) { d.erase("schemaVersion"); },
         "[json.exception.out_of_range.403] key 'schemaVersion' not found"},
        {"servers_missing", [](json& d) { d.erase("servers"); },
         "[json.exception.out_of_range.403] key 'servers' not found"},
        {"servers_object", [](json& d) { d["servers"] = json::object(); }, "Invalid launcher array: servers"},
        {"servers_empty", [](json& d) { d["servers"] = json::array(); }, "Launcher needs at least one enabled server"},
        {"servers_32",
         [](json& d) {
             // Ids run from 101 to 132, distinct and in range, so the count of 32 is what this
             // case tries.
             d["servers"] = json::array();
             for (int id = 1; id <= 32; ++id) d["servers"].push_back(serverRow(id + 100, "h", 1));
         },
         ""},
        {"servers_33",
         [](json& d) {
             // One row over the limit gets the same message as a value that is no array at all, as
             // in servers_object.
             d["servers"] = json::array();
             for (int id = 1; id <= 33; ++id) d["servers"].push_back(serverRow(id + 100, "h", 1));
         },
         "Invalid launcher array: servers"},
        {"server_row_text", [](json& d) { d["servers"][0] = "row"; },
         "[json.exception.type_error.304] cannot use at() with string"},
        {"server_id_0", [](json& d) { d["servers"][0]["id"] = 0; }, "Launcher integer outside range: id"},
        {"server_id_max", [](json& d) { d["servers"][0]["id"] = 1000000; }, ""},
        {"server_id_huge_unsigned", [](json& d) { d["servers"][0]["id"] = 18446744073709551615ull; },
         "Launcher integer outside range: id"},
        {"server_id_fraction", [](json& d) { d["servers"][0]["id"] = 3.5; }, "Invalid launcher integer: id"},
        {"server_id_repeated", [](json& d) { d["servers"][2]["id"] = 3; }, "Duplicate launcher server ID"},
        {"server_name_empty", [](json& d) { d["servers"][0]["name"] = ""; }, "Invalid launcher text: name"},
        {"server_name_number", [](json& d) { d["servers"][0]["name"] = 5; },
         "[json.exception.type_error.302] type must be string, but is number"},
        {"server_name_160_cyrillic", [](json& d) { d["servers"][0]["name"] = text(160, "Ж"); }, ""},
        {"server_name_161_cyrillic", [](json& d) { d["servers"][0]["name"] = text(161, "Ж"); },
         "Launcher text too long: name"},
        {"server_name_bytes_beyond_four_per_unit", [](json& d) { d["servers"][0]["name"] = text(161, "😀"); },
         "Invalid launcher text: name"},
        {"server_name_invalid_utf8", [](json& d) { d["servers"][0]["name"] = "\xC3\x28"; }, "Invalid UTF-8"},
        {"server_name_del", [](json& d) { d["servers"][0]["name"] = "a\x7F"; }, "Invalid launcher text: name"},
        {"server_host_blank", [](json& d) { d["servers"][0]["host"] = "a b"; }, "Invalid launcher server host"},
        {"server_host_slash", [](json& d) { d["servers"][0]["host"] = "a/b"; }, "Invalid launcher server host"},
        {"server_host_empty", [](json& d) { d["servers"][0]["host"] = ""; }, "Invalid launcher text: host"},
        {"server_host_253", [](json& d) { d["servers"][0]["host"] = text(253, "a"); }, ""},
        {"server_host_254", [](json& d) { d["servers"][0]["host"] = text(254, "a"); }, "Launcher text too long: host"},
        {"server_port_0", [](json& d) { d["servers"][0]["port"] = 0; }, "Launcher integer outside range: port"},
        {"server_port_65536", [](json& d) { d["servers"][0]["port"] = 65536; }, "Launcher integer outside range: port"},
        {"server_max_online_100001", [](json& d) { d["servers"][0]["maxOnline"] = 100001; },
         "Launcher integer outside range: maxOnline"},
        {"server_hint_500", [](json& d) { d["servers"][0]["hint"] = text(500, "ы"); }, ""},
        {"server_hint_501", [](json& d) { d["servers"][0]["hint"] = text(501, "ы"); }, "Launcher text too long: hint"},
        {"color_eight", [](json& d) { d["servers"][0]["color"] = "#ffffffff"; }, "Invalid launcher color"},
        {"color_no_hash", [](json& d) { d["servers"][0]["color"] = "ffffff0"; }, "Invalid launcher color"},
        {"color_g", [](json& d) { d["servers"][0]["color"] = "#fffffg"; }, "Invalid launcher color"},
        {"color_missing", [](json& d) { d["servers"][0].erase("color"); },
         "[json.exception.out_of_range.403] key 'color' not found"},
        {"news_without_time", [](json& d) { d["news"][0].erase("time"); },
         "[json.exception.out_of_range.403] key 'time' not found"},
        {"news_title_500", [](json& d) { d["news"][0]["title"] = text(500, "Ж"); }, ""},
        {"news_title_501", [](json& d) { d["news"][0]["title"] = text(501, "Ж"); }, "Launcher text too long: title"},
        {"news_title_tab", [](json& d) { d["news"][0]["title"] = "a\tb"; }, "Invalid launcher text: title"},
        {"news_body_561", [](json& d) { d["news"][0]["body"] = text(561, "a"); }, "Launcher text too long: body"},
        {"news_51",
         [](json& d) {
             // Fifty copies join the one row already there, which makes 51.
             for (int i = 0; i < 50; ++i) d["news"].push_back(d["news"][0]);
         },
         "Invalid launcher array: news"},
        {"url_query_fragment_at_in_path", [](json& d) { d["news"][0]["url"] = "http://a.invalid/p@q?x=1#f"; }, ""},
        {"url_bare_scheme", [](json& d) { d["news"][0]["url"] = "https://"; }, "Invalid launcher URL"},
        {"url_empty_authority", [](json& d) { d["news"][0]["url"] = "https:///path"; }, "Invalid launcher URL"},
        {"url_ftp", [](json& d) { d["news"][0]["url"] = "ftp://a.invalid/"; }, "Invalid launcher URL"},
        {"url_credentials", [](json& d) { d["news"][0]["url"] = "https://user@a.invalid/"; }, "Invalid launcher URL"},
        {"url_blank", [](json& d) { d["news"][0]["url"] = "https://a.invalid/a b"; }, "Invalid launcher URL"},
        {"url_backslash", [](json& d) { d["news"][0]["url"] = "https://a.invalid\\b"; }, "Invalid launcher URL"},
        {"url_newline", [](json& d) { d["news"][0]["url"] = "https://a.invalid/\n"; }, "Invalid launcher text: url"},
        {"url_2049", [](json& d) { d["news"][0]["url"] = "https://a.invalid/" + text(2031, "a"); },
         "Launcher text too long: url"},
        {"event_ids_integer_and_text_collide", [](json& d) { d["events"][1]["id"] = "7"; },
         "Duplicate launcher event ID"},
        {"disabled_event_repeated_id", [](json& d) { d["events"].push_back(d["events"][1]); },
         "Duplicate launcher event ID"},
        {"disabled_event_checked", [](json& d) { d["events"][1]["color"] = "red"; }, "Invalid launcher color"},
        {"event_enabled_number", [](json& d) { d["events"][0]["enabled"] = 1; },
         "[json.exception.type_error.302] type must be boolean, but is number"},
        {"event_id_0", [](json& d) { d["events"][0]["id"] = 0; }, "Launcher integer outside range: id"},
        {"event_id_empty_text", [](json& d) { d["events"][0]["id"] = ""; }, "Invalid launcher text: id"},
        {"event_title_301", [](json& d) { d["events"][0]["title"] = text(301, "a"); }, "Launcher text too long: title"},
        {"events_33",
         [](json& d) {
             // Starts from an empty array and uses ids 1 to 33, so the refusal comes from the size
             // and not from a repeated id.
             d["events"] = json::array();
             for (int i = 1; i <= 33; ++i)
                 d["events"].push_back(
                     {{"id", i}, {"title", "t"}, {"url", ""}, {"color", "#000000"}, {"enabled", true}});
         },
         "Invalid launcher array: events"},
        {"links_array", [](json& d) { d["links"] = json::array(); }, "Invalid launcher links"},
        {"links_missing", [](json& d) { d.erase("links"); }, "[json.exception.out_of_range.403] key 'links' not found"},
        {"link_help_missing", [](json& d) { d["links"].erase("help"); },
         "[json.exception.out_of_range.403] key 'help' not found"},
        {"link_malformed", [](json& d) { d["links"]["store"] = "javascript:alert(1)"; }, "Invalid launcher URL"},
        {"runtime_late_failure", [](json& d) { d["runtime"] = json::array(); }, "Unsupported launcher runtime"},
    };
    return cases;
}

// Keeps the case's name, not its bytes, in the test listing.
void PrintTo(const DocumentCase& c, std::ostream* out)
{
    *out << c.name;
}

class LauncherDocumentCases : public testing::TestWithParam<DocumentCase> {};

// The rule behind the table is all or nothing: a refused document must leave the model as it was,
// even when the rest of it is valid, as in runtime_late_failure. The applying code therefore has
// to check everything, or build its result apart, before it writes to the model.
TEST_P(LauncherDocumentCases, AcceptedOrRefusedWithItsMessageLeavingTheModelUntouched)
{
    json document = validDocument();
    GetParam().change(document);
    const lc::LauncherModel live = liveModel();
    lc::LauncherModel model = live;
    const std::string message = messageOf([&] { lc::applyLauncherDocument(model, document, kUnofficial); });
    EXPECT_EQ(message, GetParam().expected);
    if (!GetParam().expected.empty()) {
        EXPECT_EQ(describe(model), describe(live));
    }
}

// Without the name generator the tests would just be numbered, and a failure would not tell its
// case at a glance.
INSTANTIATE_TEST_SUITE_P(Table, LauncherDocumentCases, testing::ValuesIn(documentCases()),
                         [](const testing::TestParamInfo<DocumentCase>& info) { return std::string(info.param.name); });

TEST(LauncherDocument, AppliedDocumentReplacesRosterNewsEventsLinksAndBannersKeepingOtherSettings)
{
    lc::LauncherModel model = liveModel();
    lc::applyLauncherDocument(model, validDocument(), kUnofficial);

    EXPECT_EQ(model.rosterRevision, 0);  // not an official source
    ASSERT_EQ(model.servers.size(), 3u);
    EXPECT_EQ(model.servers[2].host, L"[2001:db8::9]");
    EXPECT_EQ(model.servers[0].color, L"#AaBb09");
    EXPECT_FALSE(model.servers[0].mainRoster);
    EXPECT_EQ(model.selectedServer, 1);  // server 5 stays selected
    EXPECT_EQ(model.settings["selectedServerId"], 5);
    EXPECT_EQ(model.nickname, L"Current_Nick");
    // Server 3 keeps its own nickname. Server 5 is the selected one, so its Five_Nick gives way to
    // the current nickname. Server 9 is new and has none of its own, so it gets the current one
    // too. Eleven_Nick goes with its server.
    EXPECT_EQ(model.nicknames, (std::vector<std::wstring>{L"Three_Nick", L"Current_Nick", L"Current_Nick"}));
    ASSERT_EQ(model.news.size(), 1u);
    EXPECT_EQ(model.news[0].title, L"Обновление");
    ASSERT_EQ(model.events.size(), 1u);  // the disabled one is not kept
    // The integer id 7 is kept as text, which is why 7 and "7" collide.
    EXPECT_EQ(model.events[0].id, "7");
    // The five known links are copied by name; "extra" does not reach the settings.
    EXPECT_EQ(model.settings["links"], (json{{"website", "https://www.trevalon.invalid/"},
                                             {"forum", ""},
                                             {"store", "http://store.trevalon.invalid"},
                                             {"help", ""},
                                             {"registration", ""}}));
    // The document names no banners, yet old.png is gone: the list comes from the applying code,
    // not from the JSON.
    EXPECT_EQ(model.banners.size(), 3u);
    EXPECT_EQ(model.banners[0], L"cached/apartments-auto-moto.png");
    EXPECT_EQ(model.settings["unknownKey"], 5);
    EXPECT_EQ(model.settings["gamePath"], "C:\\Games");
    EXPECT_EQ(model.gamePath, L"C:\\Games");
    EXPECT_FALSE(model.settings.contains("serverDefaults"));  // no runtime block
}

TEST(LauncherDocument, LiveStatusCarriesOverOnlyForAnUnchangedAddress)
{
    json document = validDocument();
    // The host stays the same and just the port changes, which is enough to count as another
    // address.
    document["servers"][1]["port"] = 7778;  // server 5 moved
    lc::LauncherModel model = liveModel();
    lc::applyLauncherDocument(model, document, kUnofficial);

    const lc::Server& kept = model.servers[0];
    EXPECT_EQ(kept.playing, 42);
    EXPECT_EQ(kept.maxOnline, 321);  // the live limit while the old status was valid
    EXPECT_TRUE(kept.queried && kept.liveValid && kept.hasStatus && kept.pingEstimated);
    EXPECT_EQ(kept.pingMs, 55);
    EXPECT_EQ(kept.statusTickMs, 77u);
    EXPECT_EQ(kept.name, L"Сервер 3");  // static fields always from the document

    const lc::Server& moved = model.servers[1];
    // Back at the defaults, with the document's 900 as the limit and a ping of -1: numbers read
    // from the old address must not be shown for the new one.
    EXPECT_EQ(moved.playing, 0);
    EXPECT_EQ(moved.maxOnline, 900);
    EXPECT_FALSE(moved.queried || moved.liveValid || moved.hasStatus || moved.pingEstimated);
    EXPECT_EQ(moved.pingMs, -1);
}

TEST(LauncherDocument, SelectionFollowsTheServerIdOrFallsBackToTheFirst)
{
    struct Case {
        // Index into the live roster of 3, 5 and 11, so -1 and 7 are out of range.
        int32_t selectedIndex;
        json selectedId;  // settings "selectedServerId"; null = absent
        std::vector<int> documentIds;
        int32_t expectedIndex;
        int expectedId;
    };
    // The selection is carried by id, not by position. Index 1 means server 5: it is found at
    // index 1 in {3, 5, 9}, and in {3, 9} the choice falls back to index 0, server 3. With index
    // -1 the stored id 9 is looked up and found at index 2.
    const std::vector<Case> cases = {
        {1, nullptr, {3, 5, 9}, 1, 5}, {1, nullptr, {3, 9}, 0, 3},  // server 5 gone
        {-1, 9, {3, 5, 9}, 2, 9},                                   // no valid index: the stored id
        {7, "9", {3, 5, 9}, 0, 3},                                  // a stored id of another type names none
        {-1, nullptr, {9, 5}, 0, 9},
    };
    for (const Case& c : cases) {
        json document = validDocument();
        document["servers"] = json::array();
        for (int id : c.documentIds) document["servers"].push_back(serverRow(id, "h.test", 1));
        lc::LauncherModel model = liveModel();
        model.selectedServer = c.selectedIndex;
        // null leaves the key out altogether, which is not the same as storing a JSON null.
        if (!c.selectedId.is_null()) model.settings["selectedServerId"] = c.selectedId;
        lc::applyLauncherDocument(model, document, kUnofficial);
        EXPECT_EQ(model.selectedServer, c.expectedIndex) << c.selectedId.dump();
        // The stored id is written back to match the choice; after a fallback it is 3, not the
        // lost 5.
        EXPECT_EQ(model.settings["selectedServerId"], c.expectedId);
        EXPECT_EQ(model.nickname, model.nicknames[c.expectedIndex]);
    }
}

TEST(LauncherDocument, SourceDecidesOfficialRevisionAndMainRoster)
{
    json document = validDocument();
    // The first row takes id 1, because the main mark needs both an official source and that id.
    // The second row shows that the source alone is not enough.
    document["servers"][0]["id"] = 1;

    lc::LauncherModel fromOfficial = liveModel();
    lc::applyLauncherDocument(fromOfficial, document, official());
    EXPECT_EQ(fromOfficial.rosterRevision, 80);
    EXPECT_TRUE(fromOfficial.servers[0].mainRoster);
    EXPECT_FALSE(fromOfficial.servers[1].mainRoster);

    // Without a given source the settings' launcherApiUrl decides.
    lc::LauncherModel bySettings = liveModel();
    bySettings.settings["launcherApiUrl"] = official();
    lc::applyLauncherDocument(bySettings, document);
    EXPECT_EQ(bySettings.rosterRevision, 80);

    lc::LauncherModel byUnofficialSettings = liveModel();
    // 81 is above the document's 80 and would be refused from an official source; here it is
    // simply reset to 0.
    byUnofficialSettings.rosterRevision = 81;
    lc::applyLauncherDocument(byUnofficialSettings, document);
    EXPECT_EQ(byUnofficialSettings.rosterRevision, 0);
    EXPECT_FALSE(byUnofficialSettings.servers[0].mainRoster);

    lc::LauncherModel numberSetting = liveModel();
    // A setting that is not text counts as unofficial and raises no error.
    numberSetting.settings["launcherApiUrl"] = 5;
    lc::applyLauncherDocument(numberSetting, document);
    EXPECT_EQ(numberSetting.rosterRevision, 0);
}

TEST(LauncherDocument, OfficialRosterRevisionRules)
{
    struct Case {
        const char* name;
        int64_t liveRevision;
        json revision;            // null = absent
        const wchar_t* mainHost;  // of server 1 in the document
        std::string expected;
    };
    // A lower revision is refused, an equal one must keep the main server's address, and a higher
    // one may move it: 80 over 80 with moved.test is a conflict, 81 over 80 is accepted. An absent
    // revision counts as 0, which is fine against a held 0 but stale against 5. A negative,
    // fractional or text value is an error of its own.
    const std::vector<Case> cases = {
        {"stale", 11, 10, L"main.test", "Previous VORN roster revision"},
        {"same_revision_same_address", 80, 80, L"main.test", ""},
        {"same_revision_moved_main", 80, 80, L"moved.test", "Conflicting VORN address for the same roster revision"},
        {"newer_revision_moved_main", 80, 81, L"moved.test", ""},
        {"absent_revision_is_0", 0, nullptr, L"main.test", ""},
        {"absent_revision_after_newer", 5, nullptr, L"main.test", "Previous VORN roster revision"},
        {"negative", 0, -1, L"main.test", "Invalid VORN roster revision"},
        {"fraction", 0, 80.5, L"main.test", "Invalid VORN roster revision"},
        {"text", 0, "80", L"main.test", "Invalid VORN roster revision"},
    };
    for (const Case& c : cases) {
        lc::LauncherModel live = liveModel();
        live.rosterRevision = c.liveRevision;
        // The model holds server 1 as an official roster would have left it. The port is 20000 on
        // both sides, so a conflict can come from the host alone.
        live.servers[0] = liveServer(1, L"main.test", 20000);
        live.servers[0].mainRoster = true;
        json document = validDocument();
        document["servers"][0] = serverRow(1, lc::wideToUtf8(c.mainHost), 20000);
        if (c.revision.is_null())
            document.erase("revision");
        else
            document["revision"] = c.revision;
        lc::LauncherModel model = live;
        EXPECT_EQ(messageOf([&] { lc::applyLauncherDocument(model, document, official()); }), c.expected) << c.name;
        if (!c.expected.empty()) {
            EXPECT_EQ(describe(model), describe(live)) << c.name;
        }
    }
}

TEST(LauncherDocument, RosterRevisionOf)
{
    // A value that is no object, or an object without the key, reads as 0 rather than failing.
    EXPECT_EQ(lc::rosterRevisionOf(json::array()), 0);
    EXPECT_EQ(lc::rosterRevisionOf(json::object()), 0);
    EXPECT_EQ(lc::rosterRevisionOf(json{{"revision", 0}}), 0);
    // The largest int64 passes although it is stored unsigned. One more no longer fits and is
    // refused below instead of wrapping to a negative number.
    EXPECT_EQ(lc::rosterRevisionOf(json{{"revision", 9223372036854775807ull}}), 9223372036854775807ll);
    // null under the key is an error, unlike a missing key.
    for (const json& bad : {json(9223372036854775808ull), json(-1), json(1.5), json("3"), json(nullptr)})
        EXPECT_EQ(messageOf([&] {
                      lc::rosterRevisionOf(json{{"revision", bad}});
                  }),
                  "Invalid VORN roster revision")
            << bad.dump();
}

TEST(LauncherDocument, MainServerPinByRevision)
{
    struct Case {
        int revision;
        std::string host;
        int port;
        std::string expectedHost;
        int expectedPort;
        int expectedMaxOnline;
    };
    const std::string main = mainAddress();
    // At 78 and 79 the main server is forced to the built-in host and port 20000; at 80 the row is
    // left alone. At 79 a row that already names the built-in host keeps its maxOnline of 900,
    // although its port 7777 is still corrected, while another host gets 1000. At 78 the limit
    // becomes 1000 even with the right host.
    const std::vector<Case> cases = {
        {78, "any.test", 7777, main, 20000, 1000},     {78, main, 7777, main, 20000, 1000},
        {79, "any.test", 7777, main, 20000, 1000},     {79, main, 7777, main, 20000, 900},
        {80, "any.test", 7777, "any.test", 7777, 900},
    };
    for (const Case& c : cases) {
        json document = validDocument();
        document["revision"] = c.revision;
        // The main server sits in the second row, so it has to be found by id and not by position.
        document["servers"][1] = serverRow(1, c.host, c.port);
        const json otherRow = document["servers"][0];
        lc::pinMainServer(document);
        EXPECT_EQ(document["servers"][1]["host"], c.expectedHost) << c.revision << " " << c.host;
        EXPECT_EQ(document["servers"][1]["port"], c.expectedPort) << c.revision << " " << c.host;
        EXPECT_EQ(document["servers"][1]["maxOnline"], c.expectedMaxOnline) << c.revision << " " << c.host;
        EXPECT_EQ(document["servers"][0], otherRow);
    }
    // This document has revision 80, so its address would not be rewritten; the port is checked
    // even so.
    json badPort = validDocument();
    badPort["servers"][0] = serverRow(1, "x", 0);
    EXPECT_EQ(messageOf([&] { lc::pinMainServer(badPort); }), "Launcher integer outside range: port");
    // The bad id is in the last row and there is no server 1, so the search goes through the rows
    // before it and fails at the invalid id.
    json badId = validDocument();
    badId["servers"][2]["id"] = 0;
    EXPECT_EQ(messageOf([&] { lc::pinMainServer(badId); }), "Launcher integer outside range: id");
}

TEST(LauncherDocument, FindServerByIdGivesTheFirstMatch)
{
    // 6 occurs twice, and the result must be the earlier one. It points into the vector passed in,
    // so it becomes invalid when that vector reallocates or is destroyed.
    std::vector<lc::Server> servers(3);
    servers[0].id = 4;
    servers[1].id = 6;
    servers[2].id = 6;
    EXPECT_EQ(lc::findServerById(servers, 6), &servers[1]);
    EXPECT_EQ(lc::findServerById(servers, 5), nullptr);
}

TEST(LauncherApiSources, OfficialAndPrimaryTestsOnTheExactBytes)
{
    const std::vector<std::string> sources = lc::launcherApiSources();
    ASSERT_EQ(sources.size(), 2u);
    const std::string primary = sources[0];
    EXPECT_TRUE(primary.starts_with("https://") && primary.ends_with("/tv/r4.json"));
    EXPECT_TRUE(sources[1].starts_with("https://") && sources[1].ends_with("/downloads/launcher-api.json"));
    // Index 5 is the last of the six development hosts, so a match shows that the list is searched
    // to its end.
    const std::string development =
        "https://" + lc::launcherApiHosts.get().development[5] + "/development/trevalon/api/launcher";

    struct Case {
        std::string url;
        bool primary;
        bool official;
    };
    const std::vector<Case> cases = {
        {primary, true, true},
        {primary + "?r=1", true, true},
        {primary + "?r=" + std::string(32, '9'), true, true},
        {primary + "?r=" + std::string(33, '9'), false, false},
        {primary + "?r=", false, false},
        {primary + "?r=12a", false, false},
        {primary + "?x=1", false, false},
        {primary + "/", false, false},
        {"HTTPS://" + primary.substr(8), false, false},
        {"http://" + primary.substr(8), false, false},
        {sources[1], false, true},
        {sources[1] + "?r=1", false, false},
        {development, false, true},
        {development + "/", false, false},
        {"https://other.invalid/tv/r4.json", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lc::isPrimaryLauncherApiUrl(c.url), c.primary) << c.url;
        EXPECT_EQ(lc::isOfficialLauncherApiUrl(c.url), c.official) << c.url;
    }
}

TEST(LauncherApiSources, TestHostsReplaceTheShippedOnes)
{
    // A host value may include a port and a folder. The scheme goes in front and a path that
    // begins with a slash behind, so the value itself should not end in one.
    lc::BuildValue<std::string>::Override primary(lc::mirrorHost, "127.0.0.1:4443/a");
    lc::BuildValue<lc::LauncherApiHosts>::Override hosts(
        lc::launcherApiHosts, lc::LauncherApiHosts{"127.0.0.1:4443/b", {"d1", "d2", "d3", "d4", "d5", "d6"}});
    EXPECT_EQ(lc::launcherApiSources(),
              (std::vector<std::string>{"https://127.0.0.1:4443/a/tv/r4.json",
                                        "https://127.0.0.1:4443/b/downloads/launcher-api.json"}));
    // d3 is the third of the replaced development hosts, so the URL test follows the override as
    // well.
    EXPECT_TRUE(lc::isOfficialLauncherApiUrl("https://d3/development/trevalon/api/launcher"));
}

TEST(LauncherApiSources, ShippedHostsArePlaceholdersThatReachNoRealServer)
{
    const lc::LauncherApiHosts& hosts = lc::launcherApiHosts.get();
    // The development hosts are added as a range, so a further one is covered without a change
    // here; a new single-host field would have to be listed by hand.
    std::vector<std::string> all = {lc::mirrorHost.get(), hosts.webSite};
    all.insert(all.end(), hosts.development.begin(), hosts.development.end());
    for (const std::string& host : all) {
        // Each prefix ends in its dot, so a third number that merely begins with the same digits
        // does not match. ends_with likewise refuses a value with a port or folder after .invalid.
        const bool reserved = host.ends_with(".invalid") || host.starts_with("192.0.2.") ||
                              host.starts_with("198.51.100.") || host.starts_with("203.0.113.");
        EXPECT_TRUE(reserved) << host;
    }
}

}  // namespace
