/*
 * Fetches signed release records from two local hosts, the mirror and the web site, and checks
 * which record is chosen. The helpers at the top build a correctly signed record or damage one in
 * a single respect. Tests publish such records through ReleaseHostsFixture, then call either
 * fetchRelease for one host or publishedRelease, which asks both and settles on one. A record that
 * fails a check counts as absent, so the other host's record is expected instead, and an exception
 * comes when neither host has a usable one.
 */
#include <winsock2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include <nlohmann/json.hpp>

#include "builddata/release_hosts.h"
#include "core/launcher_version.h"
#include "testing/error_message.h"
#include "testing/loopback.h"
#include "testing/release_hosts_fixture.h"
#include "testing/release_signer.h"
#include "updater/published_release.h"

namespace {

using lc::testing::messageOf;
using lc::testing::ReleaseHostsFixture;
using lc::testing::ReleaseSigner;
using nlohmann::json;
using Host = ReleaseHostsFixture::Host;

// No installer is compared with these records, so the digest only has to be well formed: 64
// lower-case hex digits.
const std::string kDigest = "a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90";
// 2097157 bytes, well inside the accepted range of 1048576 to 134217728 that the size cases below
// probe.
constexpr std::uint64_t kSize = 2 * 1048576 + 5;

// The signer is made on the first call and then shared, so the records of the different tests
// carry signatures of one key.
const ReleaseSigner& runSigner()
{
    static const ReleaseSigner signer = ReleaseSigner::ofRun();
    return signer;
}

std::string signedRecord(const std::string& version, std::uint64_t size = kSize)
{
    return runSigner().record(version, size, kDigest).dump();
}

TEST(ReleaseHosts, TheShippedHostsArePlaceholdersUnderTheFixedPathsInOrder)
{
    const auto urls = lc::releaseHostUrls();
    EXPECT_EQ(urls[0], L"https://download.trevalon.invalid/tv/launcher-updates/v2/");
    EXPECT_EQ(urls[1], L"https://www.trevalon.invalid/downloads/launcher-updates/v2/");
}

TEST(ReleaseHosts, HostSettingsKeepTheirPortAndLeadingPath)
{
    // The port and leading path of a setting stay in front of the fixed path: "/a" follows port
    // 4443 and comes before "/tv". The second setting shows that a leading path may have several
    // parts.
    lc::BuildValue<lc::ReleaseHosts>::Override hosts(lc::releaseHosts, {"localhost:4443/a", "127.0.0.1:8443/b/c"});
    const auto urls = lc::releaseHostUrls();
    EXPECT_EQ(urls[0], L"https://localhost:4443/a/tv/launcher-updates/v2/");
    EXPECT_EQ(urls[1], L"https://127.0.0.1:8443/b/c/downloads/launcher-updates/v2/");
}

TEST(FetchReleaseDocument, ReadsAtMostTheCapWhateverTheServerSends)
{
    // The fault server sends the whole body, ignoring the range asked for.
    EXPECT_EQ(lc::fetchReleaseDocument(lc::testing::faultUrl("ignore-range?size=8192", true), 8192).size(), 8192u);
    // A body over the cap raises an error; it is not cut to 8192 bytes and returned.
    EXPECT_EQ(
        messageOf([] { (void)lc::fetchReleaseDocument(lc::testing::faultUrl("ignore-range?size=9000", true), 8192); }),
        "Download exceeds expected size");
    // nginx answers the range: one byte past the cap is enough to refuse.
    lc::testing::MirrorFolder folder;
    folder.write("long.json", std::string(8193, ' '));
    folder.write("full.json", std::string(8192, ' '));
    EXPECT_EQ(messageOf([&] { (void)lc::fetchReleaseDocument(folder.httpsUrl("long.json"), 8192); }),
              "Download exceeds expected size");
    // The cap is inclusive: 8192 bytes pass where 8193 were refused.
    EXPECT_EQ(lc::fetchReleaseDocument(folder.httpsUrl("full.json"), 8192).size(), 8192u);
}

TEST(FetchReleaseDocument, ACapOfZeroMakesNoRequestAndTheResponseTimeStartsUnknown)
{
    // A value the call would not produce by itself, so finding -1 afterwards proves that it was
    // written even though no request was made.
    int responseMs = 12345;
    // Nothing listens on this port, so a request could not succeed; the empty result below has to
    // come from the zero cap.
    const std::wstring nowhere = L"https://localhost:" + std::to_wstring(lc::testing::unusedLoopbackPort(SOCK_STREAM)) + L"/x";
    EXPECT_EQ(lc::fetchReleaseDocument(nowhere, 0, {}, &responseMs), "");
    EXPECT_EQ(responseMs, -1);
    lc::testing::MirrorFolder folder;
    folder.write("r.json", "{}");
    responseMs = 12345;
    EXPECT_EQ(lc::fetchReleaseDocument(folder.httpsUrl("r.json"), 8192, L"127.0.0.1", &responseMs), "{}");
    EXPECT_EQ(responseMs, -1) << "the fixture is not on port 443, so no time is measured";
}

TEST(FetchRelease, AValidRecordCarriesItsHost)
{
    ReleaseHostsFixture hosts;
    hosts.publishRecord(Host::WebSite, signedRecord("2.0.118"));
    const auto release = lc::fetchRelease(hosts.base(Host::WebSite));
    ASSERT_TRUE(release);
    EXPECT_EQ(release->versionText, "2.0.118");
    EXPECT_EQ(release->size, kSize);
    EXPECT_EQ(release->sha256, kDigest);
    // The record is built from version, size and digest alone, so the host must come from the
    // address it was fetched from.
    EXPECT_EQ(release->host, hosts.base(Host::WebSite));
    EXPECT_EQ(lc::testing::mirrorAccesses(hosts.requestPrefix(Host::WebSite) + "latest.json").size(), 1u);
}

// Signs a 2.0.200 record first and replaces one field afterwards. The signature stays the one made
// for the unchanged values, unless the signature is the field replaced.
std::string with(std::string_view field, const json& value)
{
    json document = json::parse(signedRecord("2.0.200"));
    document[std::string(field)] = value;
    return document.dump();
}

// Always changes the character: an 'a' becomes 'b' and anything else becomes 'a'. A fixed
// replacement would leave the text as it was whenever it already stood there. The position must
// lie inside the text.
std::string flipped(std::string text, std::size_t at)
{
    text[at] = text[at] == 'a' ? 'b' : 'a';
    return text;
}

std::string upper(std::string text)
{
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Trailing spaces are legal JSON whitespace, so the length changes but the content and signature
// do not. The size must not be below the record's length, or the unsigned subtraction wraps round.
std::string paddedTo(std::string record, std::size_t size)
{
    record.append(size - record.size(), ' ');
    return record;
}

std::string signatureOf(const std::string& record)
{
    return json::parse(record)["signature"];
}

TEST(PublishedRelease, OnlyAValidRecordOfTheMirrorIsTaken)
{
    // The mirror names 2.0.200; the web host publishes a valid 2.0.118. A
    // mirror record that may not be trusted leaves the web host's, although
    // it names the higher version.
    const struct {
        const char* kind;
        // A plain function pointer, so the lambdas below cannot capture; each builds its record
        // when the loop calls it. Records that come straight from the signer hold a signature over
        // their own values, so the sizes just outside the bounds and the upper-case digest are
        // refused for their content, not for a stale signature.
        std::string (*mirror)();
        bool trusted;
    } cases[] = {
        {"valid", [] { return signedRecord("2.0.200"); }, true},
        {"smallest size", [] { return signedRecord("2.0.200", 1048576); }, true},
        {"largest size", [] { return signedRecord("2.0.200", 134217728); }, true},
        {"filling the cap", [] { return paddedTo(signedRecord("2.0.200"), 8192); }, true},
        {"version tampered", [] { return with("version", "2.0.201"); }, false},
        {"size tampered", [] { return with("size", kSize + 1); }, false},
        {"digest tampered", [] { return with("sha256", std::string(64, 'e')); }, false},
        {"signature tampered", [] { return with("signature", flipped(signatureOf(signedRecord("2.0.200")), 0)); },
         false},
        {"old schema", [] { return with("schemaVersion", 1); }, false},
        {"upper-case digest", [] { return runSigner().record("2.0.200", kSize, upper(kDigest)).dump(); }, false},
        {"upper-case signature", [] { return with("signature", upper(signatureOf(signedRecord("2.0.200")))); }, false},
        {"size below the bounds", [] { return signedRecord("2.0.200", 1048575); }, false},
        {"size above the bounds", [] { return signedRecord("2.0.200", 134217729); }, false},
        {"another key", [] { return ReleaseSigner::generated().record("2.0.200", kSize, kDigest).dump(); }, false},
        {"over the cap", [] { return paddedTo(signedRecord("2.0.200"), 8193); }, false},
        {"cut short",
         [] {
             std::string r = signedRecord("2.0.200");
             // Drops the closing brace, which leaves incomplete JSON.
             return r.substr(0, r.size() - 1);
         },
         false},
        {"with a comment", [] { return "// latest\n" + signedRecord("2.0.200"); }, false},
    };
    ReleaseHostsFixture hosts;
    // Published once and left in place for the whole loop, so a refused mirror record always has
    // the same record to fall back to.
    hosts.publishRecord(Host::WebSite, signedRecord("2.0.118"));
    for (const auto& c : cases) {
        hosts.publishRecord(Host::Mirror, c.mirror());
        const lc::Release release = lc::publishedRelease();
        EXPECT_EQ(release.versionText, c.trusted ? "2.0.200" : "2.0.118") << c.kind;
        EXPECT_EQ(release.host, hosts.base(c.trusted ? Host::Mirror : Host::WebSite)) << c.kind;
    }
}

TEST(PublishedRelease, TheHigherVersionWinsAndTheMirrorOnEqualVersions)
{
    // The third case shows that an earlier component outweighs any later one: 2.1.0 beats
    // 2.0.65535 because 1 is above 0 in the second place.
    const struct {
        const char* mirror;
        const char* web;
        const char* chosen;
        Host from;
    } cases[] = {
        {"2.0.119", "2.0.118", "2.0.119", Host::Mirror},
        {"2.0.118", "2.0.119", "2.0.119", Host::WebSite},
        {"2.1.0", "2.0.65535", "2.1.0", Host::Mirror},
        {"2.0.118", "2.0.118", "2.0.118", Host::Mirror},
    };
    ReleaseHostsFixture hosts;
    for (const auto& c : cases) {
        // Equal versions with different sizes show whose record was kept.
        hosts.publishRecord(Host::Mirror, signedRecord(c.mirror, kSize));
        hosts.publishRecord(Host::WebSite, signedRecord(c.web, kSize + 1));
        const lc::Release release = lc::publishedRelease();
        EXPECT_EQ(release.versionText, c.chosen) << c.mirror << " / " << c.web;
        // The parsed version must belong to the same record as the text, since comparisons use the
        // number and messages the text.
        EXPECT_EQ(release.version, lc::parseLauncherVersion(c.chosen));
        EXPECT_EQ(release.host, hosts.base(c.from)) << c.mirror << " / " << c.web;
        EXPECT_EQ(release.size, c.from == Host::Mirror ? kSize : kSize + 1);
    }
}

TEST(PublishedRelease, OneHostDownOrWithoutARecordLeavesTheOther)
{
    {
        ReleaseHostsFixture hosts;
        hosts.publishRecord(Host::WebSite, signedRecord("2.0.118"));
        hosts.takeDown(Host::Mirror);
        EXPECT_EQ(lc::publishedRelease().host, hosts.base(Host::WebSite));
    }
    {
        // A new fixture, so the mirror taken down above is up again. The web host is then absent
        // in two ways, first answering without a record and then not answering at all.
        ReleaseHostsFixture hosts;
        hosts.publishRecord(Host::Mirror, signedRecord("2.0.118"));  // the web host answers 404
        EXPECT_EQ(lc::publishedRelease().host, hosts.base(Host::Mirror));
        hosts.takeDown(Host::WebSite);
        EXPECT_EQ(lc::publishedRelease().host, hosts.base(Host::Mirror));
    }
}

TEST(PublishedRelease, NoValidRecordAnywhereIsTheOneFailure)
{
    ReleaseHostsFixture hosts;
    // Each call asks the hosts anew, so the one lambda serves for every state set up below.
    const auto failure = [] { return messageOf([] { (void)lc::publishedRelease(); }); };
    EXPECT_EQ(failure(), "Launcher release hosts are unavailable");  // both answer 404
    // Each host now fails for its own reason, the mirror by a signature that no longer fits and
    // the web host by one byte over the cap; the caller still sees the same message.
    hosts.publishRecord(Host::Mirror, with("size", kSize + 1));
    hosts.publishRecord(Host::WebSite, paddedTo(signedRecord("2.0.118"), 8193));
    EXPECT_EQ(failure(), "Launcher release hosts are unavailable");
    hosts.takeDown(Host::Mirror);
    hosts.takeDown(Host::WebSite);
    EXPECT_EQ(failure(), "Launcher release hosts are unavailable");
    // The shipped hosts never resolve.
    lc::BuildValue<lc::ReleaseHosts>::Override shipped(
        lc::releaseHosts, lc::ReleaseHosts{"download.trevalon.invalid", "www.trevalon.invalid"});
    EXPECT_EQ(failure(), "Launcher release hosts are unavailable");
}

TEST(PublishedRelease, TheHostsAreAskedAtOnceSoASlowOneDelaysNotTheOther)
{
    ReleaseHostsFixture hosts;
    // The unique name lets the fault server's log be searched for this test's request alone.
    const std::string id = lc::testing::uniqueName("slow-mirror");
    hosts.stall(Host::Mirror, 8000, id);  // past the probe's time-outs: no result
    hosts.publishRecord(Host::WebSite, signedRecord("2.0.118"));
    const auto start = std::chrono::steady_clock::now();
    // Runs on another thread so the test can watch both hosts while the call is pending; without
    // the async policy it might not start before get(). If an ASSERT returns early, the future's
    // destructor waits for the call before the fixture declared above it is destroyed.
    auto result = std::async(std::launch::async, [] { return lc::publishedRelease(); });
    ASSERT_EQ(lc::testing::faultRequests(id, 1).size(), 1u);
    // nginx logs a request once answered: the web host's record arrives
    // while the mirror still keeps its answer back.
    ASSERT_EQ(lc::testing::mirrorAccesses(hosts.requestPrefix(Host::WebSite) + "latest.json").size(), 1u);
    // The bound lies well below the 8000 ms stall. It is taken before get(), so it measures when
    // the web host was served, not when the whole call ended.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
    const lc::Release release = result.get();
    EXPECT_EQ(release.host, hosts.base(Host::WebSite));
}

TEST(PublishedRelease, BothHostsAreAskedEachTime)
{
    ReleaseHostsFixture hosts;
    hosts.publishRecord(Host::Mirror, signedRecord("2.0.119"));
    hosts.publishRecord(Host::WebSite, signedRecord("2.0.118"));
    (void)lc::publishedRelease();
    (void)lc::publishedRelease();
    // Two calls give two requests on each host: an earlier result is not reused, and the mirror's
    // higher version does not spare the web host its request.
    EXPECT_EQ(lc::testing::mirrorAccesses(hosts.requestPrefix(Host::Mirror) + "latest.json", 2).size(), 2u);
    EXPECT_EQ(lc::testing::mirrorAccesses(hosts.requestPrefix(Host::WebSite) + "latest.json", 2).size(), 2u);
}

}  // namespace
