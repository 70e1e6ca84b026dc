/*
 * Checks how a failed manifest download leads to another attempt or to a final message, first as
 * plain decisions and then through real requests to the loopback test server. The ladder tests
 * give an attempt kind and a failure to the decision functions and compare the answer as text. The
 * download tests run fetchManifestText and then count the requests the server recorded. Unique
 * names for ids keep the records of one test apart from those of another.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/manifest_fetch.h"
#include "testing/loopback.h"
#include "testing/transfer_outcome.h"

namespace {

using lc::RequestKind;
using lc::testing::faultRequests;
using lc::testing::faultUrl;
using lc::testing::MirrorFolder;
using lc::testing::transferOutcome;
using lc::testing::uniqueName;

// Left open inside the bracket on purpose: an expected message appends the code and the closing
// bracket, such as "12002)".
const std::string kConnection =
    "Не удалось получить список файлов. Проверьте подключение и повторите попытку (Windows ";

// Flattens a decision into one string so a table row can expect either result. A set retry takes
// precedence and the message is then not looked at.
std::string describe(const lc::ManifestNext& next)
{
    if (next.retry) return "retry " + std::to_string(static_cast<int>(*next.retry));
    return next.message;
}

// The digits are RequestKind values as describe prints them, 4 for the uncompressed attempt and 3
// for the patient one. Renumbering that enum fails these rows even when the ladder itself is
// unchanged.
const std::string kIdentity = "retry 4";
const std::string kPatient = "retry 3";

// On a first attempt 500, 503, 408 and 429 earn one uncompressed attempt, while 403 and 404 are
// final. With failFast the same 503 is reported at once, and a 503 on either later kind ends the
// ladder too.
TEST(ManifestLadder, StatusFailures)
{
    struct Case {
        RequestKind attempt;
        int status;
        bool failFast;
        std::string next;
    } cases[] = {
        {RequestKind::Manifest, 404, false, "Сборка игры ещё не опубликована"},
        {RequestKind::ManifestIdentity, 404, false, "Сборка игры ещё не опубликована"},
        {RequestKind::Manifest, 503, false, kIdentity},
        {RequestKind::Manifest, 500, false, kIdentity},
        {RequestKind::Manifest, 408, false, kIdentity},
        {RequestKind::Manifest, 429, false, kIdentity},
        {RequestKind::Manifest, 503, true, "Сервер не отдал список файлов (HTTP 503)"},
        {RequestKind::Manifest, 403, false, "Сервер не отдал список файлов (HTTP 403)"},
        {RequestKind::ManifestPatient, 503, false, "Сервер не отдал список файлов (HTTP 503)"},
        {RequestKind::ManifestIdentity, 503, false, "Сервер не отдал список файлов (HTTP 503)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(lc::afterManifestStatus(c.attempt, c.status, c.failFast)), c.next) << c.status;
}

// A timeout (12002) moves a first attempt to the patient kind unless the total deadline has passed
// or failFast is set. Code 12152 earns the uncompressed attempt even with failFast or after the
// patient one; 12030 earns it only on a first attempt without failFast. The uncompressed attempt
// has no successor here, which bounds the ladder: 12002, then 12152, then 12030 makes three
// requests and ends with a message.
TEST(ManifestLadder, NetworkFailures)
{
    struct Case {
        RequestKind attempt;
        int code;
        bool timedOut, failFast;
        std::string next;
    } cases[] = {
        {RequestKind::Manifest, 12175, false, false,
         "Не удалось установить защищённое соединение с сайтом (Windows 12175)"},
        {RequestKind::Manifest, 12002, false, false, kPatient},
        {RequestKind::Manifest, 12002, true, false, kConnection + "12002)"},  // the total deadline
        {RequestKind::Manifest, 12002, false, true, kConnection + "12002)"},  // another mirror waits
        {RequestKind::ManifestPatient, 12002, false, false, kConnection + "12002)"},
        {RequestKind::Manifest, 12030, false, false, kIdentity},
        {RequestKind::Manifest, 12030, false, true, kConnection + "12030)"},
        {RequestKind::Manifest, 12152, false, true, kIdentity},
        {RequestKind::ManifestPatient, 12152, false, false, kIdentity},
        {RequestKind::ManifestPatient, 12030, false, false, kConnection + "12030)"},
        {RequestKind::ManifestIdentity, 12152, false, false, kConnection + "12152)"},
        {RequestKind::ManifestIdentity, 12030, false, false, kConnection + "12030)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(lc::afterManifestNetworkFailure(c.attempt, c.code, c.timedOut, c.failFast)), c.next)
            << static_cast<int>(c.attempt) << " " << c.code;
}

// Both earlier kinds lead to the uncompressed attempt. If that body is invalid as well, the damage
// is reported instead of being fetched again.
TEST(ManifestLadder, InvalidBodiesAreFetchedOnceMoreUncompressed)
{
    EXPECT_EQ(describe(lc::afterInvalidManifest(RequestKind::Manifest)), kIdentity);
    EXPECT_EQ(describe(lc::afterInvalidManifest(RequestKind::ManifestPatient)), kIdentity);
    EXPECT_EQ(describe(lc::afterInvalidManifest(RequestKind::ManifestIdentity)),
              "Сайт вернул неполный или повреждённый список файлов. Повторите попытку");
}

// What one download showed its caller: the outcome as "ok" or "error: " plus the message, the
// returned text, and the progress calls in order as pairs of byte count and attempt number.
struct Fetched {
    std::string outcome;
    std::string body;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> progress;
};

// Runs one download and never cancels it. When fetchManifestText throws, the assignment to body
// does not happen, so body stays empty while progress keeps the calls made before the failure.
Fetched fetch(const std::wstring& url, bool failFast)
{
    Fetched f;
    std::atomic<bool> cancel{false};
    f.outcome = transferOutcome([&] {
        f.body = lc::fetchManifestText(
            url, 1 << 20, cancel,
            [&](std::uint64_t bytes, std::uint32_t attempt) { f.progress.emplace_back(bytes, attempt); }, failFast);
    });
    return f;
}

const std::string kManifest = R"({"version":"20261208-011454-vorn-a","files":[]})";

TEST(FetchManifestText, ServerErrorIsRetriedOnceUncompressedUnlessAnotherMirrorWaits)
{
    const std::string id = uniqueName("manifest-503");
    // With fail=1 the first request gets the 503 and the next one gets the body. The JSON is
    // URL-encoded because it travels inside the query, and id is the name faultRequests looks up
    // afterwards.
    const std::string path = "flaky?fail=1&code=503&body=" + lc::testing::urlEncode(kManifest) + "&id=" + id;
    const Fetched f = fetch(faultUrl(path + "&key=" + id), false);
    EXPECT_EQ(f.outcome, "ok");
    EXPECT_EQ(f.body, kManifest);
    const auto requests = faultRequests(id);
    // This must be an ASSERT, since the lines below index requests[1] and would read past the end
    // after a single request.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].headers.value("accept-encoding", ""), "identity");
    EXPECT_EQ(requests[1].headers.value("cache-control", ""), "no-cache");
    EXPECT_EQ(requests[0].headers.value("user-agent", ""), "TREVALON-Quillard/2.0");
    ASSERT_FALSE(f.progress.empty());
    // Progress starts at zero bytes on attempt 1 and ends at the full body size on attempt 2, so
    // the attempt number shows that a retry took place.
    EXPECT_EQ(f.progress.front(), std::make_pair(std::uint64_t{0}, std::uint32_t{1}));
    EXPECT_EQ(f.progress.back(), std::make_pair(std::uint64_t{kManifest.size()}, std::uint32_t{2}));

    // The same status with failFast set: one request, and its message comes back directly.
    const std::string fastId = uniqueName("manifest-503-fast");
    const Fetched fast = fetch(faultUrl("status?code=503&id=" + fastId), true);
    EXPECT_EQ(fast.outcome, "error: Сервер не отдал список файлов (HTTP 503)");
    EXPECT_EQ(faultRequests(fastId).size(), 1u);
}

TEST(FetchManifestText, MissingBuildFailsAtOnce)
{
    // One recorded request proves that a 404 is not retried, even though failFast is off.
    const std::string id = uniqueName("manifest-404");
    EXPECT_EQ(fetch(faultUrl("status?code=404&id=" + id), false).outcome, "error: Сборка игры ещё не опубликована");
    EXPECT_EQ(faultRequests(id).size(), 1u);
}

TEST(FetchManifestText, CutBodyIsFetchedOnceMoreThenReported)
{
    // The first 20 characters end inside the version string, so the transfer itself succeeds and
    // the failure comes from the content.
    MirrorFolder mirror("manifest-cut");
    mirror.write("manifest.json", kManifest.substr(0, 20));
    const Fetched f = fetch(mirror.httpsUrl("manifest.json"), false);
    EXPECT_EQ(f.outcome, "error: Сайт вернул неполный или повреждённый список файлов. Повторите попытку");
    // Two accesses are the first attempt and its uncompressed repeat, which receives the same cut
    // file.
    EXPECT_EQ(lc::testing::mirrorAccesses(mirror.name(), 2).size(), 2u);

    mirror.write("good.json", kManifest);
    EXPECT_EQ(fetch(mirror.httpsUrl("good.json"), true).body, kManifest);
}

TEST(FetchManifestText, TimeOutWhileReceivingTriesThePatientKindThenGivesUp)
{
    // Manifest waits 12 s for the headers, ManifestPatient 25 s.
    const std::string id = uniqueName("manifest-stall");
    // The 30 s stall outlasts both waits, so the attempts time out after about 12 s and 25 s and
    // this test alone takes some 37 s. A shorter stall would let the patient attempt succeed.
    const Fetched f = fetch(faultUrl("stall-headers?ms=30000&id=" + id), false);
    EXPECT_EQ(f.outcome, "error: " + kConnection + "12002)");
    EXPECT_EQ(faultRequests(id).size(), 2u);
    ASSERT_FALSE(f.progress.empty());
    EXPECT_EQ(f.progress.back().second, 2u);
}

TEST(FetchManifestText, CancelledBeforeAnAttemptMakesNoRequest)
{
    const std::string id = uniqueName("manifest-cancel");
    // The flag is already set when the call starts, so the empty request list shows that it is
    // looked at before the server is contacted.
    std::atomic<bool> cancel{true};
    EXPECT_EQ(transferOutcome([&] { lc::fetchManifestText(faultUrl("ok?size=10&id=" + id), 1024, cancel, {}, false); }),
              "error: Cancelled");
    EXPECT_TRUE(faultRequests(id).empty());
}

}  // namespace
