/*
 * Runs httpGet against local servers and checks what each request kind accepts, delivers and
 * reports. MirrorFolder serves real files and logs the ranges asked for, while the fault server
 * misbehaves as its URL says and records requests under an id. The helper get gathers delivered
 * chunks and turns the result or exception into a short text, so most tests are tables of request
 * and expected outcome. Limits, cancellation and timeouts are checked against the clock, and the
 * last tests call the deadline, timing and error-code helpers directly, without a network.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/http_get.h"
#include "core/text.h"
#include "core/transfer_errors.h"
#include "testing/loopback.h"
#include "testing/transfer_outcome.h"

namespace {

using lc::RequestKind;
using lc::testing::faultRequests;
using lc::testing::faultUrl;
using lc::testing::mirrorAccesses;
using lc::testing::MirrorFolder;
using lc::testing::patternBytes;
using lc::testing::transferOutcome;
using lc::testing::uniqueName;
using Clock = std::chrono::steady_clock;

// What one request left behind. The body keeps the chunks delivered before a failure, so tests can
// check partial results too.
struct Fetch {
    std::string outcome;
    std::string body;
    std::size_t largestChunk = 0;
};

// Makes one request and never lets its exception out: transferOutcome gives "ok" or a text such as
// "HTTP 404" or "network 12002".
Fetch get(const std::wstring& url, const lc::HttpGetOptions& options)
{
    Fetch f;
    f.outcome = transferOutcome([&] {
        lc::httpGet(
            url,
            [&](std::string_view chunk) {
                f.body.append(chunk);
                f.largestChunk = std::max(f.largestChunk, chunk.size());
            },
            options);
    });
    return f;
}

// A fault-server URL tagged with this test's id, so its requests can be found.
std::wstring fault(const std::string& id, const std::string& pathAndQuery, bool https = false)
{
    // The id has to join a query that may already exist: "ok?size=10" continues with "&id=", a
    // path without a query gets "?id=".
    const char separator = pathAndQuery.find('?') == std::string::npos ? '?' : '&';
    return faultUrl(pathAndQuery + separator + "id=" + id, https);
}

std::string narrow(const std::wstring& text)
{
    return lc::wideToUtf8(text);
}

TEST(HttpGet, InvalidUrlsFailBeforeAnyConnection)
{
    const std::string id = uniqueName("invalid");
    const std::string port = lc::testing::requireEnv("LC_TEST_FAULT_PORT");
    // A working address on the running fault server, so a request that slipped through would
    // succeed and be recorded there under the id.
    const std::string target = "127.0.0.1:" + port + "/ok?size=10&id=" + id;
    // Plain http is refused for StrictHttps with the same message as a malformed URL. A user name
    // or password in the URL is refused too, even an empty user name with a password.
    struct Case {
        std::string url;
        RequestKind kind;
    } cases[] = {
        {"http://" + target, RequestKind::StrictHttps},
        {"ftp://" + target, RequestKind::Standard},
        {"http://user@" + target, RequestKind::Standard},
        {"http://user:secret@" + target, RequestKind::Probe},
        {"https://:secret@" + target, RequestKind::Manifest},
        {"", RequestKind::Standard},
        {"not a url", RequestKind::Segment},
    };
    for (const auto& c : cases)
        EXPECT_EQ(get(lc::utf8ToWide(c.url), {.kind = c.kind, .maxBytes = 10, .rangeEnd = 10}).outcome,
                  "error: Invalid HTTP(S) URL")
            << c.url;
    // No recorded request proves that the refusal came before anything was sent.
    EXPECT_TRUE(faultRequests(id).empty());
}

TEST(HttpGet, DeliversWholeFilesInChunksOfAtMost64KiB)
{
    MirrorFolder mirror("whole");
    // Four chunks of 64 KiB hold 262144 bytes, so 300000 bytes need at least five deliveries.
    const std::string content = patternBytes(0, 300000);
    mirror.write("file.bin", content);
    for (const auto& url : {mirror.httpsUrl("file.bin"), mirror.httpUrl("file.bin")}) {
        const Fetch f = get(url, {.fileSize = content.size()});
        EXPECT_EQ(f.outcome, "ok") << narrow(url);
        // Compared inside EXPECT_TRUE so that a mismatch does not print both bodies in full.
        EXPECT_TRUE(f.body == content) << narrow(url);
        EXPECT_LE(f.largestChunk, 65536u);
    }
}

TEST(HttpGet, ResumeAtAnOffsetAsksForTheRestOfTheFile)
{
    MirrorFolder mirror("resume");
    mirror.write("file.bin", patternBytes(0, 5000));
    // Resuming a 5000-byte file at 1000 leaves 4000 bytes, and the body holds only those, not the
    // start of the file.
    const Fetch f = get(mirror.httpsUrl("file.bin"), {.fileSize = 5000, .rangeStart = 1000});
    EXPECT_EQ(f.outcome, "ok");
    EXPECT_TRUE(f.body == patternBytes(1000, 4000));
    const auto log = mirrorAccesses(mirror.name());
    ASSERT_EQ(log.size(), 1u);
    // A resume names no last byte, unlike a segment, which states both ends.
    EXPECT_EQ(log[0].range, "bytes=1000-");
    EXPECT_EQ(log[0].status, 206);
}

TEST(HttpGet, ResumeIsRejectedUnlessTheServerSendsExactlyTheRest)
{
    const std::string id = uniqueName("resume-rejected");
    // A resumed body is added to bytes already on disk, so the start, last byte and total must all
    // fit: only 1000-4999/5000 does. A server that ignores the range or answers 416 also means
    // that resuming is impossible, while 404 stays an ordinary HTTP failure.
    struct Case {
        std::string path, outcome;
    } cases[] = {
        {"ignore-range?size=5000", "resume rejected"},
        {"status?code=416", "resume rejected"},
        {"content-range?size=5000", "resume rejected"},  // no Content-Range at all
        {"content-range?size=5000&value=bytes%201000-4999/5001", "resume rejected"},
        {"content-range?size=5000&value=bytes%201000-4998/5000", "resume rejected"},
        {"content-range?size=5000&value=bytes%201000-4999/5000", "ok"},
        {"status?code=404", "HTTP 404"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(get(fault(id, c.path), {.fileSize = 5000, .rangeStart = 1000}).outcome, c.outcome) << c.path;
}

TEST(HttpGet, SegmentAsksForItsRangeAndGetsOnlyThatRange)
{
    MirrorFolder mirror("segment");
    mirror.write("file.bin", patternBytes(0, 10000));
    // The end is exclusive here but inclusive in the HTTP header: begin 4096 and end 10000 ask for
    // bytes=4096-9999, which is 5904 bytes. The last case is a single byte.
    struct Case {
        std::uint64_t begin, end;
        std::string range;
    } cases[] = {
        {0, 4096, "bytes=0-4095"},
        {4096, 10000, "bytes=4096-9999"},
        {9999, 10000, "bytes=9999-9999"},
    };
    for (const auto& c : cases) {
        const Fetch f =
            get(mirror.httpsUrl("file.bin"),
                {.kind = RequestKind::Segment, .fileSize = 10000, .rangeStart = c.begin, .rangeEnd = c.end});
        EXPECT_EQ(f.outcome, "ok") << c.range;
        EXPECT_TRUE(f.body == patternBytes(c.begin, c.end - c.begin)) << c.range;
    }
    const auto log = mirrorAccesses(mirror.name(), std::size(cases));
    ASSERT_EQ(log.size(), std::size(cases));
    // The requests ran one after another, so the log has the order of the table.
    for (std::size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log[i].range, cases[i].range);
}

TEST(HttpGet, SegmentIsRefusedWhenRangesAreUnsupportedOrMisstated)
{
    const std::string id = uniqueName("segment-refused");
    // Two kinds of refusal are kept apart: a server that does not serve the range gives "range
    // unavailable", while a 206 answer with a missing or wrong Content-Range is an error. The
    // start is left at its default, so the range asked for is 0-4095.
    struct Case {
        std::string path, outcome;
    } cases[] = {
        {"ignore-range?size=10000", "range unavailable"},
        {"status?code=416", "range unavailable"},
        {"content-range?size=10000", "error: Сервер вернул неверный диапазон файла"},
        {"content-range?size=10000&value=bytes%200-4095/10001", "error: Сервер вернул неверный диапазон файла"},
        {"content-range?size=10000&value=bytes%200-4095/10000", "ok"},
        {"status?code=503", "HTTP 503"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(get(fault(id, c.path), {.kind = RequestKind::Segment, .fileSize = 10000, .rangeEnd = 4096}).outcome,
                  c.outcome)
            << c.path;
}

TEST(HttpGet, ProbeDeliversExactlyTheFirstBytesWhateverTheServerDoes)
{
    const std::string id = uniqueName("probe");
    // A probe wants the first 1024 bytes and copes with servers that ignore ranges or have less to
    // send. An answer that starts at byte 5 is refused before anything is delivered, since the
    // caller would take it for the start of the document.
    struct Case {
        std::string path, outcome;
        std::size_t bytes;
    } cases[] = {
        {"ok?size=5000", "ok", 1024},
        {"ignore-range?size=5000", "ok", 1024},  // 200 with the whole, longer body
        {"ok?size=100", "ok", 100},              // shorter document
        {"content-range?size=5000&value=bytes%205-1028/5000", "error: Не удалось получить версию сборки", 0},
        {"content-range?size=5000", "error: Не удалось получить версию сборки", 0},
    };
    for (const auto& c : cases) {
        const Fetch f = get(fault(id, c.path), {.kind = RequestKind::Probe, .rangeEnd = 1024});
        EXPECT_EQ(f.outcome, c.outcome) << c.path;
        EXPECT_TRUE(f.body == patternBytes(0, c.bytes)) << c.path;
    }
    const auto requests = faultRequests(id);
    // One request per case: neither the odd answers nor the errors lead to a second try.
    ASSERT_EQ(requests.size(), std::size(cases));
    for (const auto& r : requests) {
        EXPECT_EQ(r.headers.value("range", ""), "bytes=0-1023");
        EXPECT_EQ(r.headers.value("cache-control", ""), "no-cache");
    }
}

TEST(HttpGet, CapOrFileSizeEndsBodiesLongerThanAllowedBeforeDeliveringThePassingChunk)
{
    MirrorFolder mirror("cap");
    mirror.write("file.bin", patternBytes(0, 200000));
    // The limit column is the bound that applies: maxBytes without a file size, otherwise the file
    // size. So a cap of 1 does not stop a 200000-byte file of known size, and a cap of 300000 does
    // not help when the size is given as 150000.
    struct Case {
        std::uint64_t maxBytes;
        std::optional<std::uint64_t> fileSize;
        std::uint64_t limit;
        std::string outcome;
    } cases[] = {
        {200000, std::nullopt, 200000, "ok"},
        {199999, std::nullopt, 199999, "error: Download exceeds expected size"},
        {150000, std::nullopt, 150000, "error: Download exceeds expected size"},
        {0, 200000, 200000, "ok"},
        {0, 199999, 199999, "error: Download exceeds expected size"},
        // A file's size takes the place of the document cap, either way.
        {1, 200000, 200000, "ok"},
        {300000, 150000, 150000, "error: Download exceeds expected size"},
    };
    for (const auto& c : cases) {
        const Fetch f = get(mirror.httpsUrl("file.bin"), {.maxBytes = c.maxBytes, .fileSize = c.fileSize});
        EXPECT_EQ(f.outcome, c.outcome) << c.maxBytes << " " << c.limit;
        // Chunks before the limit may have been delivered, but the one that would pass it is held
        // back whole.
        EXPECT_LE(f.body.size(), c.limit);
        // Whatever arrived has to be an unbroken piece from the start of the file.
        EXPECT_TRUE(f.body == patternBytes(0, f.body.size()));
    }
}

TEST(HttpGet, BodyLongerThanAnnouncedEndsAtTheAnnouncedLength)
{
    // The cap of 10000 is well above the 1500 bytes sent, so it is the announced length that ends
    // the body at 1000.
    const Fetch f = get(fault(uniqueName("longer"), "longer?size=1000&extra=500"), {.maxBytes = 10000});
    EXPECT_EQ(f.outcome, "ok");
    EXPECT_EQ(f.body.size(), 1000u);
    EXPECT_TRUE(f.body == patternBytes(0, 1000));
}

TEST(HttpGet, RedirectsFollowTheKindsPolicy)
{
    MirrorFolder mirror("redirect");
    mirror.write("file.bin", patternBytes(0, 3000));
    const std::string id = uniqueName("redirect");
    // The target URL travels inside a query, so its own reserved characters have to be escaped.
    const auto to = [](const std::wstring& url) { return lc::testing::urlEncode(lc::wideToUtf8(url)); };
    // Standard follows a redirect to https from either scheme. StrictHttps follows none, not even
    // to another https address, and reports the redirect's status as the failure.
    struct Case {
        std::string path;
        bool https;
        RequestKind kind;
        std::string outcome;
    } cases[] = {
        {"redirect?location=" + to(mirror.httpsUrl("file.bin")), true, RequestKind::Standard, "ok"},
        {"redirect?location=" + to(mirror.httpsUrl("file.bin")), false, RequestKind::Standard, "ok"},
        // WinHTTP refuses to follow from https to http: ERROR_WINHTTP_REDIRECT_FAILED.
        {"redirect?location=" + to(mirror.httpUrl("file.bin")), true, RequestKind::Standard, "network 12156"},
        {"redirect?location=" + to(mirror.httpsUrl("file.bin")), true, RequestKind::StrictHttps, "HTTP 302"},
        {"redirect?code=301&location=" + to(mirror.httpsUrl("file.bin")), true, RequestKind::StrictHttps, "HTTP 301"},
    };
    for (const auto& c : cases) {
        const Fetch f = get(fault(id, c.path, c.https), {.kind = c.kind, .maxBytes = 3000});
        EXPECT_EQ(f.outcome, c.outcome) << c.path;
        if (c.outcome == "ok") {
            EXPECT_TRUE(f.body == patternBytes(0, 3000)) << c.path;
        }
    }
}

TEST(HttpGet, UnexpectedStatusesAreHttpFailures)
{
    const std::string id = uniqueName("status");
    // 204 is a success in HTTP terms, but it brings no content, so it fails here like the error
    // codes.
    for (const int status : {404, 500, 503, 204}) {
        const std::string path = "status?code=" + std::to_string(status);
        EXPECT_EQ(get(fault(id, path), {.maxBytes = 100}).outcome, "HTTP " + std::to_string(status));
        EXPECT_EQ(get(fault(id, path, true), {.kind = RequestKind::StrictHttps, .maxBytes = 100}).outcome,
                  "HTTP " + std::to_string(status));
    }
}

TEST(HttpGet, CertificateOfAnUntrustedAuthorityIsRefused)
{
    // Wine reports every certificate failure as 12157 (Windows: 12175);
    // what matters is that nothing is delivered.
    for (const auto kind : {RequestKind::Standard, RequestKind::StrictHttps}) {
        const Fetch f = get(lc::testing::untrustedUrl("ok?size=100"), {.kind = kind, .maxBytes = 100});
        EXPECT_TRUE(f.outcome.starts_with("network ")) << f.outcome;
        EXPECT_TRUE(f.body.empty());
    }
}

TEST(HttpGet, SpeedLimitKeepsTheAverageRateAtOrBelowTheLimit)
{
    MirrorFolder mirror("speed");
    mirror.write("file.bin", patternBytes(0, 300000));
    const auto began = Clock::now();
    // 300000 bytes at 100000 bytes a second take 3 seconds. The call may not return earlier, so
    // the time owed for the last chunk has to be waited out as well.
    const Fetch f = get(mirror.httpsUrl("file.bin"), {.fileSize = 300000, .speedLimit = 100000});
    const auto elapsed = Clock::now() - began;
    EXPECT_EQ(f.outcome, "ok");
    EXPECT_EQ(f.body.size(), 300000u);
    EXPECT_GE(elapsed, std::chrono::milliseconds(3000));
}

TEST(HttpGet, CancelledBeforeTheStartMakesNoRequest)
{
    const std::string id = uniqueName("cancel");
    // The flag is already set when the request starts, so the server must not hear of it at all.
    std::atomic<bool> cancel{true};
    EXPECT_EQ(get(fault(id, "ok?size=100"), {.cancel = &cancel, .maxBytes = 100}).outcome, "error: Cancelled");
    EXPECT_TRUE(faultRequests(id).empty());
}

TEST(HttpGet, CancelEndsASpeedLimitWait)
{
    MirrorFolder mirror("cancel-wait");
    mirror.write("file.bin", patternBytes(0, 200000));
    std::atomic<bool> cancel{false};
    std::string outcome;
    const auto began = Clock::now();
    outcome = transferOutcome([&] {
        // The sink sets the flag on the first chunk, so the cancellation falls into the wait that
        // the speed limit demands. At 10000 bytes a second a full 64 KiB chunk alone owes about
        // 6.5 seconds, so finishing within 3 shows that the wait was cut short.
        lc::httpGet(mirror.httpsUrl("file.bin"), [&](std::string_view) { cancel = true; },
                    {.cancel = &cancel, .fileSize = 200000, .speedLimit = 10000});
    });
    EXPECT_EQ(outcome, "error: Cancelled");
    EXPECT_LT(Clock::now() - began, std::chrono::seconds(3));  // the limit alone would need 20 s
}

TEST(HttpGet, StalledServerEndsWithATimeOutReportedAsWinHttpCode)
{
    const std::string id = uniqueName("stall");
    // The server stalls for 9000 ms. An end before 8500 ms shows that the client gave up by
    // itself, and the lower bounds show that it did not give up too early.
    struct Case {
        std::string path;
        RequestKind kind;
        int shortest, longest;  // ms
    } cases[] = {
        {"stall-headers?ms=9000", RequestKind::StrictHttps, 4500, 8500},
        {"stall-headers?ms=9000", RequestKind::Probe, 4000, 8500},
        {"stall-body?size=100000&at=1000&ms=9000", RequestKind::StrictHttps, 4500, 8500},
    };
    for (const auto& c : cases) {
        const auto began = Clock::now();
        const Fetch f = get(fault(id, c.path, true), {.kind = c.kind, .maxBytes = 100000, .rangeEnd = 100000});
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count();
        // 12002 is ERROR_WINHTTP_TIMEOUT; it must come out the same whether the headers or the
        // body stall.
        EXPECT_EQ(f.outcome, "network 12002") << c.path;
        EXPECT_GE(ms, c.shortest) << c.path;
        EXPECT_LE(ms, c.longest) << c.path;
    }
}

TEST(HttpGet, SinkErrorsPassUnchanged)
{
    MirrorFolder mirror("sink");
    mirror.write("file.bin", patternBytes(0, 1000));
    const std::string outcome = transferOutcome([&] {
        // An exception thrown by the sink must leave httpGet as it is, so a full disk is not
        // reported as a network failure.
        lc::httpGet(mirror.httpsUrl("file.bin"), [](std::string_view) { throw std::runtime_error("disk full"); },
                    {.maxBytes = 1000});
    });
    EXPECT_EQ(outcome, "error: disk full");
}

TEST(HttpGet, ResponseTimeIsLeftAloneForHttpAndUnavailableForAnotherAddress)
{
    MirrorFolder mirror("response");
    mirror.write("file.bin", patternBytes(0, 1000));
    const auto probe = [](const std::wstring& url, std::wstring_view address) {
        // A start value that differs from the -1 used for "unavailable", so an untouched result
        // can be told from a written one.
        int ms = 1234;
        lc::httpGet(url, [](std::string_view) {},
                    {.kind = RequestKind::Probe, .rangeEnd = 100, .expectedAddress = address, .responseMs = &ms});
        return ms;
    };
    EXPECT_EQ(probe(mirror.httpUrl("file.bin"), L"127.0.0.1"), 1234);
    // The mirror answers on the loopback address and not on the one expected here, so the measured
    // time would belong to another server and is given as -1.
    EXPECT_EQ(probe(mirror.httpsUrl("file.bin"), L"10.0.0.1"), -1);
}

TEST(HttpGet, EachThreadUsesItsOwnSessions)
{
    MirrorFolder mirror("threads");
    const std::string content = patternBytes(0, 40000);
    mirror.write("file.bin", content);
    // Sized before the threads start: each thread appends only to its own element, so no lock is
    // needed and the vector never moves.
    std::vector<std::string> bodies(4);
    {
        // The jthreads join when this block ends, so the bodies are complete before they are
        // compared below.
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < bodies.size(); ++t)
            threads.emplace_back([&, t] {
                // Four segments of 10000 bytes, fetched in order by one thread, add up to the
                // whole 40000-byte file; the thread makes all its requests in turn.
                for (std::uint64_t begin = 0; begin < 40000; begin += 10000)
                    bodies[t] += get(mirror.httpsUrl("file.bin"), {.kind = RequestKind::Segment,
                                                                   .fileSize = 40000,
                                                                   .rangeStart = begin,
                                                                   .rangeEnd = begin + 10000})
                                     .body;
            });
    }
    for (const auto& body : bodies) EXPECT_TRUE(body == content);
}

// Blocks of the size a thread's sessions take, allocated by a thread's
// last destructor and filled with a mark. Whatever a thread still writes as
// it ends, after the heap may have handed its memory out again, shows up in
// them as a broken mark.
constexpr std::uintptr_t kExitMark = 0x5a5a5a5a5a5a5a5aULL;
using MarkedBlock = std::array<std::uintptr_t, 4>;
// Guards gMarkedBlocks, which is filled by ending threads and read by the test.
std::mutex gMarkedMutex;
// Kept outside the threads so that the marks can be checked after they have ended. Each block is
// its own heap allocation, so its address stays the same while the vector grows.
std::vector<std::unique_ptr<MarkedBlock>> gMarkedBlocks;

// Made after the thread's first request, so that its destructor runs
// before the ones the request registered; it touches no member, since the
// thread's own storage for it may already be gone by then.
struct MarkBlocksAtThreadEnd {
    ~MarkBlocksAtThreadEnd()
    {
        std::lock_guard lock(gMarkedMutex);
        // Many blocks of one size make it likely that the heap hands out memory the thread has
        // just given back.
        for (int i = 0; i < 64; ++i) {
            auto block = std::make_unique<MarkedBlock>();
            block->fill(kExitMark);
            gMarkedBlocks.push_back(std::move(block));
        }
    }
};

TEST(HttpGet, AThreadThatEndsAfterARequestWritesNoMemoryItGaveBack)
{
    MirrorFolder mirror("ending");
    mirror.write("file.bin", patternBytes(0, 1000));
    // Whether the heap reuses a given piece is a matter of chance, so the pattern is repeated: 8
    // rounds of 64 blocks give 512 blocks and 2048 words to check.
    for (int round = 0; round < 8; ++round) {
        std::thread([&] {
            EXPECT_EQ(get(mirror.httpUrl("file.bin"), {.fileSize = 1000}).outcome, "ok");
            // A thread_local inside a function is made when control first passes it, here after
            // the request, and a thread destroys such objects in reverse order. Moving this line
            // above the request would fill the blocks too late to catch anything.
            thread_local MarkBlocksAtThreadEnd marker;
            static_cast<void>(marker);
        }).join();
    }
    std::lock_guard lock(gMarkedMutex);
    std::size_t broken = 0;
    for (const auto& block : gMarkedBlocks)
        broken += static_cast<std::size_t>(
            std::count_if(block->begin(), block->end(), [](std::uintptr_t word) { return word != kExitMark; }));
    EXPECT_EQ(broken, 0u) << "words overwritten after their thread ended, of " << gMarkedBlocks.size() * 4;
    // Frees the blocks so that a repeated run of the test starts from an empty list.
    gMarkedBlocks.clear();
}

TEST(CheckRequestDeadline, OnlyStrictAndManifestKindsHaveATotalDeadline)
{
    using namespace std::chrono_literals;
    // The start is moved into the past by the age, so no case has to wait. The limit itself
    // already fails: 12000 ms for StrictHttps and 300 s for Manifest. The value 11900 leaves 100
    // ms for the time between taking the start and checking it.
    struct Case {
        RequestKind kind;
        Clock::duration age;
        std::string outcome;
    } cases[] = {
        {RequestKind::StrictHttps, 11900ms, "ok"},
        {RequestKind::StrictHttps, 12000ms, "network 12002 deadline"},
        {RequestKind::Manifest, 299s, "ok"},
        {RequestKind::Manifest, 300s, "network 12002 deadline"},
        {RequestKind::ManifestPatient, 301s, "network 12002 deadline"},
        {RequestKind::ManifestIdentity, 400s, "network 12002 deadline"},
        {RequestKind::Standard, 3600s, "ok"},
        {RequestKind::Probe, 3600s, "ok"},
        {RequestKind::Segment, 3600s, "ok"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(transferOutcome([&] { lc::checkRequestDeadline(nullptr, c.kind, Clock::now() - c.age); }), c.outcome)
            << static_cast<int>(c.kind);
    // Standard has no deadline and the request has just begun, so only the flag can end it. The
    // null pointer in the calls above means that there is nothing to cancel.
    std::atomic<bool> cancel{true};
    EXPECT_EQ(transferOutcome([&] { lc::checkRequestDeadline(&cancel, RequestKind::Standard, Clock::now()); }),
              "error: Cancelled");
}

TEST(ResponseTime, ArithmeticOnCounterTicks)
{
    // Ten million ticks a second, so 10000 ticks are one millisecond and f / 2 is 500 ms.
    constexpr std::int64_t f = 10'000'000;
    // Five seconds is the longest time accepted: 5 * f ticks give 5000, one tick more gives -1. A
    // start of zero, an end that is not after the start, and a frequency of zero, which could not
    // be divided by, also give -1.
    struct Case {
        std::uint64_t t1, t2;
        std::int64_t frequency;
        int ms;
    } cases[] = {
        {1000, 1000 + f / 2, f, 500},
        {1000, 1000 + 4999, f, 0},  // 0.4999 ms rounds down
        {1000, 1000 + 5000, f, 1},  // 0.5 ms rounds up
        {1000, 1000 + 5 * f, f, 5000},
        {1000, 1000 + 5 * f + 1, f, -1},
        {0, 5000, f, -1},
        {1000, 1000, f, -1},
        {2000, 1000, f, -1},
        {1000, 2000, 0, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(lc::responseTimeFromTicks(c.t1, c.t2, c.frequency), c.ms) << c.t2;
}

TEST(NormalizedWinHttpError, WinsockCodesBecomeTheWinHttpCodes)
{
    // The Winsock timeout 10060 becomes the WinHTTP timeout 12002; the aborted and reset
    // connections 10053 and 10054 become the connection error 12030. Other codes pass unchanged,
    // WinHTTP's own included, so applying the function twice does no harm.
    const std::pair<unsigned long, unsigned long> cases[] = {
        {10060, 12002}, {10053, 12030}, {10054, 12030}, {12002, 12002}, {12030, 12030}, {12157, 12157}, {5, 5},
    };
    for (const auto& [from, to] : cases) EXPECT_EQ(lc::normalizedWinHttpError(from), to) << from;
}

}  // namespace
