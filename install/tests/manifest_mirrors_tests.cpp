/*
 * Checks which URLs count as official, which mirrors stand in for one another, and how a manifest
 * is fetched from them. The first tests only compare strings built from made-up hosts. The later
 * ones serve manifests from loopback folders, or from a fault server, and put those addresses in
 * place of the official hosts through OfficialHosts. That object must stay alive during the calls
 * under test, since the URL lists are built from the overridden values. remoteManifest and
 * remoteReleaseVersion go through the canonical mirrors in order, while fetchMirrorManifest and
 * probeMirrorVersion deal with a single URL.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "builddata/manifest_endpoints.h"
#include "builddata/mirror_host.h"
#include "core/text.h"
#include "install/manifest_mirrors.h"
#include "testing/log_watch.h"
#include "testing/loopback.h"
#include "testing/temp_folder.h"

namespace {

using Endpoints = lc::BuildValue<lc::ManifestEndpoints>;

// The primary mirror's host and the other official endpoints, replaced for
// the life of the object.
struct OfficialHosts {
    lc::BuildValue<std::string>::Override primary;
    Endpoints::Override rest;
};

// The position in the list decides what a host offers, so the order matters: the first three have
// both manifest names, the fourth and the last two only manifest.json, the fifth and sixth only
// tvl-manifest.json.
const lc::ManifestEndpoints kFakeHosts{
    "web.test", {"m1.test", "m2.test", "m3.test", "m4.test", "m5.test", "m6.test", "10.0.0.7", "10.0.0.8"}};

// An object name that qualifies for alternatives: 64 lower-case characters and a known ending. The
// ObjectUrls table changes one part at a time to show what no longer qualifies.
const std::string kName = std::string(64, 'c') + ".gz";

std::string https(const std::string& host, const std::string& path)
{
    return "https://" + host + path;
}

// Narrow strings let the results be compared with the expected lists directly and appear readably
// when a test fails.
std::vector<std::string> utf8(const std::vector<std::wstring>& urls)
{
    std::vector<std::string> out;
    for (const auto& url : urls) out.push_back(lc::wideToUtf8(url));
    return out;
}

TEST(IsOfficialManifestUrl, AcceptsExactlyTheFifteenUrlsWithAnOptionalRevisionQuery)
{
    const OfficialHosts hosts{{lc::mirrorHost, "primary.test"}, {lc::manifestEndpoints, kFakeHosts}};
    const std::string dev = "/development/trevalon/game/";
    const std::vector<std::string> official{
        https("primary.test", "/tv/game/tvl-manifest.json"),
        https("primary.test", "/tv/game/manifest.json"),
        https("web.test", "/downloads/game/tvl-manifest.json"),
        https("web.test", "/downloads/game/manifest.json"),
        https("m1.test", dev + "manifest.json"),
        https("m1.test", dev + "tvl-manifest.json"),
        https("m2.test", dev + "manifest.json"),
        https("m2.test", dev + "tvl-manifest.json"),
        https("m3.test", dev + "manifest.json"),
        https("m3.test", dev + "tvl-manifest.json"),
        https("m4.test", dev + "manifest.json"),
        https("m5.test", dev + "tvl-manifest.json"),
        https("m6.test", dev + "tvl-manifest.json"),
        https("10.0.0.7", dev + "manifest.json"),
        https("10.0.0.8", dev + "manifest.json"),
    };
    for (const auto& url : official) {
        // Each URL is tried bare, with a short revision and with the longest one allowed, 64
        // digits. The refused list below has the neighbours: no digits, a letter among them, and
        // 65 digits.
        EXPECT_TRUE(lc::isOfficialManifestUrl(url)) << url;
        EXPECT_TRUE(lc::isOfficialManifestUrl(url + "?r=123")) << url;
        EXPECT_TRUE(lc::isOfficialManifestUrl(url + "?r=" + std::string(64, '9'))) << url;
    }
    const std::string primary = official[0];
    const std::vector<std::string> refused{
        primary + "?r=",
        primary + "?r=12a",
        primary + "?r=" + std::string(65, '1'),
        primary + "?x=1",
        primary + "/",
        "https://PRIMARY.test/tv/game/tvl-manifest.json",
        "http://primary.test/tv/game/tvl-manifest.json",
        https("m4.test", dev + "tvl-manifest.json"),
        https("m5.test", dev + "manifest.json"),
        https("m6.test", dev + "manifest.json"),
        https("10.0.0.7", dev + "tvl-manifest.json"),
        https("other.test", "/tv/game/tvl-manifest.json"),
        "",
    };
    for (const auto& url : refused) EXPECT_FALSE(lc::isOfficialManifestUrl(url)) << url;
}

TEST(ManifestMirrors, AnOfficialSourceGivesBothCanonicalUrlsAnyOtherOnlyItself)
{
    const OfficialHosts hosts{{lc::mirrorHost, "primary.test"}, {lc::manifestEndpoints, kFakeHosts}};
    const std::vector<std::string> canonical{https("primary.test", "/tv/game/tvl-manifest.json"),
                                             https("web.test", "/downloads/game/tvl-manifest.json")};
    // A URL that is official apart from a malformed query is treated like any foreign source: it
    // comes back alone and unchanged, with its query. A valid query, in contrast, is dropped, and
    // even a URL on m3 is replaced by the two canonical ones.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {canonical[0], canonical},
        {canonical[1], canonical},
        {https("m7.test", "/x"), {https("m7.test", "/x")}},
        {https("m3.test", "/development/trevalon/game/manifest.json?r=20261201"), canonical},
        {canonical[0] + "?r=", {canonical[0] + "?r="}},
        {canonical[0] + "?r=1x", {canonical[0] + "?r=1x"}},
    };
    for (const auto& [url, expected] : cases) {
        EXPECT_EQ(utf8(lc::manifestMirrors(lc::utf8ToWide(url))), expected) << url;
    }
    EXPECT_EQ(lc::wideToUtf8(lc::canonicalManifestUrl()), canonical[0]);
}

TEST(ObjectUrls, EachStoreGetsItsOrderedAlternatives)
{
    const OfficialHosts hosts{{lc::mirrorHost, "primary.test"}, {lc::manifestEndpoints, kFakeHosts}};
    const std::string dev = "/development/trevalon/game/objects/";
    const std::string web = https("web.test", "/downloads/game/objects/");
    const std::string primary = https("primary.test", "/tv/game/objects/");
    const std::string m1 = https("m1.test", dev), m2 = https("m2.test", dev), m3 = https("m3.test", dev),
                      m5 = https("m5.test", dev);
    const std::string bin = std::string(64, '7') + ".bin";
    // One call and its full expected result. The vectors are compared in order, so the sequence of
    // the alternatives is part of what is checked.
    struct Case {
        bool multiMirror;
        std::string fileUrl;
        std::string name;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {true, m2 + kName, kName, {m2 + kName, web + kName, primary + kName, m1 + kName, m3 + kName, m5 + kName}},
        {true,
         https("m4.test", dev) + kName,
         kName,
         {https("m4.test", dev) + kName, web + kName, primary + kName, m1 + kName, m2 + kName, m3 + kName, m5 + kName}},
        {true, web + kName, kName, {primary + kName, m1 + kName, m2 + kName, m3 + kName, m5 + kName}},
        {true,
         https("web.test", "/downloads/game-fast/objects/") + kName,
         kName,
         {primary + kName, web + kName, m1 + kName, m2 + kName, m3 + kName, m5 + kName}},
        {true, primary + kName, kName, {primary + kName, web + kName, m1 + kName, m2 + kName, m3 + kName, m5 + kName}},
        {true,
         https("10.0.0.8", dev) + bin,
         bin,
         {https("10.0.0.8", dev) + bin, web + bin, primary + bin, m1 + bin, m2 + bin, m3 + bin, m5 + bin}},
        // No alternatives: single mirror, foreign or store-less host, a name
        // that is no object name or not the URL's own.
        {false, m2 + kName, kName, {m2 + kName}},
        {true, https("other.test", dev) + kName, kName, {https("other.test", dev) + kName}},
        {true, https("m6.test", dev) + kName, kName, {https("m6.test", dev) + kName}},
        {true, m2 + std::string(64, 'C') + ".gz", std::string(64, 'C') + ".gz", {m2 + std::string(64, 'C') + ".gz"}},
        {true, m2 + std::string(64, 'd') + ".gz", kName, {m2 + std::string(64, 'd') + ".gz"}},
        {true, m2 + "sub/" + kName, kName, {m2 + "sub/" + kName}},
        {true, m2 + std::string(64, 'c') + ".zip", std::string(64, 'c') + ".zip", {m2 + std::string(64, 'c') + ".zip"}},
        {true, m2 + std::string(63, 'c') + ".gz", std::string(63, 'c') + ".gz", {m2 + std::string(63, 'c') + ".gz"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8(lc::objectUrls(c.multiMirror, c.fileUrl, c.name)), c.expected) << c.fileUrl;
    }
}

// --- Over the loopback mirror ----------------------------------------------

constexpr const char* kOld = "20261201-000000-tvl-old";
// The later of the two builds. Tests pass it as the required version, which makes a mirror serving
// kOld stale.
constexpr const char* kNew = "20261220-000000-tvl-new";
constexpr const char* kPrimaryPath = "tv/game/tvl-manifest.json";
constexpr const char* kWebPath = "downloads/game/tvl-manifest.json";
// Compared word for word, both in the thrown error and in the log line of the mirror that was
// passed over.
constexpr const char* kStale = "Зеркало ещё не получило актуальную версию игры";
// remoteManifest puts this before the last mirror's own error when all the official mirrors have
// failed. Foreign sources and cancellation are reported without it.
constexpr const char* kPrefix = "Список файлов недоступен на зеркалах TREVALON. Последняя ошибка: ";

// What follows "https://" for a mirror folder: "localhost:<port>/<folder>".
std::string hostOf(const lc::testing::MirrorFolder& folder)
{
    std::string url = lc::wideToUtf8(folder.httpsUrl(""));
    url = url.substr(8);
    url.pop_back();
    return url;
}

// A fault-server "host" that answers 404 to every manifest path.
std::string downHost()
{
    // Each call makes a new name, so a test that needs the same address twice has to keep the
    // result.
    return "localhost:" + lc::testing::requireEnv("LC_TEST_FAULT_HTTPS_PORT") + "/" + lc::testing::uniqueName("down");
}

// Makes a manifest with one file entry. The bundles argument is raw JSON text of further members,
// so tests can pass lists of any shape, including wrong ones.
std::string manifestText(const std::string& version, const std::string& fileUrl, const std::string& bundles = "")
{
    // The extra pair of braces around the file entry matters: it makes "files" an array holding
    // one object instead of the object itself.
    nlohmann::json doc{
        {"version", version},
        {"files", {{{"path", "data/a.txt"}, {"url", fileUrl}, {"sha256", std::string(64, 'a')}, {"size", 5}}}}};
    std::string text = doc.dump();
    // The compact dump ends in a closing brace, so inserting at size() - 1 puts the new members
    // just inside it: {"version":"v"} becomes {"version":"v","bundles":[]}.
    if (!bundles.empty()) text.insert(text.size() - 1, "," + bundles);
    return text;
}

// The primary mirror and the web site each served from a folder of their own.
struct LocalMirrors {
    lc::testing::MirrorFolder primary{"primary"};
    lc::testing::MirrorFolder web{"web"};
    // Initialised from the folders above, so these two members must stay declared after them.
    std::string primaryHost = hostOf(primary);
    std::string webHost = hostOf(web);

    // Takes the hosts as arguments instead of using the members, so that a test can put a dead or
    // stalling address in place of either mirror. The other endpoints keep their made-up names.
    // The overrides end with the returned object, so the caller has to hold on to it.
    OfficialHosts endpoints(std::string primaryHost_, std::string webHost_) const
    {
        lc::ManifestEndpoints e = kFakeHosts;
        e.webSite = std::move(webHost_);
        return {{lc::mirrorHost, std::move(primaryHost_)}, {lc::manifestEndpoints, std::move(e)}};
    }
    void serve(const lc::testing::MirrorFolder& folder, const char* path, const std::string& version) const
    {
        // The file URL points into the same folder because fetchMirrorManifest refuses files from
        // another server. The object itself is not written, as these tests read only manifests.
        folder.write(path, manifestText(version, lc::wideToUtf8(folder.httpsUrl("objects/a.bin"))));
    }
};

// Gives the exception's text, or "no error" when the call returns, so a missing exception shows up
// as a plain mismatch.
std::string failure(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

TEST(RemoteManifest, AStaleFirstMirrorIsPassedForTheCurrentSecond)
{
    LocalMirrors m;
    const OfficialHosts hosts = m.endpoints(m.primaryHost, m.webHost);
    m.serve(m.primary, kPrimaryPath, kOld);
    m.serve(m.web, kWebPath, kNew);
    lc::testing::LogWatch log;
    // Records each progress call as a pair of bytes received and mirror number, counted from 1.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> calls;
    const std::atomic<bool> cancel{false};
    // Any official URL, whatever its mirror or query, goes through both canonical ones.
    const auto manifest = lc::remoteManifest(
        lc::utf8ToWide("https://" + m.webHost + "/downloads/game/manifest.json?r=7"), cancel,
        [&](std::uint64_t bytes, std::uint32_t mirror) { calls.emplace_back(bytes, mirror); }, kNew);
    EXPECT_EQ(manifest.version, kNew);
    EXPECT_TRUE(manifest.multiMirror);
    ASSERT_FALSE(calls.empty());
    // Every mirror is announced with zero bytes before its data arrives, so the pair (0, 2) marks
    // the moment of the switch.
    EXPECT_EQ(calls.front(), std::make_pair(std::uint64_t{0}, 1u));
    const auto second = std::find(calls.begin(), calls.end(), std::make_pair(std::uint64_t{0}, 2u));
    ASSERT_NE(second, calls.end());
    // Apart from the two announcements, each call must report some bytes, with mirror 1 before the
    // switch and mirror 2 after it. A late report from the first mirror would fail here.
    for (auto it = calls.begin(); it != calls.end(); ++it) {
        if (it == calls.begin() || it == second) continue;
        EXPECT_GT(it->first, 0u);
        EXPECT_EQ(it->second, it < second ? 1u : 2u);
    }
    const std::string lines = log.added();
    EXPECT_EQ(log.count("Game manifest https://" + m.primaryHost + "/" + kPrimaryPath + ": " + kStale), 1u) << lines;
    // The mirror that delivers the accepted manifest leaves no line in the log; only the one
    // passed over does.
    EXPECT_EQ(log.count("Game manifest https://" + m.webHost), 0u);
}

TEST(RemoteManifest, StaleThenUnreachableEndsWithThePrefixAndTheLastMirrorsError)
{
    LocalMirrors m;
    const std::string down = downHost();
    const OfficialHosts hosts = m.endpoints(m.primaryHost, down);
    m.serve(m.primary, kPrimaryPath, kOld);
    const std::atomic<bool> cancel{false};
    const std::wstring downUrl = lc::utf8ToWide("https://" + down + "/" + kWebPath);
    // The expected error is taken from a direct fetch of the same URL, so the test does not depend
    // on how the transport words it. The check below makes sure that this fetch really failed.
    const std::string downError = failure([&] { lc::fetchMirrorManifest(downUrl, cancel, {}, false); });
    ASSERT_NE(downError, "no error");
    lc::testing::LogWatch log;
    // The last error wins: the first mirror's staleness appears only in the log, not in the thrown
    // text.
    EXPECT_EQ(failure([&] { lc::remoteManifest(lc::canonicalManifestUrl(), cancel, {}, kNew); }), kPrefix + downError);
    const std::string lines = log.added();
    EXPECT_EQ(log.count("Game manifest https://" + m.primaryHost + "/" + kPrimaryPath + ": " + kStale), 1u);
    EXPECT_EQ(log.count("Game manifest https://" + down + "/" + kWebPath + ": " + downError), 1u) << lines;
}

TEST(RemoteManifest, AnUnreachableFirstMirrorFallsThroughToTheSecond)
{
    LocalMirrors m;
    const OfficialHosts hosts = m.endpoints(downHost(), m.webHost);
    m.serve(m.web, kWebPath, kNew);
    const std::atomic<bool> cancel{false};
    // A mirror that cannot be reached is passed over just like a stale one, and its error does not
    // surface once another has succeeded.
    EXPECT_EQ(lc::remoteManifest(lc::canonicalManifestUrl(), cancel, {}, kNew).version, kNew);
}

TEST(RemoteManifest, AllMirrorsStaleIsRefusedAndNoRequirementAcceptsAnyBuild)
{
    LocalMirrors m;
    const OfficialHosts hosts = m.endpoints(m.primaryHost, m.webHost);
    m.serve(m.primary, kPrimaryPath, kOld);
    m.serve(m.web, kWebPath, kOld);
    const std::atomic<bool> cancel{false};
    EXPECT_EQ(failure([&] { lc::remoteManifest(lc::canonicalManifestUrl(), cancel, {}, kNew); }),
              std::string(kPrefix) + kStale);
    // A required version that is empty or not in the expected form switches the staleness check
    // off, so the first mirror's old build is returned.
    for (const char* required : {"", "not-a-revision"}) {
        EXPECT_EQ(lc::remoteManifest(lc::canonicalManifestUrl(), cancel, {}, required).version, kOld) << required;
    }
    // Asking only for the version also fails when both mirrors are stale, but here the message
    // comes without the prefix.
    EXPECT_EQ(failure([&] { lc::remoteReleaseVersion(lc::canonicalManifestUrl(), kNew); }), kStale);
}

TEST(RemoteManifest, CancellingDuringTheLastMirrorIsReportedAsCancelled)
{
    // The fault server reads the fixed manifest path as part of its query, so
    // this "host" answers the web site's manifest request after a stall.
    const std::string id = lc::testing::uniqueName("cancel-last-mirror");
    // The trailing "&x=" takes in whatever is appended, so the request becomes
    // /stall-headers?ms=3000&size=10&id=...&x=/downloads/game/tvl-manifest.json. The unique id
    // lets the test find this request again.
    const std::string stalling = "localhost:" + lc::testing::requireEnv("LC_TEST_FAULT_HTTPS_PORT") +
                                 "/stall-headers?ms=3000&size=10&id=" + id + "&x=";
    LocalMirrors m;
    const OfficialHosts hosts = m.endpoints(downHost(), stalling);
    // Declared before the thread on purpose: std::jthread joins in its destructor, so the thread
    // has finished before the flag and the id it refers to are destroyed.
    std::atomic<bool> cancel{false};
    // The player cancels once the last mirror's request has reached it.
    std::jthread canceller([&] {
        lc::testing::faultRequests(id, 1);
        cancel = true;
    });
    // The first mirror has already failed and this one is the last, so a cancellation could easily
    // be wrapped as "last error". It must come out bare.
    EXPECT_EQ(failure([&] { lc::remoteManifest(lc::canonicalManifestUrl(), cancel, {}, kNew); }), "Cancelled");
    // Exactly one request: after the cancellation the mirror is not asked again.
    EXPECT_EQ(lc::testing::faultRequests(id).size(), 1u);
}

TEST(RemoteManifest, AnotherSourceIsTakenAsItIsAndFailsWithItsOwnError)
{
    lc::testing::MirrorFolder folder("own");
    folder.write("m.json", manifestText(kOld, lc::wideToUtf8(folder.httpsUrl("a.bin"))));
    const std::atomic<bool> cancel{false};
    // kNew is required but the source serves kOld, and it is accepted all the same: the staleness
    // check applies to the official mirrors only.
    const auto manifest = lc::remoteManifest(folder.httpsUrl("m.json"), cancel, {}, kNew);
    EXPECT_EQ(manifest.version, kOld);
    EXPECT_FALSE(manifest.multiMirror);
    const std::wstring missing = folder.httpsUrl("missing.json");
    const std::string direct = failure([&] { lc::fetchMirrorManifest(missing, cancel, {}, false); });
    // With only one source there is nothing to sum up, so the error equals that of a direct fetch,
    // without the mirror prefix.
    EXPECT_EQ(failure([&] { lc::remoteManifest(missing, cancel, {}, ""); }), direct);
    EXPECT_EQ(failure([&] { lc::remoteManifest(folder.httpUrl("m.json"), cancel, {}, ""); }),
              "Список файлов игры должен передаваться по HTTPS");
    // A flag that is set before the call stops it too, although the manifest could be fetched.
    const std::atomic<bool> cancelled{true};
    EXPECT_EQ(failure([&] { lc::remoteManifest(folder.httpsUrl("m.json"), cancelled, {}, ""); }), "Cancelled");
}

TEST(FetchMirrorManifest, FilesMustLiveOnTheMirrorAndForeignBundleListsAreDropped)
{
    lc::testing::MirrorFolder folder("origin");
    const std::string own = lc::wideToUtf8(folder.httpsUrl("a.bin"));
    const std::string origin = own.substr(0, own.find('/', 8) + 1);
    const std::atomic<bool> cancel{false};
    // Overwrites the same file for each case and fetches it directly, so the text is the only
    // thing that changes.
    auto fetch = [&](const std::string& text) {
        folder.write("m.json", text);
        return lc::fetchMirrorManifest(folder.httpsUrl("m.json"), cancel, {}, false);
    };
    // An empty URL counts as one from a foreign server, while an entry with no URL at all makes
    // the whole list malformed, which has a message of its own.
    const std::pair<std::string, std::string> refused[] = {
        {manifestText(kOld, "https://elsewhere.test/a.bin"), "Адрес файла не принадлежит серверу сборки"},
        {manifestText(kOld, ""), "Адрес файла не принадлежит серверу сборки"},
        // Same host and port in the text, but another scheme.
        {manifestText(kOld, "http" + own.substr(5)), "Адрес файла не принадлежит серверу сборки"},
        {R"({"files":[{"path":"a","sha256":"x"}]})", "Сервер вернул неполный или некорректный список файлов игры"},
    };
    for (const auto& [text, message] : refused) EXPECT_EQ(failure([&] { fetch(text); }), message) << text;

    const std::string ownBundle = R"({"url":")" + origin + R"(b/1.bin"})";
    const std::string foreign = R"({"url":"https://elsewhere.test/b/2.bin"})";
    // A single foreign entry empties the whole "bundles" list, including the mirror's own entry in
    // it. "bundlesExtended" is judged separately and kept, and the manifest itself remains usable.
    const auto manifest = fetch(manifestText(
        kOld, own, R"("bundles":[)" + ownBundle + "," + foreign + R"(],"bundlesExtended":[)" + ownBundle + "]"));
    EXPECT_EQ(manifest.bundles, nlohmann::json::array());
    EXPECT_EQ(manifest.bundlesExtended, nlohmann::json::parse("[" + ownBundle + "]"));
    // Wrong shapes, such as a number as URL or an object in place of the list, also end as empty
    // arrays and not as errors, unlike a bad entry in "files".
    const auto odd = fetch(manifestText(kOld, own, R"("bundles":[{"url":7}],"bundlesExtended":{"url":"x"})"));
    EXPECT_EQ(odd.bundles, nlohmann::json::array());
    EXPECT_EQ(odd.bundlesExtended, nlohmann::json::array());
}

TEST(ProbeMirrorVersion, ReadsTheVersionFromTheFirstKibibyteWhenItCan)
{
    lc::testing::MirrorFolder folder("probe");
    const std::string own = lc::wideToUtf8(folder.httpsUrl("a.bin"));
    nlohmann::json many = nlohmann::json::array();
    // 200 entries with a 64-character hash each come to more than 12800 bytes, so a version placed
    // after them lies far beyond the first 1024.
    for (int i = 0; i < 200; ++i) {
        many.push_back(
            {{"path", "data/f" + std::to_string(i)}, {"url", own}, {"sha256", std::string(64, 'a')}, {"size", 1}});
    }
    // Joined by hand because the JSON library sorts object keys: a dump would put "files" before
    // "version" in both documents.
    const std::string versionFirst = R"({"version":")" + std::string(kNew) + R"(","files":)" + many.dump() + "}";
    const std::string versionLast = R"({"files":)" + many.dump() + R"(,"version":")" + kOld + R"("})";
    folder.write("small.json", manifestText(kOld, own));
    folder.write("first.json", versionFirst);
    folder.write("last.json", versionLast);
    EXPECT_EQ(lc::probeMirrorVersion(folder.httpsUrl("small.json")), kOld);
    EXPECT_EQ(lc::probeMirrorVersion(folder.httpsUrl("first.json")), kNew);
    EXPECT_EQ(lc::probeMirrorVersion(folder.httpsUrl("last.json")), kOld);
    // Only the document whose version comes last is read whole.
    const auto first = lc::testing::mirrorAccesses(folder.name() + "/first.json");
    ASSERT_EQ(first.size(), 1u);
    // At most 1024 bytes in a single request, although the document is many times larger: the
    // version was found without loading the rest.
    EXPECT_LE(first[0].bodyBytesSent, 1024u);
    // The first request does not reach the version, so a second one follows for the whole
    // document.
    EXPECT_EQ(lc::testing::mirrorAccesses(folder.name() + "/last.json", 2).size(), 2u);
    EXPECT_EQ(failure([&] { lc::probeMirrorVersion(folder.httpUrl("small.json")); }),
              "Список файлов игры должен передаваться по HTTPS");
}

TEST(RemoteReleaseVersion, SkipsAStaleOrBrokenMirror)
{
    LocalMirrors m;
    const OfficialHosts hosts = m.endpoints(m.primaryHost, m.webHost);
    m.serve(m.primary, kPrimaryPath, kOld);
    m.serve(m.web, kWebPath, kNew);
    EXPECT_EQ(lc::remoteReleaseVersion(lc::canonicalManifestUrl(), kNew), kNew);
    // Without a required version the first mirror's answer is good enough, even though the second
    // has a newer build.
    EXPECT_EQ(lc::remoteReleaseVersion(lc::canonicalManifestUrl(), ""), kOld);
    // Laid over the overrides that are still active, it replaces the primary with a dead address.
    // Being declared later, it is undone first, which brings back the values in the right order.
    const OfficialHosts down = m.endpoints(downHost(), m.webHost);
    EXPECT_EQ(lc::remoteReleaseVersion(lc::canonicalManifestUrl(), kNew), kNew);
}

}  // namespace
