/*
 * Checks that a JSON feed updates the matching servers of a launcher model in full or not at all.
 * Most tests start from threeServers(), pass a feed to lc::applyServerFeed through outcome(),
 * which turns an exception into its message, and compare the model as text made by describe(). For
 * accepted feeds the expected text comes from expectedAfter(), which makes the same changes by
 * hand on a fresh model. For refused feeds it is the text taken before the call, so a row applied
 * ahead of a later fault would show.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.h"
#include "launcher/config/server_feed.h"

namespace {

using nlohmann::json;

// Gives the status, ping and count fields values that stand out, so a feed that resets one of them
// by mistake changes the described text. The fields queried and liveValid keep their defaults,
// because an accepted row is expected to turn them on.
lc::Server server(int32_t id, const wchar_t* host, int32_t port)
{
    lc::Server s;
    s.id = id;
    s.name = L"Сервер " + std::to_wstring(id);
    s.host = host;
    s.port = port;
    s.playing = 5;
    s.maxOnline = 500;
    s.waiting = 4;
    s.liveStale = true;
    s.statusTickMs = 1234;
    s.hasStatus = true;
    s.statusAgeSeconds = 7;
    s.pingMs = 33;
    s.pingTickMs = 1200;
    return s;
}

lc::LauncherModel threeServers()
{
    lc::LauncherModel model;
    model.servers = {server(1, L"one.trevalon.test", 20000), server(2, L"two.trevalon.test", 7777),
                     server(3, L"198.51.100.3", 7777)};
    return model;
}

// Every field of a server, so that "unchanged" means exactly that.
std::string describe(const lc::Server& s)
{
    return std::to_string(s.id) + " " + lc::wideToUtf8(s.name) + " " + lc::wideToUtf8(s.host) + ":" +
           std::to_string(s.port) + " " + std::to_string(s.playing) + "/" + std::to_string(s.maxOnline) + " w" +
           std::to_string(s.waiting) + (s.queried ? " queried" : "") + (s.liveValid ? " valid" : "") +
           (s.liveStale ? " stale" : "") + " tick" + std::to_string(s.statusTickMs) + (s.hasStatus ? " status" : "") +
           " age" + std::to_string(s.statusAgeSeconds) + " ping" + std::to_string(s.pingMs) +
           (s.pingEstimated ? "~" : "") + "@" + std::to_string(s.pingTickMs);
}

// One text per server in model order, so an added, lost or moved row shows up as well as a changed
// field.
std::vector<std::string> describe(const lc::LauncherModel& model)
{
    std::vector<std::string> rows;
    for (const lc::Server& s : model.servers) rows.push_back(describe(s));
    return rows;
}

// The servers after a feed that changed only the given rows, in the short
// form "id host:port playing/maxOnline" of each changed row.
struct Change {
    // Picks the row. The other members are its full state after the feed, so values the feed
    // leaves out must be repeated here, such as port 7777 or maxOnline 500.
    int32_t id;
    std::string host;
    int32_t port;
    int32_t playing;
    int32_t maxOnline;
};

// Applies the changes to a new threeServers() without using the code under test. An id that is not
// in the model changes nothing here, so a mistyped id in a table makes the comparison fail.
std::vector<std::string> expectedAfter(const std::vector<Change>& changes)
{
    lc::LauncherModel model = threeServers();
    for (const Change& c : changes) {
        for (lc::Server& s : model.servers) {
            if (s.id != c.id) continue;
            s.host = lc::utf8ToWide(c.host);
            s.port = c.port;
            s.playing = c.playing;
            s.maxOnline = c.maxOnline;
            // A row in the feed marks its server as queried and live even if the counts stay the
            // same. The stale flag, the ticks and the ping are left as they were, so the feed must
            // not touch them either.
            s.queried = s.liveValid = true;
        }
    }
    return describe(model);
}

// The model is passed by reference so that the caller can look at it after a failure too. The JSON
// library's exceptions derive from std::exception, so its type and key errors arrive here as text
// like the feed's own.
std::string outcome(lc::LauncherModel& model, const json& feed)
{
    try {
        lc::applyServerFeed(model, feed);
        return "ok";
    } catch (const std::exception& e) {
        return e.what();
    }
}

struct AcceptedFeed {
    const char* name;
    // JSON text, or null for the row whose long host is put in by the test loop.
    const char* feed;
    std::vector<Change> changes;
};

TEST(ServerFeed, AcceptedFeedsChangeOnlyTheirRowsCountsAndAddresses)
{
    // 253 bytes is the longest host taken; the refused feeds try 254.
    const std::string longHost(253, 'h');
    // Besides the limits, the rows fix some less obvious rules. Online may exceed maxOnline, as in
    // 9 of 1. Fractions are cut in the id as well as in the counts: 3.9 selects server 3, and 12.7
    // of 20.2 becomes 12 of 20. Online 0 is a valid count, and a missing maxOnline, host or port
    // keeps the old value.
    const std::vector<AcceptedFeed> cases = {
        {"empty list changes nothing", R"({"servers": []})", {}},
        {"other members are ignored", R"({"servers": [], "version": 3, "note": "x"})", {}},
        {"online alone keeps maxOnline and still marks live",
         R"({"servers": [{"id": 2, "online": 0}]})",
         {{2, "two.trevalon.test", 7777, 0, 500}}},
        {"every member",
         R"({"servers": [{"id": 1, "online": 100000, "maxOnline": 100000,
           "host": "new.trevalon.test", "port": 65535, "extra": true}]})",
         {{1, "new.trevalon.test", 65535, 100000, 100000}}},
        {"several rows in any order",
         R"({"servers": [{"id": 3, "online": 9, "maxOnline": 1}, {"id": 1, "online": 12, "port": 1}]})",
         {{3, "198.51.100.3", 7777, 9, 1}, {1, "one.trevalon.test", 1, 12, 500}}},
        {"underscore colon and brackets are host characters",
         R"({"servers": [{"id": 2, "online": 1, "host": "[2001:db8::1]_a-b.c"}]})",
         {{2, "[2001:db8::1]_a-b.c", 7777, 1, 500}}},
        {"host of 253 bytes", nullptr, {{2, longHost, 7777, 1, 500}}},
        {"a fraction is cut toward zero",
         R"({"servers": [{"id": 3.9, "online": 12.7, "maxOnline": 20.2}]})",
         {{3, "198.51.100.3", 7777, 12, 20}}},
        {"a boolean counts as one",
         R"({"servers": [{"id": 1, "online": true}]})",
         {{1, "one.trevalon.test", 20000, 1, 500}}},
    };
    for (const AcceptedFeed& c : cases) {
        SCOPED_TRACE(c.name);
        // The innermost pairs form one row object, and the braces around them make the array that
        // servers has to be.
        const json feed =
            c.feed ? json::parse(c.feed) : json{{"servers", {{{"id", 2}, {"online", 1}, {"host", longHost}}}}};
        lc::LauncherModel model = threeServers();
        ASSERT_EQ(outcome(model, feed), "ok");
        EXPECT_EQ(describe(model), expectedAfter(c.changes));
    }
}

// One feed that must throw. It holds a built json value rather than text, so rows can carry C++
// values such as an unsigned 64-bit number.
struct RefusedFeed {
    const char* name;
    json feed;
    const char* message;  // the whole message, or a part of the JSON library's
};

TEST(ServerFeed, RefusedFeedsLeaveTheModelExactlyAsItWas)
{
    // Wraps a list of rows as the servers member. A list of name and value pairs becomes an object
    // in the JSON library, other lists an array, which is why a single row needs one more pair of
    // braces.
    const auto rows = [](json list) { return json{{"servers", std::move(list)}}; };
    // A valid row to put before a faulty one. If rows were applied while being checked, server 1
    // would already show 10 players when the fault is found.
    const json good = {{"id", 1}, {"online", 10}};
    // The large numbers are picked for what they would become if narrowed before the range check:
    // 4294967297 is 2^32 + 1 and would turn into id 1, and 4294967296 would turn into a valid
    // online count of 0. Ids are compared after the fraction is cut, so 3 and 3.5 count as the
    // same server. A wrong JSON type is refused by the library, not converted: "12" is no number.
    const std::vector<RefusedFeed> cases = {
        {"an array", json::array(), "Feed requires servers[] with at most 128 rows"},
        {"no servers", json::object(), "Feed requires servers[] with at most 128 rows"},
        {"servers an object", json{{"servers", json::object()}}, "Feed requires servers[] with at most 128 rows"},
        {"servers a text", json{{"servers", "1,2"}}, "Feed requires servers[] with at most 128 rows"},
        {"repeated id", rows({good, {{"id", 1}, {"online", 3}}}), "Duplicate server ID in feed"},
        {"repeated id once cut", rows({{{"id", 3}, {"online", 1}}, {{"id", 3.5}, {"online", 1}}}),
         "Duplicate server ID in feed"},
        {"unknown id after a valid row", rows({good, {{"id", 9}, {"online", 1}}}), "Unknown local server ID in feed"},
        {"id past 32 bits does not wrap onto server 1", rows({{{"id", 4294967297LL}, {"online", 1}}}),
         "Unknown local server ID in feed"},
        {"online below zero", rows({{{"id", 1}, {"online", -1}}}), "Invalid server counts"},
        {"online above 100000", rows({{{"id", 1}, {"online", 100001}}}), "Invalid server counts"},
        {"maxOnline zero", rows({{{"id", 1}, {"online", 0}, {"maxOnline", 0}}}), "Invalid server counts"},
        {"maxOnline above 100000", rows({{{"id", 1}, {"online", 0}, {"maxOnline", 100001}}}), "Invalid server counts"},
        {"online past 32 bits does not wrap to zero", rows({{{"id", 1}, {"online", 4294967296LL}}}),
         "Invalid server counts"},
        {"online far beyond any integer", rows({{{"id", 1}, {"online", 1e20}}}), "Invalid server counts"},
        {"online unsigned beyond 64-bit signed", rows({{{"id", 1}, {"online", 18446744073709551615ULL}}}),
         "Invalid server counts"},
        {"host empty", rows({{{"id", 1}, {"online", 1}, {"host", ""}}}), "Invalid server hostname"},
        {"host of 254 bytes", rows({{{"id", 1}, {"online", 1}, {"host", std::string(254, 'h')}}}),
         "Invalid server hostname"},
        {"host with a space", rows({{{"id", 1}, {"online", 1}, {"host", "a b"}}}), "Invalid server hostname"},
        {"host with a slash", rows({{{"id", 1}, {"online", 1}, {"host", "a/b"}}}), "Invalid server hostname"},
        {"host with a quote", rows({{{"id", 1}, {"online", 1}, {"host", "a\"b"}}}), "Invalid server hostname"},
        {"host not ASCII", rows({{{"id", 1}, {"online", 1}, {"host", "сервер.рф"}}}), "Invalid server hostname"},
        {"port zero", rows({{{"id", 1}, {"online", 1}, {"port", 0}}}), "Invalid server port"},
        {"port 65536", rows({{{"id", 1}, {"online", 1}, {"port", 65536}}}), "Invalid server port"},
        {"failure in the last row", rows({good, {{"id", 2}, {"online", 2}}, {{"id", 3}, {"online", 3}, {"port", -4}}}),
         "Invalid server port"},
        {"row not an object", rows({5}), "cannot use at() with number"},
        {"row without id", rows({{{"online", 1}}}), "key 'id' not found"},
        {"row without online", rows({{{"id", 1}, {"maxOnline", 5}}}), "key 'online' not found"},
        {"online as text", rows({{{"id", 1}, {"online", "12"}}}), "type must be number, but is string"},
        {"online null", rows({{{"id", 1}, {"online", nullptr}}}), "type must be number, but is null"},
        {"id as an array", rows({{{"id", json::array({1})}, {"online", 1}}}), "type must be number, but is array"},
        {"port as text", rows({{{"id", 1}, {"online", 1}, {"port", "20000"}}}), "type must be number, but is string"},
        {"host a number", rows({{{"id", 1}, {"online", 1}, {"host", 5}}}), "type must be string, but is number"},
    };
    for (const RefusedFeed& c : cases) {
        SCOPED_TRACE(c.name);
        lc::LauncherModel model = threeServers();
        const std::vector<std::string> before = describe(model);
        const std::string message = outcome(model, c.feed);
        // Searches for a part of the message because the library puts its own prefix in front of
        // its errors.
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_EQ(describe(model), before);
    }
}

TEST(ServerFeed, AtMost128RowsAreAccepted)
{
    lc::LauncherModel model;
    // One server more than a feed may have rows, so the last one shows that servers missing from
    // the feed stay untouched. Server id sits at index id - 1.
    for (int32_t id = 1; id <= 129; ++id) model.servers.push_back(server(id, L"host.test", 7777));
    json feed = {{"servers", json::array()}};
    // Online equals the id, so a count written to the wrong server can be seen: index 127 must
    // hold 128.
    for (int32_t id = 1; id <= 128; ++id) feed["servers"].push_back({{"id", id}, {"online", id}});

    ASSERT_EQ(outcome(model, feed), "ok");
    EXPECT_EQ(model.servers[127].playing, 128);
    EXPECT_FALSE(model.servers[128].liveValid);

    // Copied after the accepted feed, so the refused one is compared with the updated state and
    // not with the starting values.
    const lc::LauncherModel before = model;
    // Id 129 exists in the model and its count is valid, so the number of rows is the one thing
    // left to refuse.
    feed["servers"].push_back({{"id", 129}, {"online", 1}});
    EXPECT_EQ(outcome(model, feed), "Feed requires servers[] with at most 128 rows");
    EXPECT_EQ(describe(model), describe(before));
}

TEST(ServerFeed, NeverAddsOrRemovesServersAndTargetsTheFirstWithTheId)
{
    lc::LauncherModel model = threeServers();
    // A second server with id 2, at index 3. The feed names the id once, and the search must stop
    // at index 1.
    model.servers.push_back(server(2, L"second.copy.test", 7777));
    lc::applyServerFeed(model, json::parse(R"({"servers": [{"id": 2, "online": 77}]})"));
    ASSERT_EQ(model.servers.size(), 4u);
    EXPECT_EQ(model.servers[1].playing, 77);
    // The copy keeps its starting count of 5 and is not marked live, although it has the same id.
    EXPECT_EQ(model.servers[3].playing, 5);
    EXPECT_FALSE(model.servers[3].liveValid);
}

}  // namespace
