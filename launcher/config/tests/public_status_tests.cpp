/*
 * Public server status is tested without a network: first the judging of one document, then the
 * search across the three status URLs. parsePublicStatus gets a document, the expected server and
 * a time, and either fills a ServerInfo or throws. fetchPublicStatus gets the fetch and the clock
 * as functions, so a test decides what each URL answers and how much time passes. Most results go
 * through outcome(), which turns a value or an exception into one text that a table row can state.
 */
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "builddata/mirror_host.h"
#include "builddata/public_status_hosts.h"
#include "core/text.h"
#include "core/transfer_errors.h"
#include "launcher/config/public_status.h"

namespace {

using nlohmann::json;

// A fixed current time in Unix seconds makes the ages exact, so limits can be tested to the
// second.
constexpr int64_t kNow = 1'800'000'000;

lc::Server projectServer()
{
    lc::Server s;
    s.id = 1;
    s.host = L"play.trevalon.test";
    s.port = 20000;
    return s;
}

// The base document has to pass every check, so that a case fails for its own change alone: 420
// playing, 430 seats and 12 waiting fit a limit of 1000. The differing numbers also show when two
// counts are mixed up. It carries neither "countKind" nor "admissionQueue", which is read as a
// server with a queue.
json statusDocument(int64_t ageSeconds, int32_t playing = 420)
{
    return {{"schemaVersion", 1},    {"host", "play.trevalon.test"},
            {"port", 20000},         {"observedAt", kNow - ageSeconds},
            {"limit", 1000},         {"playing", playing},
            {"seats", playing + 10}, {"waiting", 12}};
}

// Puts the judged fields into one text, so that a single comparison covers counts, queue flag and
// age.
std::string describe(const lc::ServerInfo& info)
{
    return std::to_string(info.playing) + "/" + std::to_string(info.limit) + " waiting " +
           std::to_string(info.waiting) + (info.admissionQueue ? " queue" : " connected") + " age " +
           std::to_string(info.ageSeconds);
}

// Runs the judge inside the try, which is why callers pass a lambda and not a finished value.
// Anything derived from std::exception becomes "error: " plus its message, JSON library errors
// included.
template <class Judge>
std::string outcome(Judge judge)
{
    try {
        return describe(judge());
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
}

struct StatusCase {
    const char* name;
    json change;  // merged over a valid document 10 s old; null members are removed
    const char* expected;
};

// Identity needs the integer 1 as schema version, the exact host text and the server's port. The
// observation time may lie 5 s ahead, counted as age 0, and up to 90 s back. Time 0 is reported as
// out of range and not as stale, so the range is checked before the age. A number written as a
// fraction is refused even when its value is whole, as with 1.0 for the schema version.
TEST(PublicStatus, DocumentsAreJudgedForIdentityFreshnessAndCounts)
{
    // Limit is at most 1000, playing at most seats, and seats at most limit. Seats and waiting
    // together may reach 1000: 150 + 850 passes, 150 + 851 does not. "countKind" and
    // "admissionQueue" come as a pair or not at all. "playing" goes with true; "connected" goes
    // with false and then needs seats equal to playing and nobody waiting, as 120, 120 and 0.
    const std::vector<StatusCase> cases = {
        {"valid", json::object(), "420/1000 waiting 12 queue age 10"},
        {"other members are ignored", {{"motd", "hello"}, {"servers", {1, 2}}}, "420/1000 waiting 12 queue age 10"},
        {"five seconds ahead is age zero", {{"observedAt", kNow + 5}}, "420/1000 waiting 12 queue age 0"},
        {"six seconds ahead", {{"observedAt", kNow + 6}}, "error: Server status outside range"},
        {"ninety seconds old is usable", {{"observedAt", kNow - 90}}, "420/1000 waiting 12 queue age 90"},
        {"ninety-one seconds old", {{"observedAt", kNow - 91}}, "error: Public server status is stale"},
        {"observedAt zero", {{"observedAt", 0}}, "error: Server status outside range"},
        {"observedAt a fraction", {{"observedAt", kNow - 10.5}}, "error: Invalid server status integer"},
        {"observedAt as text", {{"observedAt", std::to_string(kNow)}}, "error: Invalid server status integer"},
        {"observedAt absent", {{"observedAt", nullptr}}, "error: Invalid server status integer"},
        {"schema version 2", {{"schemaVersion", 2}}, "error: Invalid public server status identity"},
        {"schema version as text", {{"schemaVersion", "1"}}, "error: Invalid public server status identity"},
        {"schema version a fraction", {{"schemaVersion", 1.0}}, "error: Invalid public server status identity"},
        {"schema version absent", {{"schemaVersion", nullptr}}, "error: Invalid public server status identity"},
        {"another host", {{"host", "other.trevalon.test"}}, "error: Invalid public server status identity"},
        {"host in other letter case", {{"host", "PLAY.trevalon.test"}}, "error: Invalid public server status identity"},
        {"host absent", {{"host", nullptr}}, "key 'host' not found"},
        {"host a number", {{"host", 5}}, "type must be string, but is number"},
        {"another port", {{"port", 7777}}, "error: Wrong server status port"},
        {"port zero", {{"port", 0}}, "error: Server status outside range"},
        {"port as text", {{"port", "20000"}}, "error: Invalid server status integer"},
        {"limit zero", {{"limit", 0}}, "error: Server status outside range"},
        {"limit 1001", {{"limit", 1001}}, "error: Server status outside range"},
        {"playing above limit",
         {{"limit", 100}, {"playing", 101}, {"seats", 101}},
         "error: Server status outside range"},
        {"playing negative", {{"playing", -1}}, "error: Server status outside range"},
        {"playing unsigned beyond the signed range",
         {{"playing", 18446744073709551615ULL}},
         "error: Server status outside range"},
        {"seats below playing", {{"seats", 419}}, "error: Server status outside range"},
        {"seats above limit", {{"limit", 500}, {"seats", 501}}, "error: Server status outside range"},
        {"waiting a boolean", {{"waiting", true}}, "error: Invalid server status integer"},
        {"full seats allow no queue", {{"seats", 1000}, {"waiting", 0}}, "420/1000 waiting 0 queue age 10"},
        {"full seats and one waiting", {{"seats", 1000}, {"waiting", 1}}, "error: Server status outside range"},
        {"queue fills up to 1000 seats and waiting",
         {{"limit", 200}, {"playing", 100}, {"seats", 150}, {"waiting", 850}},
         "100/200 waiting 850 queue age 10"},
        {"queue past 1000",
         {{"limit", 200}, {"playing", 100}, {"seats", 150}, {"waiting", 851}},
         "error: Server status outside range"},
        {"waiting negative", {{"waiting", -1}}, "error: Server status outside range"},
        {"plain connection counts",
         {{"countKind", "connected"}, {"admissionQueue", false}, {"playing", 120}, {"seats", 120}, {"waiting", 0}},
         "120/1000 waiting 0 connected age 10"},
        {"connection counts with waiting players",
         {{"countKind", "connected"}, {"admissionQueue", false}, {"playing", 120}, {"seats", 120}, {"waiting", 3}},
         "error: Inconsistent public server status counts"},
        {"connection counts with seats above playing",
         {{"countKind", "connected"}, {"admissionQueue", false}, {"playing", 120}, {"seats", 121}, {"waiting", 0}},
         "error: Inconsistent public server status counts"},
        {"explicit admission queue",
         {{"countKind", "playing"}, {"admissionQueue", true}},
         "420/1000 waiting 12 queue age 10"},
        {"queue with connection counts",
         {{"countKind", "connected"}, {"admissionQueue", true}},
         "error: Inconsistent public server status counts"},
        {"no queue with queue counts",
         {{"countKind", "playing"}, {"admissionQueue", false}},
         "error: Inconsistent public server status counts"},
        {"unknown count kind",
         {{"countKind", "seated"}, {"admissionQueue", true}},
         "error: Inconsistent public server status counts"},
        {"count kind alone", {{"countKind", "playing"}}, "key 'admissionQueue' not found"},
        {"queue flag alone", {{"admissionQueue", true}}, "key 'countKind' not found"},
        {"count kind a number",
         {{"countKind", 1}, {"admissionQueue", true}},
         "error: Invalid public server status count kind"},
        {"queue flag as text",
         {{"countKind", "playing"}, {"admissionQueue", "true"}},
         "error: Invalid public server status count kind"},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        json document = statusDocument(10);
        // The patch touches just the members a case names, so the others keep their base values
        // and take part in the check: seats of 419 fail because playing is still 420.
        document.merge_patch(c.change);
        const std::string result = outcome([&] { return lc::parsePublicStatus(document, projectServer(), kNow); });
        // A part of the text is enough, because errors raised by the JSON library put their own
        // prefix before words such as "key 'host' not found".
        EXPECT_NE(result.find(c.expected), std::string::npos) << result;
    }
}

// These texts are valid JSON, so parsing succeeds and the judge itself has to refuse them. They
// must end in the identity error and not in a type error of the JSON library.
TEST(PublicStatus, DocumentsThatAreNoObjectFailTheIdentity)
{
    for (const char* text : {"[]", "5", "\"status\"", "null", "true"}) {
        SCOPED_TRACE(text);
        const json document = json::parse(text);
        EXPECT_EQ(outcome([&] { return lc::parsePublicStatus(document, projectServer(), kNow); }),
                  "error: Invalid public server status identity");
    }
}

// The document holds no ping and none of these texts, so the result must show them as unknown: -1
// for the ping and empty strings.
TEST(PublicStatus, ValidDocumentLeavesPingAndServerTextsEmpty)
{
    const lc::ServerInfo info = lc::parsePublicStatus(statusDocument(3), projectServer(), kNow);
    EXPECT_EQ(info.pingMs, -1);
    EXPECT_FALSE(info.pingFromHttp);
    EXPECT_TRUE(info.hostname.empty() && info.gamemode.empty() && info.language.empty());
}

// Both bounds are inclusive: INT64_MAX passes with that maximum and fails with a maximum one
// lower. 2.0 lies within 0 to 5 but is stored as a floating-point number, so it is refused.
TEST(PublicStatus, StatusIntegerTakesTheWholeSignedRange)
{
    const json document = {{"low", INT64_MIN}, {"high", INT64_MAX}, {"fraction", 2.0}};
    EXPECT_EQ(lc::statusInteger(document, "low", INT64_MIN, 0), INT64_MIN);
    EXPECT_EQ(lc::statusInteger(document, "high", 0, INT64_MAX), INT64_MAX);
    EXPECT_THROW(lc::statusInteger(document, "high", 0, INT64_MAX - 1), std::runtime_error);
    EXPECT_THROW(lc::statusInteger(document, "fraction", 0, 5), std::runtime_error);
}

TEST(PublicStatus, UrlsAreTheMirrorThenTheWebSiteThenTheSecondMirror)
{
    const lc::BuildValue<std::string>::Override mirror(lc::mirrorHost, "mirror.test");
    const lc::BuildValue<lc::PublicStatusHosts>::Override hosts(lc::publicStatusHosts,
                                                                {"www.test:8443", "backup.test/prefix"});
    EXPECT_EQ(lc::publicStatusUrls(), (std::vector<std::wstring>{
                                          L"https://mirror.test/tv/status.json",
                                          L"https://www.test:8443/downloads/server-status.json",
                                          L"https://backup.test/prefix/downloads/server-status.json",
                                      }));
}

// No override is set, so these are the built-in values. The ".invalid" domain is reserved and does
// not resolve, and the slash in the search text makes sure that the name ends there. rfind from
// position 0 tests the start of the URL alone.
TEST(PublicStatus, ShippedUrlsReachNoRealHost)
{
    for (const std::wstring& url : lc::publicStatusUrls()) {
        SCOPED_TRACE(lc::wideToUtf8(url));
        EXPECT_EQ(url.rfind(L"https://", 0), 0u);
        EXPECT_NE(url.find(L".invalid/"), std::wstring::npos);
    }
}

// What each of the three URLs answers: a document of that age with that
// playing count, a body as it stands, or a failure with that message.
struct Answer {
    // The fields are tried in the order failure, body, document. Age and playing count matter only
    // when both pointers are null, so -1 is just a filler for the other two kinds of answer.
    int64_t ageSeconds = -1;
    int32_t playing = 0;
    const char* body = nullptr;
    const char* failure = nullptr;
};

// Answers stand in URL order. The number of fetches is part of the expectation, because a search
// that asks too many URLs could still give the right copy.
struct SearchCase {
    const char* name;
    std::vector<Answer> answers;
    const char* expected;
    size_t fetches;
};

Answer aged(int64_t age, int32_t playing)
{
    return {age, playing};
}
Answer body(const char* text)
{
    return {-1, 0, text};
}
Answer failing(const char* message)
{
    return {-1, 0, nullptr, message};
}

// A copy 15 s old ends the search, while one of 20 s does not. Without a fresh copy, all three
// URLs are asked and the lowest age wins: of 40, 20 and 60 the second replaces the first and the
// third loses. Equal ages keep the earlier copy. Copies that are stale, refused or not strict JSON
// count as failures, and the last failure is raised when no usable copy is left.
TEST(PublicStatusSearch, FreshCopyEndsTheSearchElseTheNewestUsableCopyWins)
{
    const std::vector<SearchCase> cases = {
        {"fresh first copy", {aged(15, 1), aged(0, 2), aged(0, 3)}, "1/1000 waiting 12 queue age 15", 1},
        {"second copy fresh after a 40 s old one",
         {aged(40, 1), aged(5, 2), aged(0, 3)},
         "2/1000 waiting 12 queue age 5",
         2},
        {"newest of three old copies", {aged(40, 1), aged(20, 2), aged(60, 3)}, "2/1000 waiting 12 queue age 20", 3},
        {"a tie keeps the earlier URL", {aged(40, 1), aged(40, 2), aged(50, 3)}, "1/1000 waiting 12 queue age 40", 3},
        {"failures before and after an old copy",
         {failing("first"), aged(30, 2), body("<html>")},
         "2/1000 waiting 12 queue age 30",
         3},
        {"refused and stale copies do not count",
         {aged(91, 1), body(R"({"schemaVersion": 2})"), aged(89, 3)},
         "3/1000 waiting 12 queue age 89",
         3},
        {"a body that is not strict JSON fails",
         {body("{\"a\": 1,}"), body("// x\n{}"), failing("third")},
         "error: third",
         3},
        {"all three fail: the last message",
         {failing("first"), failing("second"), failing("third")},
         "error: third",
         3},
        {"last URL refused: its message",
         {failing("first"), failing("second"), aged(95, 3)},
         "error: Public server status is stale",
         3},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.name);
        const lc::BuildValue<std::string>::Override mirror(lc::mirrorHost, "one.test");
        const lc::BuildValue<lc::PublicStatusHosts>::Override hosts(lc::publicStatusHosts, {"two.test", "three.test"});
        // The overrides above must exist before this call, so that the list matches the one the
        // search builds for itself.
        const std::vector<std::wstring> urls = lc::publicStatusUrls();
        std::vector<std::wstring> fetched;
        const lc::StatusFetch fetch = [&](const std::wstring& url) -> std::string {
            // The URL is recorded before the answer is chosen, so a fetch that throws is counted
            // too, and the number of records selects the answer.
            fetched.push_back(url);
            const Answer& a = c.answers.at(fetched.size() - 1);
            if (a.failure) throw std::runtime_error(a.failure);
            if (a.body) return a.body;
            return statusDocument(a.ageSeconds, a.playing).dump();
        };
        // The clock stands still in this test, so the age in the result equals the age given in
        // the answer.
        const std::string result =
            outcome([&] { return lc::fetchPublicStatus(projectServer(), fetch, [] { return kNow; }); });
        EXPECT_EQ(result, c.expected);
        // Compares the URLs themselves and not just their number, which also proves the order and
        // that none was asked twice.
        EXPECT_EQ(fetched, std::vector<std::wstring>(urls.begin(), urls.begin() + c.fetches));
    }
}

// A copy can pass when it is fetched and be too old once the other URLs have been tried. The final
// judgement therefore uses a new clock reading, and its age is the one reported.
TEST(PublicStatusSearch, BestCopyIsJudgedAgainAtTheTimeTheSearchEnds)
{
    const auto search = [](int64_t ageSeconds, int64_t secondsPassed) {
        int calls = 0;
        // The first reading gives kNow and each later one kNow plus the seconds passed. The
        // counter is local to search, so each run starts again with the first reading.
        const auto clock = [&] { return kNow + (calls++ == 0 ? 0 : secondsPassed); };
        const lc::StatusFetch fetch = [&](const std::wstring& url) -> std::string {
            // Just the first status URL has "/tv/" in its path. The other two fail, which makes
            // the search run to its end with the first copy as its best.
            if (url.find(L"/tv/") == std::wstring::npos) throw lc::HttpFailure(404);
            return statusDocument(ageSeconds).dump();
        };
        return outcome([&] { return lc::fetchPublicStatus(projectServer(), fetch, clock); });
    };
    // 40 s at the fetch plus 2 s make 42, and 85 + 5 make 90, the last usable age. 85 + 6 make 91,
    // and then the staleness is reported although the last fetch failed with a 404.
    EXPECT_EQ(search(40, 2), "420/1000 waiting 12 queue age 42");
    EXPECT_EQ(search(85, 5), "420/1000 waiting 12 queue age 90");
    EXPECT_EQ(search(85, 6), "error: Public server status is stale");
}

// The failure has to leave the search as the exception that was caught. A new exception with the
// same message would lose the HttpFailure type that a caller may catch.
TEST(PublicStatusSearch, LastFailureKeepsItsType)
{
    const lc::StatusFetch fetch = [](const std::wstring&) -> std::string { throw lc::HttpFailure(503); };
    EXPECT_THROW(lc::fetchPublicStatus(projectServer(), fetch, [] { return kNow; }), lc::HttpFailure);
}

}  // namespace
