/*
 * Real transfers from loopback servers feed fetchPublicStatus, so size cap, TLS and HTTP failures
 * are tested together with the choice between copies. Two tests override the built-in host values
 * so that the three status URLs land in folders of a local mirror. The others give placeholder
 * hosts and let Routes translate each URL to a chosen server. In both ways the overrides must be
 * in place before the URLs are built, and must live until the fetch returns.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "builddata/mirror_host.h"
#include "builddata/public_status_hosts.h"
#include "core/downloads.h"
#include "core/text.h"
#include "launcher/config/public_status.h"
#include "testing/loopback.h"
#include "testing/transfer_outcome.h"

namespace {

using lc::testing::faultUrl;
using lc::testing::mirrorAccesses;
using lc::testing::MirrorFolder;
using lc::testing::untrustedUrl;
using lc::testing::urlEncode;
using nlohmann::json;

// The first status URL ends in kStatusPath, the second and third in kCopyPath, so a copy written
// under the wrong one is not found.
const char* const kStatusPath = "tv/status.json";
const char* const kCopyPath = "downloads/server-status.json";

lc::Server projectServer()
{
    lc::Server s;
    s.host = L"localhost";
    s.port = 20000;
    return s;
}

// The observation time is fixed when the text is made, so a copy grows older while the test runs
// and the tests check ages with bounds. Seats equal playing and nobody waits, which keeps the
// counts consistent. Padding adds an ignored member that only makes the text longer.
std::string statusText(int64_t ageSeconds, int32_t playing, size_t padding = 0)
{
    json document = {
        {"schemaVersion", 1}, {"host", "localhost"}, {"port", 20000},    {"observedAt", lc::unixSeconds() - ageSeconds},
        {"limit", 1000},      {"playing", playing},  {"seats", playing}, {"waiting", 0}};
    if (padding) document["padding"] = std::string(padding, 'x');
    return document.dump();
}

// The status fetch the launcher uses: a capped probe of the first bytes.
std::string probe(const std::wstring& url)
{
    return lc::probeUrl(url, lc::kPublicStatusMaxBytes);
}

// "localhost:<port>/<folder>/<copy>": a host value whose fixed document
// path lands in this test's folder of the mirror.
std::string mirrorHost(const MirrorFolder& mirror, const char* copy)
{
    return lc::wideToUtf8(mirror.httpsUrl(copy)).substr(std::string("https://").size());
}

// The first copy, 40 s old, is usable but not fresh, so the search goes on. The second, 2 s old,
// ends it, and the third is not requested although it is newer still.
TEST(PublicStatusFetch, FreshestCopyComesFromTheMirrorOverTls)
{
    MirrorFolder mirror("status");
    mirror.write(std::string("a/") + kStatusPath, statusText(40, 111));
    mirror.write(std::string("b/") + kCopyPath, statusText(2, 222));
    mirror.write(std::string("c/") + kCopyPath, statusText(0, 333));
    const lc::BuildValue<std::string>::Override primary(lc::mirrorHost, mirrorHost(mirror, "a"));
    const lc::BuildValue<lc::PublicStatusHosts>::Override hosts(lc::publicStatusHosts,
                                                                {mirrorHost(mirror, "b"), mirrorHost(mirror, "c")});

    const lc::ServerInfo info = lc::fetchPublicStatus(projectServer(), probe, lc::unixSeconds);
    EXPECT_EQ(info.playing, 222);
    EXPECT_LE(info.ageSeconds, 15u);
    EXPECT_EQ(mirrorAccesses(mirror.name() + "/a/").size(), 1u);
    EXPECT_EQ(mirrorAccesses(mirror.name() + "/b/").size(), 1u);
    EXPECT_TRUE(mirrorAccesses(mirror.name() + "/c/", 0).empty());
}

// The padded first copy has age 0 and would win at once if it arrived whole. Cut at the cap it is
// no longer complete JSON, so the search moves on; neither other copy is fresh, and 30 s beats 50
// s.
TEST(PublicStatusFetch, OversizeCopyArrivesCutAndIsPassedOver)
{
    MirrorFolder mirror("status-large");
    mirror.write(std::string("a/") + kStatusPath, statusText(0, 111, 5000));
    mirror.write(std::string("b/") + kCopyPath, statusText(30, 222));
    mirror.write(std::string("c/") + kCopyPath, statusText(50, 333));
    const lc::BuildValue<std::string>::Override primary(lc::mirrorHost, mirrorHost(mirror, "a"));
    const lc::BuildValue<lc::PublicStatusHosts>::Override hosts(lc::publicStatusHosts,
                                                                {mirrorHost(mirror, "b"), mirrorHost(mirror, "c")});

    const lc::ServerInfo info = lc::fetchPublicStatus(projectServer(), probe, lc::unixSeconds);
    EXPECT_EQ(info.playing, 222);
    EXPECT_GE(info.ageSeconds, 30u);
}

// The three status URLs sent to real servers chosen per test: the fixed
// paths cannot name a fault server behaviour, so the fetch routes them.
struct Routes {
    // Members are initialised before the constructor body runs, so publicStatusUrls() there
    // already builds its URLs from these names. The names need not resolve, because fetch()
    // replaces each URL before a transfer starts.
    const lc::BuildValue<std::string>::Override primary{lc::mirrorHost, "one.test"};
    const lc::BuildValue<lc::PublicStatusHosts>::Override hosts{lc::publicStatusHosts, {"two.test", "three.test"}};
    std::map<std::wstring, std::wstring> to;

    Routes(std::wstring first, std::wstring second, std::wstring third)
    {
        // Targets are paired with URLs by position, which is the order in which the search asks
        // them.
        const std::vector<std::wstring> urls = lc::publicStatusUrls();
        to = {{urls[0], std::move(first)}, {urls[1], std::move(second)}, {urls[2], std::move(third)}};
    }
    // The returned function holds a pointer to this object, so the Routes must outlive it. at()
    // throws for a URL that has no target.
    lc::StatusFetch fetch() const
    {
        return [this](const std::wstring& url) { return probe(to.at(url)); };
    }
};

struct FaultCase {
    const char* name;
    std::wstring url;
};

TEST(PublicStatusFetch, TransferFailuresPassToTheNextUrl)
{
    // Each faulty server would have answered a fresh copy with 111 players;
    // only the 20 s old copy with 222 behind it may be taken.
    const std::string fresh = urlEncode(statusText(0, 111));
    MirrorFolder mirror("status-faults");
    mirror.write(kCopyPath, statusText(20, 222));
    const std::vector<FaultCase> cases = {
        {"not found", faultUrl("status?code=404", true)},
        {"server error", faultUrl("status?code=503", true)},
        {"stalled headers", faultUrl("stall-headers?ms=8000&body=" + fresh, true)},
        {"body cut short", faultUrl("cut?at=20&body=" + fresh, true)},
        {"untrusted certificate", untrustedUrl("ok?body=" + fresh)},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The 20 s old copy is not fresh, so the third URL is asked too. Its 404 comes after a
        // usable copy was found and must not displace it.
        const Routes routes(c.url, mirror.httpsUrl(kCopyPath), faultUrl("status?code=404", true));
        const std::string result = lc::testing::transferOutcome([&] {
            const lc::ServerInfo info = lc::fetchPublicStatus(projectServer(), routes.fetch(), lc::unixSeconds);
            EXPECT_EQ(info.playing, 222);
        });
        EXPECT_EQ(result, "ok");
    }
}

// The three failures differ in kind, so the text "HTTP 404" proves that the third was raised and
// not the cut body or the refused certificate.
TEST(PublicStatusFetch, WhenEveryUrlFailsTheLastFailureIsRaised)
{
    const std::string fresh = urlEncode(statusText(0, 111));
    const Routes routes(faultUrl("cut?at=20&body=" + fresh, true), untrustedUrl("ok?body=" + fresh),
                        faultUrl("status?code=404", true));
    EXPECT_EQ(
        lc::testing::transferOutcome([&] { lc::fetchPublicStatus(projectServer(), routes.fetch(), lc::unixSeconds); }),
        "HTTP 404");
}

}  // namespace
