#include <gtest/gtest.h>
#include "testing/udp_responder.h"

#include <winsock2.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/text.h"
#include "launcher/config/samp_query.h"
#include "core/winsock_start.h"
#include "testing/error_message.h"

namespace {

using lc::testing::littleEndian;
using lc::testing::text;

using lc::testing::messageOf;
using namespace std::chrono_literals;

// Values for one information reply, with defaults the parser accepts. Tests fill it by position,
// so the member order matters: {11, 10} sets players and maximum and leaves the texts and the flag
// at their defaults.
struct ReplyFields {
    std::uint16_t players = 7;
    std::uint16_t maximum = 1000;
    std::string hostname = "Host";
    std::string gamemode = "Mode";
    std::string language = "Lang";
    char passwordFlag = 0;
};

// Builds a full reply: the 11-byte request echoed back, one flag byte, two 2-byte counts, then
// three texts, each behind a 4-byte length. With the defaults that is 11 + 1 + 4 + 3 * (4 + 4) =
// 40 bytes. The flag is added as a char, so a value of 0 still puts a byte into the string.
std::string reply(const std::string& request, const ReplyFields& f = {})
{
    return request + f.passwordFlag + littleEndian(f.players, 2) + littleEndian(f.maximum, 2) + text(f.hostname) +
           text(f.gamemode) + text(f.language);
}

// The header of a reply up to the first text length.
std::string head(const std::string& request, std::uint16_t players = 7, std::uint16_t maximum = 1000)
{
    // The char '\0' adds one zero byte, the password flag; a string literal holding it would add
    // nothing. The result is 16 bytes long, and tests append their own lengths behind it to build
    // broken texts.
    return request + '\0' + littleEndian(players, 2) + littleEndian(maximum, 2);
}

lc::Server serverAt(const std::wstring& host, int32_t port)
{
    lc::Server server;
    server.host = host;
    server.port = port;
    return server;
}

// Echo shared by the parser tests. Bytes 0 to 3 are the tag, 4 to 7 the address, 8 and 9 the port
// and 10 the opcode; tests that spoil single bytes count on these positions.
const std::string kRequest = lc::sampInformationRequest(serverAt(L"127.0.0.1", 7777));

using lc::testing::UdpResponder;
using Answer = UdpResponder::Answer;
using Script = UdpResponder::Script;

// Turns a reply builder into a script that answers each request alike, whatever its index. The
// lambda holds its own copy of make, so the script stays valid after this function returns.
Script always(std::function<std::string(const std::string&)> make)
{
    return [make](const std::string& request, int) { return Answer{make(request)}; };
}

TEST(SampQuery, RequestCarriesTheAddressInOrderAndThePortLowByteFirst)
{
    // 7777 is 0x1E61, so 0x61 goes first. The explicit length 11 is needed because the address
    // holds a zero byte, at which the constructor without a length would stop.
    EXPECT_EQ(lc::sampInformationRequest(serverAt(L"192.168.0.10", 7777)),
              std::string("SAMP\xC0\xA8\x00\x0A\x61\x1E\x69", 11));
}

TEST(SampQuery, OnlyDottedIpv4AddressesWithAPortAreQueried)
{
    // The rows cover a name instead of an address, ports outside 1 to 65535, octets above 255, too
    // few or too many parts, an empty part, stray spaces and a sign. In the last row \x0661 is one
    // wide character, the Arabic-Indic digit one, which a digit test open to all Unicode digits
    // would let through.
    const struct {
        const wchar_t* host;
        int32_t port;
    } cases[] = {{L"localhost", 7777}, {L"127.0.0.1", 0},      {L"127.0.0.1", 65536}, {L"127.0.0.1", -1},
                 {L"256.0.0.1", 7777}, {L"1.2.3", 7777},       {L"1.2.3.4.5", 7777},  {L"", 7777},
                 {L" 1.2.3.4", 7777},  {L"1.2.3.4 ", 7777},    {L"1..3.4", 7777},     {L"1.2.3.1000", 7777},
                 {L"-1.2.3.4", 7777},  {L"\x0661.2.3.4", 7777}};
    for (const auto& c : cases) {
        const lc::Server server = serverAt(c.host, c.port);
        EXPECT_EQ(messageOf([&] { lc::querySampInformation(server, 1000, 1); }),
                  "Server query requires a valid IPv4 address and port")
            << lc::wideToUtf8(c.host) << " port " << c.port;
    }
    // The upper end of both ranges must still pass. Calling the request builder instead of the
    // query keeps this test from sending to the broadcast address.
    EXPECT_NO_THROW(lc::sampInformationRequest(serverAt(L"255.255.255.255", 65535)));
}

TEST(SampQuery, AttemptTimeoutIsTheClampedTimeoutSharedAmongAttempts)
{
    // The timeout is first clamped to 200..5000 ms and then divided, with the fraction dropped:
    // 100 with 2 attempts becomes 200 / 2 = 100, and 9000 with 2 becomes 5000 / 2 = 2500. Zero
    // attempts count as one, and 200 / 1000, which would give 0, is raised to 1 ms.
    const struct {
        unsigned timeout, attempts;
        unsigned long expected;
    } cases[] = {{1800, 2, 900},  {100, 2, 100},   {100, 1, 200},   {9000, 1, 5000},
                 {9000, 2, 2500}, {5000, 3, 1666}, {1000, 0, 1000}, {200, 1000, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(lc::sampAttemptTimeoutMs(c.timeout, c.attempts), c.expected) << c.timeout << "/" << c.attempts;
}

TEST(SampQuery, ValidReplyIsReadWithTextsAsSent)
{
    ReplyFields fields;
    fields.players = 150;
    fields.maximum = 1000;
    // The literal is split after \xB9 because a hex escape takes in every hex digit that follows,
    // and the 1 would become part of it.
    fields.hostname =
        "\xD1\xE5\xF0\xE2\xE5\xF0 \xB9"
        "1";  // Cyrillic in the servers' ANSI code page
    fields.gamemode = "RP 1.0";
    fields.language = "\xD0\xF3\xF1\xF1\xEA\xE8\xE9";
    fields.passwordFlag = 1;
    // The parser gets bytes but no timing, so the ping stays at -1, and without a queue text
    // waiting stays at 0. The texts must come back byte for byte, not converted from their code
    // page.
    const lc::ServerInfo info = lc::parseSampInformation(reply(kRequest, fields), kRequest);
    EXPECT_EQ(info.playing, 150);
    EXPECT_EQ(info.limit, 1000);
    EXPECT_EQ(info.waiting, 0);
    EXPECT_FALSE(info.admissionQueue);
    EXPECT_EQ(info.pingMs, -1);
    EXPECT_FALSE(info.pingFromHttp);
    EXPECT_EQ(info.hostname, fields.hostname);
    EXPECT_EQ(info.gamemode, fields.gamemode);
    EXPECT_EQ(info.language, fields.language);
}

TEST(SampQuery, MalformedRepliesAreRefusedWithTheFaultFound)
{
    // Three valid replies, each with one byte of the echo spoiled: byte 0 lies in the tag, byte 9
    // is the high byte of the port, and byte 10 is the opcode.
    std::string wrongHeader = reply(kRequest);
    wrongHeader[0] = 'X';
    std::string wrongEcho = reply(kRequest);
    wrongEcho[9] ^= 1;
    std::string wrongOpcode = reply(kRequest);
    wrongOpcode[10] = 'c';
    const std::string shortest = head(kRequest) + text("") + text("") + text("");
    // The rows for cut texts hold at least 28 bytes, so the minimum-size check does not answer
    // first: 16 + 9 for "hostn" + 3 stray bytes is exactly 28, and the fault is then the missing
    // fourth length byte. The 4097-byte host name is there in full, so its length limit must
    // refuse it, not a lack of bytes. With 0xFFFFFFFF, a 32-bit sum of offset and length would
    // wrap and seem to fit.
    const struct {
        const char* name;
        std::string reply;
        const char* expected;
    } cases[] = {
        {"28 bytes with three empty texts", shortest, "no error"},
        {"texts of exactly 4096 bytes", reply(kRequest, {1, 1, std::string(4096, 'h'), "m", "l"}), "no error"},
        {"27 bytes", shortest.substr(0, 27), "Invalid SA-MP information response"},
        {"nothing but the echo", kRequest, "Invalid SA-MP information response"},
        {"wrong header", wrongHeader, "Invalid SA-MP information response"},
        {"wrong echo of the port", wrongEcho, "Invalid SA-MP information response"},
        {"wrong opcode", wrongOpcode, "Invalid SA-MP information response"},
        {"password flag 2", reply(kRequest, {7, 1000, "h", "m", "l", 2}), "Invalid SA-MP information response"},
        {"8193 bytes", reply(kRequest, {7, 1000, std::string(4096, 'h'), std::string(4069, 'm'), ""}),
         "Invalid SA-MP information response"},
        {"maximum players 0", reply(kRequest, {0, 0}), "Invalid SA-MP player counts"},
        {"players above the maximum", reply(kRequest, {11, 10}), "Invalid SA-MP player counts"},
        {"host-name length above 4096", head(kRequest) + littleEndian(4097, 4) + std::string(4097, 'h'),
         "Truncated SA-MP string"},
        {"length 0xFFFFFFFF", head(kRequest) + littleEndian(0xFFFFFFFF, 4) + std::string(8, 'h'),
         "Truncated SA-MP string"},
        {"host name cut off", head(kRequest) + littleEndian(100, 4) + std::string(20, 'h'), "Truncated SA-MP string"},
        {"language cut off", head(kRequest) + text("h") + text("m") + littleEndian(3, 4) + "xy",
         "Truncated SA-MP string"},
        {"game-mode length cut off", head(kRequest) + text("hostn") + "abc", "Truncated SA-MP string length"},
        {"language length cut off", head(kRequest) + text("") + text("mo") + "ab", "Truncated SA-MP string length"},
        {"one byte after the language", reply(kRequest) + "x", "Unexpected SA-MP response trailer"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(messageOf([&] { lc::parseSampInformation(c.reply, kRequest); }), c.expected) << c.name;
    }
    EXPECT_EQ(shortest.size(), 28u);
    // 16 + 4100 + 4073 + 4 = 8193, one above the size limit. The index is the position of the
    // "8193 bytes" row, so it must change when a row is added before that one.
    EXPECT_EQ(cases[8].reply.size(), 8193u);
}

TEST(SampQuery, QueueFormOfTheGameModeGivesTheAdmissionCountsWhenConsistent)
{
    // The three numbers are limit, playing and waiting. The rows fit a cap of 1000 on playing plus
    // waiting: 1 + 999 passes, 150 + 851 = 1001 does not. A text that differs in spacing, sign,
    // case or number count, or whose numbers are out of range, is no error; the reply's own
    // counts, 7 of 1000, then stand with nobody waiting.
    const struct {
        const char* gamemode;
        bool queue;
        int32_t limit, playing, waiting;
    } cases[] = {
        {"TREVALON Q1 200 150 12", true, 200, 150, 12},
        {"TREVALON Q1 1000 0 0", true, 1000, 0, 0},
        {"TREVALON Q1 1 1 999", true, 1, 1, 999},
        {"TREVALON Q1 007 3 0", true, 7, 3, 0},
        {"TREVALON Q1 200 150", false, 1000, 7, 0},
        {"TREVALON Q1 200 150 12 ", false, 1000, 7, 0},
        {"TREVALON Q1 200 150 12 4", false, 1000, 7, 0},
        {"TREVALON Q1 200 -150 12", false, 1000, 7, 0},
        {"TREVALON Q1 +200 150 12", false, 1000, 7, 0},
        {"TREVALON Q1 200  150 12", false, 1000, 7, 0},
        {"TREVALON Q1 1001 150 12", false, 1000, 7, 0},
        {"TREVALON Q1 0 0 0", false, 1000, 7, 0},
        {"TREVALON Q1 200 201 0", false, 1000, 7, 0},
        {"TREVALON Q1 200 150 851", false, 1000, 7, 0},
        {"TREVALON Q1 200 150 1001", false, 1000, 7, 0},
        {"TREVALON Q1 200 150 2147483648", false, 1000, 7, 0},
        {"TREVALON Q1 ", false, 1000, 7, 0},
        {"TREVALON Q1", false, 1000, 7, 0},
        {"trevalon q1 200 150 12", false, 1000, 7, 0},
        {"TREVALON Q2 200 150 12", false, 1000, 7, 0},
    };
    for (const auto& c : cases) {
        const lc::ServerInfo info =
            lc::parseSampInformation(reply(kRequest, {7, 1000, "h", c.gamemode, "l"}), kRequest);
        EXPECT_EQ(info.admissionQueue, c.queue) << c.gamemode;
        EXPECT_EQ(info.limit, c.limit) << c.gamemode;
        EXPECT_EQ(info.playing, c.playing) << c.gamemode;
        EXPECT_EQ(info.waiting, c.waiting) << c.gamemode;
        // The game mode is kept whole even when its numbers supplied the counts.
        EXPECT_EQ(info.gamemode, c.gamemode);
    }
}

TEST(SampQuery, ServerAnswerIsReadWithItsPing)
{
    const std::string hostname = "\xD2\xF0\xE5\xE2\xE0\xEB\xEE\xED RP";  // CP1251 bytes, kept as sent
    UdpResponder responder([&](const std::string& request, int) {
        // The reply's own maximum is 1000 while the queue text says 200, so the check of the limit
        // below shows that the queue text wins.
        return Answer{reply(request, {150, 1000, hostname, "TREVALON Q1 200 150 12", "ru"}), 120ms};
    });
    const lc::Server server = serverAt(L"127.0.0.1", responder.port());
    const lc::ServerInfo info = lc::querySampInformation(server, 3000, 1);
    EXPECT_EQ(responder.lastRequest(), lc::sampInformationRequest(server));
    EXPECT_EQ(info.hostname, hostname);
    EXPECT_EQ(info.language, "ru");
    EXPECT_TRUE(info.admissionQueue);
    EXPECT_EQ(info.limit, 200);
    EXPECT_EQ(info.playing, 150);
    EXPECT_EQ(info.waiting, 12);
    EXPECT_FALSE(info.pingFromHttp);
    // The responder waits 120 ms before it answers; the round trip includes it.
    EXPECT_GE(info.pingMs, 115);
    // The single attempt may last 3000 ms, so an answer in time has a shorter ping.
    EXPECT_LT(info.pingMs, 3000);
    EXPECT_EQ(responder.requests(), 1);
}

TEST(SampQuery, MalformedAnswerEndsTheQueryWithoutAnotherAttempt)
{
    // The same kinds of fault, now received over UDP. The 5000-byte host name makes a datagram of
    // 16 + 4 + 5000 = 5020 bytes, which is within the size limit, so the text limit has to refuse
    // it.
    const struct {
        const char* name;
        std::function<std::string(const std::string&)> make;
        const char* expected;
    } cases[] = {
        {"short", [](const std::string& r) { return reply(r).substr(0, 20); }, "Invalid SA-MP information response"},
        {"wrong header", [](const std::string& r) { return "PMAS" + reply(r).substr(4); },
         "Invalid SA-MP information response"},
        {"echo of another port",
         [](const std::string& r) {
             std::string bytes = reply(r);
             // Byte 8 is the low byte of the port, so the echo no longer matches the request.
             bytes[8] ^= 0x40;
             return bytes;
         },
         "Invalid SA-MP information response"},
        {"datagram above 8192 bytes", [](const std::string& r) { return reply(r) + std::string(8200, 'x'); },
         "Invalid SA-MP information response"},
        {"oversize host-name length",
         [](const std::string& r) { return head(r) + littleEndian(5000, 4) + std::string(5000, 'h'); },
         "Truncated SA-MP string"},
        {"players above the maximum",
         [](const std::string& r) {
             return reply(r, {9, 8});
         },
         "Invalid SA-MP player counts"},
    };
    for (const auto& c : cases) {
        UdpResponder responder(always(c.make));
        const lc::Server server = serverAt(L"127.0.0.1", responder.port());
        EXPECT_EQ(messageOf([&] { lc::querySampInformation(server, 2000, 3); }), c.expected) << c.name;
        // Three attempts are allowed, yet one request must be all: a wrong answer is final, while
        // silence leads to a resend.
        EXPECT_EQ(responder.requests(), 1) << c.name;
    }
}

TEST(SampQuery, SilentServerTimesOutAfterEveryAttempt)
{
    UdpResponder responder([](const std::string&, int) { return std::optional<Answer>(); });
    const lc::Server server = serverAt(L"127.0.0.1", responder.port());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(messageOf([&] { lc::querySampInformation(server, 600, 2); }), "Server query timed out");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // 600 ms over 2 attempts gives 300 ms each, about 600 ms in all. The bound of 500 ms leaves
    // room for timer error but still fails if the query gives up after one attempt.
    EXPECT_GE(elapsed, 500ms);
    EXPECT_LT(elapsed, 5s);
    EXPECT_EQ(responder.requests(), 2);
}

TEST(SampQuery, AnswerToALaterAttemptHasNoPing)
{
    UdpResponder responder([](const std::string& request, int index) {
        // An empty optional means no answer. The first request goes unanswered, so the query sends
        // again after 1000 / 2 = 500 ms and gets its reply.
        return index == 0 ? std::optional<Answer>() : Answer{reply(request, {42, 100})};
    });
    const lc::Server server = serverAt(L"127.0.0.1", responder.port());
    const lc::ServerInfo info = lc::querySampInformation(server, 1000, 2);
    EXPECT_EQ(info.playing, 42);
    EXPECT_EQ(info.limit, 100);
    // The request carries no attempt number, so a reply after a resend could belong to either
    // send. Its round trip is unknown, which -1 expresses.
    EXPECT_EQ(info.pingMs, -1);
    EXPECT_EQ(responder.requests(), 2);
}

}  // namespace
