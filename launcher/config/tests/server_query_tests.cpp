/*
 * Checks how a server's live status is fetched and how it is then held in the server record. The
 * first tests classify addresses and choose between a status document and a UDP answer, using
 * lambdas and a clock moved by hand. FakeNetwork then stands in for both transports, so that
 * queryServer's calls can be recorded and compared. The loopback tests repeat the main paths
 * against a UDP responder and a mirror folder. The last group feeds results into server records
 * with explicit tick values, so that each age limit can be hit to the millisecond.
 */
#include <gtest/gtest.h>
#include "testing/udp_responder.h"

#include <winsock2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "builddata/main_server.h"
#include "builddata/project_servers.h"
#include "builddata/mirror_host.h"
#include "builddata/public_status_hosts.h"
#include "core/text.h"
#include "launcher/config/public_status.h"
#include "launcher/config/samp_query.h"
#include "launcher/config/server_query.h"
#include "core/winsock_start.h"
#include "testing/error_message.h"
#include "testing/loopback.h"

namespace {

using lc::testing::messageOf;
using lc::testing::MirrorFolder;
using nlohmann::json;
using namespace std::chrono_literals;

// ---- fixtures -------------------------------------------------------------

lc::Server serverAt(const std::wstring& host, int32_t port, bool mainRoster = false)
{
    lc::Server server;
    server.id = 3;
    server.host = host;
    server.port = port;
    server.mainRoster = mainRoster;
    return server;
}

// The waiting count follows from playing by whole division, so 55 players give 5 waiting and 9
// give 0. A ping of -1 means that none was measured, and pingFromHttp keeps its default, so a test
// that needs an HTTPS ping sets that field itself.
lc::ServerInfo infoWith(int32_t playing, uint32_t ageSeconds, int32_t pingMs = -1)
{
    lc::ServerInfo info;
    info.playing = playing;
    info.limit = 1000;
    info.waiting = playing / 10;
    info.ageSeconds = ageSeconds;
    info.pingMs = pingMs;
    return info;
}

// The document stores the moment of observation, not an age, so the reader works out the age from
// its own clock. A second may tick over between writing and reading, which is why callers pick
// ages such as 10 or 40 that stay clear of the 15 s limit.
std::string statusText(const lc::Server& server, int64_t ageSeconds, int32_t playing)
{
    const json document = {{"schemaVersion", 1},  {"host", lc::wideToUtf8(server.host)},
                           {"port", server.port}, {"observedAt", lc::unixSeconds() - ageSeconds},
                           {"limit", 1000},       {"playing", playing},
                           {"seats", playing},    {"waiting", 0}};
    return document.dump();
}

using lc::testing::UdpResponder;

// A game server stand-in that answers every request with players after
// delay, or stays silent.
UdpResponder::Script replyWith(std::optional<std::uint16_t> players, std::chrono::milliseconds delay = 0ms)
{
    return lc::testing::gameServerScript(players, 1000, delay);
}

// ---- which servers are the project's --------------------------------------

TEST(ServerQuery, ProjectServersAreTheMainRosterAndTheBuiltInAddressesOnTheMainPort)
{
    const lc::BuildValue<std::wstring>::Override main(lc::mainServerAddress, L"203.0.113.1");
    const lc::BuildValue<std::vector<std::wstring>>::Override further(lc::furtherProjectServerAddresses,
                                                                      {L"203.0.113.2", L"203.0.113.3"});
    struct Case {
        lc::Server server;
        bool project;
    };
    // Either the roster flag or a built-in address together with the main port makes a server the
    // project's. A built-in address on port 7777 is not enough, while the flag alone is, even with
    // an unknown address and that port. The last row extends a built-in address by one digit, so a
    // comparison by prefix would fail it.
    const Case cases[] = {
        {serverAt(L"203.0.113.1", 20000), true},   {serverAt(L"203.0.113.2", 20000), true},
        {serverAt(L"203.0.113.3", 20000), true},   {serverAt(L"203.0.113.1", 7777), false},
        {serverAt(L"203.0.113.4", 20000), false},  {serverAt(L"198.51.100.9", 7777, true), true},
        {serverAt(L"203.0.113.10", 20000), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lc::isProjectServer(c.server), c.project) << lc::wideToUtf8(c.server.host) << ":" << c.server.port;
}

TEST(ServerQuery, ShippedFurtherProjectAddressesReachNoRealServer)
{
    // Searching backwards from position 0 can only match at the start, so this is a starts-with
    // test. The prefix belongs to a range reserved for documentation, which is not routed on the
    // public internet.
    for (const std::wstring& address : lc::furtherProjectServerAddresses.get())
        EXPECT_EQ(address.rfind(L"192.0.2.", 0), 0u) << lc::wideToUtf8(address);
}

// ---- status document or UDP query ------------------------------------------

TEST(ServerQuery, StatusOrUdpChoosesByStatusAgeAndAgesTheStatusWhenUdpFails)
{
    struct Case {
        const char* name;
        std::optional<uint32_t> statusAge;  // none: the status fetch fails
        bool udpAnswers;
        std::chrono::milliseconds udpTakes;
        int32_t expectedPlaying;  // 1 status, 2 UDP, 0 failure
        uint32_t expectedAge;
        bool udpRuns;
    };
    // A status up to and including 15 s old is used without running UDP. Otherwise UDP runs, and
    // if it fails the time it took is added to the status age in whole seconds: 40 s plus 1800 ms
    // gives 41, because 1.8 s counts as 1. The limit of 90 applies to that sum, so 89 becomes 90
    // and is accepted, while 90 becomes 91 and fails.
    const Case cases[] = {
        {"fresh status wins at once", 10, true, 0ms, 1, 10, false},
        {"status of exactly 15 s wins", 15, true, 0ms, 1, 15, false},
        {"older status gives way to UDP", 40, true, 0ms, 2, 7, true},
        {"UDP fails: status aged by whole seconds", 40, false, 1800ms, 1, 41, true},
        {"UDP fails: status reaches 90", 89, false, 1800ms, 1, 90, true},
        {"UDP fails: status passes 90", 90, false, 1800ms, 0, 0, true},
        {"no status: UDP answer", std::nullopt, true, 0ms, 2, 7, true},
        {"no status and UDP fails", std::nullopt, false, 0ms, 0, 0, true},
    };
    for (const Case& c : cases) {
        // The starting point is arbitrary, since only differences between clock readings matter.
        // Each case gets its own clock and flag, so that nothing carries over from the case
        // before.
        auto now = std::chrono::steady_clock::time_point{} + 1000s;
        bool udpRan = false;
        const lc::InfoOperation status = [&] {
            if (!c.statusAge) throw std::runtime_error("HTTP 503");
            return infoWith(1, *c.statusAge);
        };
        const lc::InfoOperation udp = [&] {
            udpRan = true;
            // The clock moves before the possible throw, because a failed query costs time too and
            // the status must be aged by it.
            now += c.udpTakes;
            if (!c.udpAnswers) throw std::runtime_error("Server query timed out");
            return infoWith(2, 7);
        };
        const lc::SteadyClock clock = [&] { return now; };
        if (c.expectedPlaying == 0) {
            // When neither source is usable the UDP error is the one reported, even in the row
            // where the status fetch failed with its own HTTP 503.
            EXPECT_EQ(messageOf([&] { lc::publicStatusOrUdp(status, udp, clock); }), "Server query timed out")
                << c.name;
        } else {
            const lc::ServerInfo info = lc::publicStatusOrUdp(status, udp, clock);
            EXPECT_EQ(info.playing, c.expectedPlaying) << c.name;
            EXPECT_EQ(info.ageSeconds, c.expectedAge) << c.name;
        }
        EXPECT_EQ(udpRan, c.udpRuns) << c.name;
    }
}

// ---- queryServer with its operations handed in -----------------------------

// Scripted network operations: status bodies by URL number (absent: HTTP
// 404), the response time the first URL reports, and UDP answers in order.
struct FakeNetwork {
    lc::Server server;
    std::map<size_t, std::string> bodies;
    int firstUrlResponseMs = -1;
    std::vector<std::optional<lc::ServerInfo>> sampAnswers;  // none: times out

    struct ProbeCall {
        size_t url;
        std::wstring expectedAddress;
        bool timed;
    };
    // Calls are recorded in order, including those that go on to throw, so a test can also prove
    // that a transport was not used at all.
    std::vector<ProbeCall> probes;
    struct SampCall {
        unsigned timeoutMs;
        unsigned attempts;
    };
    std::vector<SampCall> sampCalls;

    // The lambdas hold a pointer to this object, so it must outlive the returned operations and
    // stay where it is. Calling this again does not reset anything: the records keep growing and
    // the next UDP call takes the next scripted answer.
    lc::ServerQueryOperations operations()
    {
        lc::ServerQueryOperations ops;
        ops.probe = [this](const std::wstring& url, std::wstring_view expected, int* responseMs) {
            const std::vector<std::wstring> urls = lc::publicStatusUrls();
            // A URL that is not in the list gets the list's size as its number, which differs from
            // the number of every listed URL.
            const size_t index = static_cast<size_t>(std::find(urls.begin(), urls.end(), url) - urls.begin());
            probes.push_back({index, std::wstring(expected), responseMs != nullptr});
            // The time is written before the body is looked up, so a probe that ends in HTTP 404
            // still reports one. This lets tests tell a time that was dropped from one that was
            // not measured.
            if (responseMs) *responseMs = index == 0 ? firstUrlResponseMs : -1;
            const auto body = bodies.find(index);
            if (body == bodies.end()) throw std::runtime_error("HTTP 404");
            return body->second;
        };
        ops.samp = [this](const lc::Server&, unsigned timeoutMs, unsigned attempts) {
            // The index is taken before the call is recorded, so the first call reads answer 0.
            // Running past the end of the script counts as a time-out, just like an empty entry.
            const size_t call = sampCalls.size();
            sampCalls.push_back({timeoutMs, attempts});
            if (call >= sampAnswers.size() || !sampAnswers[call]) throw std::runtime_error("Server query timed out");
            return *sampAnswers[call];
        };
        // This is the same clock that statusText uses, so the age a test asks for is the age
        // queryServer computes, give or take a second.
        ops.unixClock = lc::unixSeconds;
        return ops;
    }
};

TEST(ServerQuery, OtherServersAreAskedOverUdpOnlyWithTwoAttempts)
{
    FakeNetwork net;
    net.sampAnswers = {infoWith(55, 0, 31)};
    const lc::Server server = serverAt(L"198.51.100.9", 7777);
    const lc::ServerInfo info = lc::queryServer(server, 1800, false, net.operations());
    EXPECT_EQ(info.playing, 55);
    EXPECT_EQ(info.pingMs, 31);
    ASSERT_EQ(net.sampCalls.size(), 1u);
    EXPECT_EQ(net.sampCalls[0].timeoutMs, 1800u);
    EXPECT_EQ(net.sampCalls[0].attempts, 2u);
    EXPECT_TRUE(net.probes.empty());

    // Asking for public status only on a server outside the project fails before any network use:
    // the UDP count stays at the 1 from the first query, and no URL is probed.
    EXPECT_EQ(messageOf([&] { lc::queryServer(server, 1800, true, net.operations()); }),
              "Public server status is unavailable for this endpoint");
    EXPECT_EQ(net.sampCalls.size(), 1u);
    EXPECT_TRUE(net.probes.empty());
}

TEST(ServerQuery, ProjectServerPingComesFromUdpThenFromTheFirstStatusUrl)
{
    const lc::Server server = serverAt(lc::mainServerAddress.get(), lc::mainServerPort);
    struct Case {
        const char* name;
        std::map<size_t, int64_t> statusAges;  // URL number -> age of its copy
        int firstUrlResponseMs;
        std::vector<std::optional<lc::ServerInfo>> sampAnswers;
        bool publicOnly;
        int32_t expectedPlaying;
        int32_t expectedPing;
        bool expectedFromHttp;
        std::vector<FakeNetwork::SampCall> expectedSamp;
    };
    // With a fresh status, UDP is asked for the ping alone, in one attempt of 350 ms; when its
    // counts are needed it gets the caller's 1800 ms and two attempts. The HTTPS time of 42 ms is
    // used only if UDP gives no ping and the first URL was the last one fetched. In the row where
    // that URL's copy is 40 s old, its counts are still used, but the later URLs were tried too,
    // so the ping ends as -1.
    const Case cases[] = {
        {"fresh status, UDP ping fills in", {{0, 10}}, 42, {infoWith(9, 0, 17)}, false, 100, 17, false, {{350, 1}}},
        {"fresh status, no UDP ping: HTTPS time", {{0, 10}}, 42, {std::nullopt}, false, 100, 42, true, {{350, 1}}},
        {"UDP ping answered only late: HTTPS time",
         {{0, 10}},
         42,
         {infoWith(9, 0, -1)},
         false,
         100,
         42,
         true,
         {{350, 1}}},
        {"status from a later URL: no HTTPS time", {{1, 10}}, 42, {std::nullopt}, false, 101, -1, false, {{350, 1}}},
        {"first URL not last fetched: time cleared",
         {{0, 40}},
         42,
         {std::nullopt, std::nullopt},
         true,
         100,
         -1,
         false,
         {}},
        {"old status, UDP counts win",
         {{0, 40}, {1, 40}, {2, 40}},
         42,
         {infoWith(9, 0, 23)},
         false,
         9,
         23,
         false,
         {{1800, 2}}},
        {"old status, UDP fails: aged status, HTTPS time lost",
         {{0, 40}},
         42,
         {std::nullopt},
         false,
         100,
         -1,
         false,
         {{1800, 2}}},
        {"public only: status with HTTPS time, no UDP", {{0, 10}}, 42, {}, true, 100, 42, true, {}},
    };
    for (const Case& c : cases) {
        FakeNetwork net;
        // Each copy's player count carries its URL number, so an expected 101 proves that the
        // status came from the second URL and 100 that it came from the first. UDP answers use 9,
        // which matches neither.
        for (const auto& [url, age] : c.statusAges)
            net.bodies[url] = statusText(server, age, 100 + static_cast<int32_t>(url));
        net.firstUrlResponseMs = c.firstUrlResponseMs;
        net.sampAnswers = c.sampAnswers;
        const lc::ServerInfo info = lc::queryServer(server, 1800, c.publicOnly, net.operations());
        EXPECT_EQ(info.playing, c.expectedPlaying) << c.name;
        EXPECT_EQ(info.pingMs, c.expectedPing) << c.name;
        EXPECT_EQ(info.pingFromHttp, c.expectedFromHttp) << c.name;
        // A wrong count must end the test here, because the loop below indexes the recorded calls
        // by the expected number of them.
        ASSERT_EQ(net.sampCalls.size(), c.expectedSamp.size()) << c.name;
        for (size_t i = 0; i < c.expectedSamp.size(); ++i) {
            EXPECT_EQ(net.sampCalls[i].timeoutMs, c.expectedSamp[i].timeoutMs) << c.name;
            EXPECT_EQ(net.sampCalls[i].attempts, c.expectedSamp[i].attempts) << c.name;
        }
        // Only the first URL is timed, and only against the server's own address.
        for (const FakeNetwork::ProbeCall& probe : net.probes) {
            EXPECT_EQ(probe.timed, probe.url == 0) << c.name;
            EXPECT_EQ(probe.expectedAddress, probe.url == 0 ? server.host : std::wstring()) << c.name;
        }
    }
}

// The ping query takes the smaller of the caller's time-out and its own 350 ms, so a caller asking
// for 200 ms does not wait longer for the sake of a ping.
TEST(ServerQuery, ShortTimeOutAlsoBoundsThePingQuery)
{
    const lc::Server server = serverAt(lc::mainServerAddress.get(), lc::mainServerPort);
    FakeNetwork net;
    net.bodies[0] = statusText(server, 0, 5);
    net.sampAnswers = {infoWith(1, 0, 3)};
    lc::queryServer(server, 200, false, net.operations());
    ASSERT_EQ(net.sampCalls.size(), 1u);
    EXPECT_EQ(net.sampCalls[0].timeoutMs, 200u);
}

TEST(ServerQuery, PublicOnlyWithoutUsableStatusFailsWithTheStatusMessage)
{
    const lc::Server server = serverAt(lc::mainServerAddress.get(), lc::mainServerPort);
    // With no bodies scripted, every URL answers HTTP 404, and with no UDP answers every UDP call
    // times out. The two messages therefore show which transport's error reaches the caller.
    FakeNetwork net;
    EXPECT_EQ(messageOf([&] { lc::queryServer(server, 1800, true, net.operations()); }), "HTTP 404");
    EXPECT_TRUE(net.sampCalls.empty());
    // Without the flag the UDP query's failure is the query's failure.
    EXPECT_EQ(messageOf([&] { lc::queryServer(server, 1800, false, net.operations()); }), "Server query timed out");
}

// ---- queryServer over loopback ---------------------------------------------

std::string mirrorHost(const MirrorFolder& mirror, const char* copy)
{
    return lc::wideToUtf8(mirror.httpsUrl(copy)).substr(std::string("https://").size());
}

TEST(ServerQueryLoopback, OtherServerAnswersOverUdpOrTimesOut)
{
    {
        UdpResponder responder(replyWith(77, 60ms));
        const lc::ServerInfo info = lc::queryServer(serverAt(L"127.0.0.1", responder.port()), 1800, false);
        EXPECT_EQ(info.playing, 77);
        // The responder waits 60 ms before it answers. The bound is 5 ms lower so that timer
        // rounding cannot fail the test, yet a ping that leaves out the wait still would.
        EXPECT_GE(info.pingMs, 55);
        EXPECT_FALSE(info.pingFromHttp);
        EXPECT_EQ(responder.requests(), 1);
    }
    // This responder receives requests but never replies. Both attempts must reach it before the
    // query gives up, hence the 2 expected below.
    UdpResponder silent(replyWith(std::nullopt));
    EXPECT_EQ(messageOf([&] { lc::queryServer(serverAt(L"127.0.0.1", silent.port()), 600, false); }),
              "Server query timed out");
    EXPECT_EQ(silent.requests(), 2);
}

TEST(ServerQueryLoopback, ProjectServerTakesFreshStatusFromTheMirrorAndPingFromUdp)
{
    UdpResponder responder(replyWith(9, 40ms));
    // The roster flag makes this a project server, since a loopback address on a port chosen at
    // run time would not qualify by itself.
    const lc::Server server = serverAt(L"127.0.0.1", responder.port(), true);
    MirrorFolder mirror("query");
    // Only copy a gets a file, so the 321 players can come from nowhere else: b and c have nothing
    // to serve, and the UDP reply says 9.
    mirror.write("a/tv/status.json", statusText(server, 10, 321));
    const lc::BuildValue<std::string>::Override primary(lc::mirrorHost, mirrorHost(mirror, "a"));
    const lc::BuildValue<lc::PublicStatusHosts>::Override hosts(lc::publicStatusHosts,
                                                                {mirrorHost(mirror, "b"), mirrorHost(mirror, "c")});

    const lc::ServerInfo info = lc::queryServer(server, 1800, false);
    EXPECT_EQ(info.playing, 321);
    EXPECT_GE(info.ageSeconds, 10u);
    // Above 15 s the status would no longer count as fresh and the UDP counts would replace it.
    // The range from 10 to 15 therefore leaves room for a slow run without allowing the other
    // path.
    EXPECT_LE(info.ageSeconds, 15u);
    EXPECT_GE(info.pingMs, 35);
    EXPECT_FALSE(info.pingFromHttp);
    EXPECT_EQ(responder.requests(), 1);  // the one-attempt ping query
}

TEST(ServerQueryLoopback, ProjectServerWithOldStatusTakesTheUdpCounts)
{
    UdpResponder responder(replyWith(9));
    const lc::Server server = serverAt(L"127.0.0.1", responder.port(), true);
    MirrorFolder mirror("query-old");
    // All three copies are equally old, so trying further URLs cannot turn up a fresh one. The
    // paths also show the layout: the primary host serves its copy under tv, the other hosts under
    // downloads.
    for (const char* copy : {"a/tv/status.json", "b/downloads/server-status.json", "c/downloads/server-status.json"})
        mirror.write(copy, statusText(server, 40, 321));
    const lc::BuildValue<std::string>::Override primary(lc::mirrorHost, mirrorHost(mirror, "a"));
    const lc::BuildValue<lc::PublicStatusHosts>::Override hosts(lc::publicStatusHosts,
                                                                {mirrorHost(mirror, "b"), mirrorHost(mirror, "c")});

    const lc::ServerInfo info = lc::queryServer(server, 1800, false);
    EXPECT_EQ(info.playing, 9);
    // Counts from UDP are current when they arrive, so their age is 0 rather than the 40 s of the
    // document they replace.
    EXPECT_EQ(info.ageSeconds, 0u);
    EXPECT_GE(info.pingMs, 0);
    EXPECT_EQ(responder.requests(), 1);

    // Public only: the old status itself, and the game server is not asked.
    const lc::ServerInfo status = lc::queryServer(server, 1800, true);
    EXPECT_EQ(status.playing, 321);
    EXPECT_GE(status.ageSeconds, 40u);
    EXPECT_EQ(responder.requests(), 1);
}

// ---- live status of the server record --------------------------------------

constexpr uint64_t T = 1'000'000;

// The held state is produced by applyQueryResult itself, so its fields agree with each other as
// they would in use. The age grows from the given tick: 1 s old at T - 3000 is 4 s old at T.
lc::Server heldServer(uint64_t tick, uint32_t ageSeconds, int32_t playing)
{
    lc::Server server = serverAt(L"127.0.0.1", 7777);
    lc::applyQueryResult(server, infoWith(playing, ageSeconds), tick);
    return server;
}

TEST(ServerLiveStatus, MergeAcceptsOrRefusesByAgeAndKeepsThePingOnlyWithValidCounts)
{
    lc::Server empty = serverAt(L"127.0.0.1", 7777);
    struct Case {
        const char* name;
        lc::Server before;
        std::optional<lc::ServerInfo> result;
        int32_t playing;
        bool valid;
        bool stale;
        int32_t ping;
        uint32_t statusAge;
    };
    lc::ServerInfo httpPing = infoWith(70, 2, 80);
    httpPing.pingFromHttp = true;
    // Ages are compared as they stand at T. The held status in several rows is then 4 s old, so a
    // result of 5 s is refused and one of 4 s is accepted. A refused result still supplies its
    // ping of 20, because the held counts remain valid. The status held from T - 90000 is 91 s old
    // by then, past the limit of 90, so after a failed query nothing valid is left to show.
    const Case cases[] = {
        {"fresh result accepted", empty, infoWith(50, 0, 20), 50, true, false, 20, 0},
        {"result of 16 s accepted but stale", empty, infoWith(50, 16, 20), 50, true, true, 20, 16},
        {"result of 90 s accepted", empty, infoWith(50, 90, 20), 50, true, true, 20, 90},
        {"result of 91 s into nothing: no ping, no flags", empty, infoWith(50, 91, 20), 0, false, false, -1, 0},
        {"older than held: refused, held kept, stale, ping kept", heldServer(T - 3000, 1, 11), infoWith(50, 5, 20), 11,
         true, true, 20, 1},
        {"as old as held: accepted", heldServer(T - 3000, 1, 11), infoWith(50, 4, 20), 50, true, false, 20, 4},
        {"failed query: held kept, stale, no ping", heldServer(T - 3000, 1, 11), std::nullopt, 11, true, true, -1, 1},
        {"failed query after held aged out", heldServer(T - 90000, 1, 11), std::nullopt, 11, false, false, -1, 1},
        {"unmeasured ping stays -1", empty, infoWith(50, 0, -1), 50, true, false, -1, 0},
        {"HTTPS ping is marked estimated", empty, httpPing, 70, true, false, 80, 2},
    };
    for (const Case& c : cases) {
        lc::Server server = c.before;
        lc::applyQueryResult(server, c.result, T);
        // Set even when the query failed, which tells a server that did not answer from one that
        // was never asked.
        EXPECT_TRUE(server.queried) << c.name;
        EXPECT_EQ(server.playing, c.playing) << c.name;
        EXPECT_EQ(server.liveValid, c.valid) << c.name;
        EXPECT_EQ(server.liveStale, c.stale) << c.name;
        EXPECT_EQ(server.pingMs, c.ping) << c.name;
        EXPECT_EQ(server.pingEstimated, c.result && c.result->pingFromHttp && c.ping >= 0) << c.name;
        // The ping has its own tick, because it expires separately from the counts; without a ping
        // the tick goes back to 0.
        EXPECT_EQ(server.pingTickMs, c.ping >= 0 ? T : 0) << c.name;
        // This is the age as it was received, not a running one. A refusal leaves it alone, so the
        // held status still reads 1 here although it is 4 s old at T.
        EXPECT_EQ(server.statusAgeSeconds, c.statusAge) << c.name;
    }
}

TEST(ServerLiveStatus, AcceptedResultTakesTheLiveLimitAndWaiting)
{
    lc::Server server = serverAt(L"127.0.0.1", 7777);
    lc::ServerInfo info = infoWith(150, 3);
    info.limit = 200;
    info.waiting = 12;
    lc::applyQueryResult(server, info, T);
    EXPECT_EQ(server.maxOnline, 200);
    EXPECT_EQ(server.waiting, 12);
    EXPECT_EQ(server.statusTickMs, T);
    EXPECT_TRUE(server.hasStatus);
    // The age on receipt and the time since then add up: 3 s is 3000 ms, plus 250 ms gives 3250. A
    // tick from before the status yields no age instead of an unsigned difference that wraps round
    // to a huge one.
    EXPECT_EQ(lc::statusAgeMs(server, T + 250), std::optional<uint64_t>(3250));
    EXPECT_EQ(lc::statusAgeMs(server, T - 1), std::nullopt);
    EXPECT_EQ(lc::statusAgeMs(serverAt(L"127.0.0.1", 7777), T), std::nullopt);
}

TEST(ServerLiveStatus, RefreshTurnsStaleThenDropsThePingThenInvalidates)
{
    lc::Server server = serverAt(L"127.0.0.1", 7777);
    lc::applyQueryResult(server, infoWith(50, 0, 25), T);
    const std::map<uint64_t, const char*> changes = {
        {T + 15001, "stale"}, {T + 30001, "ping dropped"}, {T + 90001, "invalid"}};
    // Every millisecond is tried, so each change must be reported exactly once and at the exact
    // tick. The limits are inclusive: at T + 15000 the status is still fresh, and one millisecond
    // later it is stale. The ping goes after 30 s and the counts after 90 s.
    for (uint64_t now = T; now <= T + 95000; ++now) {
        const bool changed = lc::refreshLiveState(server, now);
        const auto expected = changes.find(now);
        // Stops at the first wrong tick; carrying on could print tens of thousands of failures.
        ASSERT_EQ(changed, expected != changes.end()) << "at T + " << (now - T);
    }
    EXPECT_FALSE(server.liveValid);
    EXPECT_FALSE(server.liveStale);
    EXPECT_EQ(server.pingMs, -1);
    EXPECT_EQ(server.playing, 50);  // counts are hidden, not forgotten
}

TEST(ServerLiveStatus, RefusalMarkPersistsUntilAResultIsAccepted)
{
    lc::Server server = heldServer(T - 3000, 1, 11);
    // The held status is only 4 s old here, so age alone would not make it stale. The failed query
    // marks it, and the refresh one second later must not clear that mark just because the status
    // is still young.
    lc::applyQueryResult(server, std::nullopt, T);
    ASSERT_TRUE(server.liveStale);
    EXPECT_FALSE(lc::refreshLiveState(server, T + 1000));
    EXPECT_TRUE(server.liveStale);
    lc::applyQueryResult(server, infoWith(12, 0), T + 2000);
    EXPECT_FALSE(server.liveStale);
    EXPECT_EQ(server.playing, 12);
}

TEST(ServerLiveStatus, ResultsReachEveryModelServerWithTheSameEndpointOnly)
{
    lc::LauncherModel live;
    // Servers 0, 1 and 2 all share id 3, and server 2 differs only in its port. It must stay
    // untouched, which shows that results are matched by host and port and not by id.
    live.servers = {serverAt(L"127.0.0.1", 7777), serverAt(L"127.0.0.1", 7777), serverAt(L"127.0.0.1", 7778),
                    serverAt(L"127.0.0.2", 7777)};
    live.servers[3].id = 4;
    lc::LauncherModel model = live;

    const std::vector<lc::ServerQueryResult> results = {
        {live.servers[0], infoWith(40, 0, 10), true},
        {live.servers[3], {}, false},
    };
    lc::applyQueryResults(model, results, T);
    for (int i : {0, 1}) {
        EXPECT_EQ(model.servers[i].playing, 40);
        EXPECT_TRUE(model.servers[i].liveValid);
        EXPECT_EQ(model.servers[i].pingMs, 10);
    }
    EXPECT_FALSE(model.servers[2].queried);
    EXPECT_TRUE(model.servers[3].queried);
    EXPECT_FALSE(model.servers[3].liveValid);
    EXPECT_FALSE(model.servers[3].hasStatus);
    for (const lc::Server& server : live.servers) EXPECT_FALSE(server.queried);  // the live model is untouched
}

TEST(ServerLiveStatus, FailedQueryBecomesAResultMarkedNotOk)
{
    UdpResponder silent(replyWith(std::nullopt));
    const lc::Server server = serverAt(L"127.0.0.1", silent.port());
    // The time-out comes back as a value instead of an exception. The result still names its
    // server, which applyQueryResults needs to find the matching records.
    const lc::ServerQueryResult result = lc::queryServerResult(server, 300, false);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.server.port, server.port);
}

}  // namespace
