/*
 * Runs the planning pass and the download phase together against local web servers and checks both
 * the files left in the cache and the requests that were made. One server hands out files a test
 * has written and logs each access; the other gives faulty answers on demand. Tests that need a
 * partly filled cache ask the planner for the paths first, write bytes there and then download
 * with the same manifest content. The manifest must outlive the outcome, whose plan refers to its
 * entries. Names made for one test keep its log lines apart from those of other tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "builddata/manifest_endpoints.h"
#include "builddata/mirror_host.h"
#include "core/sha256.h"
#include "core/text.h"
#include "install/download_cache.h"
#include "install/download_workers.h"
#include "install/download_in_place.h"
#include "install/ranged_download.h"
#include "install/tests/download_fixture.h"
#include "testing/loopback.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using lc::testing::MirrorFolder;
using lc::testing::noiseBytes;
using lc::testing::objectEntry;
using lc::testing::TempFolder;

// The plan is kept even when the download failed, so a test can look at what the cache holds
// afterwards. The starting byte count is copied before any transfer begins.
struct Outcome {
    std::string outcome;  // "ok" or the error text
    lc::CachePlan plan;
    std::uint64_t bytesAtStart = 0;
    std::vector<std::string> stages;
};

// The cache plan an install into game would make now: where its part and
// ready files lie, so a test can leave bytes there first.
lc::CachePlan plannedCache(const fs::path& game, const lc::Manifest& manifest, std::uint64_t speedLimit = 0)
{
    // The flag and the fetch list may end with this call, because the returned plan refers to the
    // manifest's own entries. The speed limit must match that of the later download, since it
    // decides whether range files count.
    std::atomic<bool> cancel{false};
    const std::vector<lc::ManifestFile> toFetch = manifest.files;
    lc::CachePlanRequest request;
    request.gameFolder = game;
    request.manifest = &manifest;
    request.toFetch = &toFetch;
    request.speedLimit = speedLimit;
    request.cancel = &cancel;
    return lc::planDownloadCache(request);
}

// The planning pass and the download phase of one install into game.
Outcome download(const fs::path& game, const lc::Manifest& manifest, std::atomic<bool>& cancel,
                 const lc::FileCountProgress& progress4 = {}, std::uint64_t speedLimit = 0)
{
    Outcome run;
    const std::vector<lc::ManifestFile> toFetch = manifest.files;
    lc::CachePlanRequest request;
    request.gameFolder = game;
    request.manifest = &manifest;
    request.toFetch = &toFetch;
    request.speedLimit = speedLimit;
    request.cancel = &cancel;
    // Any standard exception from planning or downloading becomes the outcome text, so tests
    // compare strings for success and failure alike.
    try {
        run.plan = lc::planDownloadCache(request);
        run.bytesAtStart = run.plan.bytesDone;
        lc::TransferSlots slots;
        lc::downloadPlannedFiles(manifest, run.plan, slots, cancel, speedLimit, progress4,
                                 [&run](const lc::InstallProgress& p) { run.stages.push_back(p.stage); });
        // After a normal end each transfer slot must have been given back. A download that throws
        // skips this check.
        EXPECT_EQ(slots.available(), lc::TransferSlots::kCount);
        run.outcome = "ok";
    } catch (const std::exception& e) {
        run.outcome = e.what();
    }
    return run;
}

// For tests that never cancel: the flag stays false for the whole run.
Outcome download(const fs::path& game, const lc::Manifest& manifest)
{
    std::atomic<bool> cancel{false};
    return download(game, manifest, cancel);
}

// The digest is that of the unpacked content, so for gzip objects this also proves the unpacking.
// Part and range files must be gone once the ready file exists. The ASSERT leaves only this
// function, so the calling test goes on after a failed download.
void expectReady(const Outcome& run)
{
    ASSERT_EQ(run.outcome, "ok");
    for (const auto& file : run.plan.pending) {
        EXPECT_EQ(lc::sha256File(file.readyPath), file.entry.sha256) << file.entry.path;
        EXPECT_FALSE(fs::exists(file.partPath)) << file.entry.path;
        for (int j = 0; j < lc::kRangeSegments; ++j)
            EXPECT_FALSE(fs::exists(lc::rangePartPath(file.partPath, j))) << file.entry.path;
    }
}

// [first, last] of a "bytes=a-b" or "bytes=a-" header (last = size - 1 when open).
std::pair<std::uint64_t, std::uint64_t> rangeOf(const std::string& header, std::uint64_t size)
{
    // An empty header means a plain request for the whole object. The 6 skips "bytes=", so
    // "bytes=1000-" with a size of 3000 gives 1000 and 2999. The size must be above zero, or size
    // - 1 would wrap around.
    if (header.empty()) return {0, size - 1};
    const std::size_t dash = header.find('-');
    const std::uint64_t first = std::stoull(header.substr(6, dash - 6));
    const std::string last = header.substr(dash + 1);
    return {first, last.empty() ? size - 1 : std::stoull(last)};
}

TEST(DownloadEngine, FreshDownloadOfSmallAndLargePlainAndGzipObjects)
{
    MirrorFolder mirror("fresh");
    TempFolder game;
    lc::Manifest manifest;
    // Sizes run from 1000 to 68091 bytes, small enough to come in one request each. Every third
    // file, eight in all, is served as gzip, so both kinds pass through the workers side by side.
    for (int i = 0; i < 24; ++i) {
        const std::string content = noiseBytes(1000 + i * 2917, i);
        const std::string name = "small" + std::to_string(i) + ".bin";
        if (i % 3 == 0) {
            const std::string packed = lc::testing::gzipOf(content);
            mirror.write(name + ".gz", packed);
            manifest.files.push_back(objectEntry("data/" + name, content, mirror.httpsUrl(name + ".gz"), packed));
        } else {
            mirror.write(name, content);
            manifest.files.push_back(objectEntry("data/" + name, content, mirror.httpsUrl(name)));
        }
    }
    const std::string large = noiseBytes(9u << 20, 100);
    mirror.write("large.bin", large);
    manifest.files.push_back(objectEntry("models/large.img", large, mirror.httpsUrl("large.bin")));
    // Noise hardly shrinks, so about 6 MiB remain after packing, while the run of 'z' almost
    // disappears. The split into ranges depends on the packed size, and the check below makes sure
    // this object is really large enough for it.
    const std::string largePacked = noiseBytes(6u << 20, 101) + std::string(2u << 20, 'z');
    const std::string packed = lc::testing::gzipOf(largePacked);
    ASSERT_GE(packed.size(), lc::kRangedDownloadMinimum);
    mirror.write("large.gz", packed);
    manifest.files.push_back(objectEntry("models/packed.img", largePacked, mirror.httpsUrl("large.gz"), packed));

    std::uint64_t lastFinished = 0, lastBytes = 0, total = 0;
    std::atomic<bool> cancel{false};
    const Outcome run =
        download(game.path(), manifest, cancel, [&](auto finished, auto count, auto bytes, auto totalBytes) {
            // The count of finished files may stand still between calls but must not go back. At
            // the end the done bytes must equal the total, so nothing is left out or counted
            // twice.
            EXPECT_GE(finished, lastFinished);
            EXPECT_EQ(count, manifest.files.size());
            lastFinished = finished;
            lastBytes = bytes;
            total = totalBytes;
        });
    expectReady(run);
    EXPECT_EQ(lastFinished, manifest.files.size());
    EXPECT_EQ(lastBytes, total);
    EXPECT_EQ(run.plan.workerCount, 8u);
    ASSERT_FALSE(run.stages.empty());
    EXPECT_EQ(run.stages.front(), "download");

    // The large objects came in four ranges each, every byte once.
    for (const char* name : {"/large.bin ", "/large.gz "}) {
        // The space after the name ends the path in the log line, so a longer name or one with a
        // query does not match.
        const auto accesses = lc::testing::mirrorAccesses(mirror.name() + name, 4);
        ASSERT_EQ(accesses.size(), 4u) << name;
        std::uint64_t body = 0;
        for (const auto& a : accesses) {
            EXPECT_EQ(a.status, 206);
            EXPECT_FALSE(a.range.empty());
            body += a.bodyBytesSent;
        }
        // Four partial answers that together carry exactly the object's size leave no room for a
        // byte sent twice. For the gzip object that is the packed size, since ranges are cut from
        // the archive.
        EXPECT_EQ(body, std::string(name) == "/large.bin " ? large.size() : packed.size());
    }
}

std::string smallName(int i)
{
    std::string name = "s";
    name += std::to_string(i);
    name += ".bin";
    return name;
}

// Cancels a download on its way, records which bytes the cache holds, then resumes and compares
// each request with that record. Two things must hold: no range overlaps cached bytes, and the
// bodies add up to exactly what was missing.
TEST(DownloadEngine, ResumeAfterCancelFetchesNoByteAlreadyInTheCache)
{
    MirrorFolder mirror("resume");
    TempFolder game;
    const std::string big = noiseBytes(32u << 20, 7);
    mirror.write("big.bin", big);
    std::vector<std::string> small;
    for (int i = 0; i < 12; ++i) {
        small.push_back(noiseBytes(256u << 10, 20 + i));
        mirror.write(smallName(i), small.back());
    }
    // Each run asks with its own query, so the access log tells them apart.
    const auto manifestFor = [&](const std::string& run) {
        // Both manifests have the same contents in the same order, so their cache names agree and
        // the second run finds what the first one left. Only the query in the address differs.
        lc::Manifest m;
        m.files.push_back(objectEntry("big.bin", big, mirror.httpsUrl("big.bin?run=" + run)));
        for (int i = 0; i < 12; ++i) {
            const std::string name = smallName(i);
            m.files.push_back(objectEntry(name, small[i], mirror.httpsUrl(name + "?run=" + run)));
        }
        return m;
    };
    const lc::Manifest first = manifestFor("1"), second = manifestFor("2");

    std::atomic<bool> cancel{false};
    Clock::time_point cancelledAt{};
    const Outcome stopped = download(game.path(), first, cancel, [&](auto, auto, auto bytes, auto total) {
        // Stops at two fifths of the total: 14 of 35 MiB. The twelve small files make up only 3
        // MiB, so at least 11 MiB of the big one have arrived by then. The exchange lets the first
        // call past the mark alone set the time.
        if (bytes * 5 >= total * 2 && !cancel.exchange(true)) cancelledAt = Clock::now();
    });
    const auto endedAt = Clock::now();
    // The text can end either way, depending on where the stop was noticed, and may have the
    // file's path in front of it.
    ASSERT_TRUE(stopped.outcome.ends_with("Cancelled") || stopped.outcome.ends_with("Interrupted")) << stopped.outcome;
    EXPECT_LT(endedAt - cancelledAt, std::chrono::seconds(2));

    // What the cache holds now: per file, the byte intervals present.
    std::map<std::string, std::vector<std::pair<std::uint64_t, std::uint64_t>>> cached;
    std::map<std::string, bool> ready;
    std::uint64_t cachedBytes = 0;
    for (const auto& file : stopped.plan.pending) {
        const std::string& path = file.entry.path;
        ready[path] = fs::exists(file.readyPath);
        auto& spans = cached[path];
        if (ready[path]) {
            // The order of these questions matters. A ready file holds everything. With a range
            // record, the length of the part file does not tell which bytes were written, so only
            // the record may be used. Without one, the part file holds the start of the object and
            // each range file the start of its segment.
            spans.push_back({0, file.expectedSize});
        } else if (const auto counts = lc::readRangeRecord(file.partPath, file.expectedSize)) {
            // Written in place: the record counts each range's bytes.
            for (int j = 0; j < lc::kRangeSegments; ++j) {
                const auto s = lc::rangeSegment(file.expectedSize, j);
                // Each range fills from its own start. In the 32 MiB file segment 1 starts at 8
                // MiB, so a count of 1 MiB there stands for the bytes from 8 to 9 MiB.
                if ((*counts)[j]) spans.push_back({s.start, s.start + (*counts)[j]});
            }
        } else {
            const std::uint64_t part = lc::cacheFileStatus(file.partPath).value_or(0);
            if (part) spans.push_back({0, part});
            for (int j = 0; j < lc::kRangeSegments; ++j) {
                const std::uint64_t have = lc::cacheFileStatus(lc::rangePartPath(file.partPath, j)).value_or(0);
                const auto s = lc::rangeSegment(file.expectedSize, j);
                if (have) spans.push_back({s.start, s.start + have});
            }
        }
        for (const auto& s : spans) cachedBytes += s.second - s.first;
    }
    EXPECT_GT(cachedBytes, 0u);

    const Outcome resumed = download(game.path(), second);
    expectReady(resumed);
    // The planner's own count of cached bytes must agree with the one worked out above from the
    // files.
    EXPECT_EQ(resumed.bytesAtStart, cachedBytes);
    std::uint64_t fetchedAgain = 0;
    for (const auto& file : second.files) {
        const std::string needle = mirror.name() + "/" + file.path + "?run=2 ";
        // A finished file may not be asked for at all, not even for an empty range.
        if (ready[file.path]) {
            EXPECT_TRUE(lc::testing::mirrorAccesses(needle, 0).empty()) << file.path;
            continue;
        }
        std::uint64_t missing = file.size;
        for (const auto& s : cached[file.path]) missing -= s.second - s.first;
        std::uint64_t body = 0;
        for (const auto& a : lc::testing::mirrorAccesses(needle, 1)) {
            const auto [firstByte, lastByte] = rangeOf(a.range, file.size);
            // The second run is not interrupted, so each answer must deliver its whole range. Both
            // ends of a range are inclusive, hence the + 1.
            EXPECT_EQ(a.bodyBytesSent, lastByte - firstByte + 1) << file.path << " " << a.range;
            // Tests for overlap between the inclusive range and the half-open interval. With bytes
            // 0 to 1000 cached, a request from 1000 on is right, while one from 999 on fetches a
            // byte again.
            for (const auto& s : cached[file.path])
                if (firstByte < s.second && lastByte + 1 > s.first)
                    ++fetchedAgain, ADD_FAILURE() << file.path << " asked again for " << a.range;
            body += a.bodyBytesSent;
        }
        EXPECT_EQ(body, missing) << file.path;
    }
    EXPECT_EQ(fetchedAgain, 0u);
}

// A part file left by a single stream is used when the file is then fetched in ranges. It covers
// the first two segments and some of the third, so two requests are left instead of four.
TEST(DownloadEngine, PartFileOfASingleStreamSeedsTheSegments)
{
    MirrorFolder mirror("seed");
    TempFolder game;
    const std::uint64_t size = 8u << 20;  // segments of 2 MiB
    const std::string content = noiseBytes(size, 3);
    mirror.write("o.bin", content);
    lc::Manifest manifest;
    manifest.files.push_back(objectEntry("o.bin", content, mirror.httpUrl("o.bin")));
    // This gives 5033164 bytes. The third segment runs from 4194304 to 6291455, so only its rest
    // from 5033164 on is fetched, and then the whole fourth one from 6291456 on.
    const std::uint64_t part = size * 6 / 10;
    {
        const lc::CachePlan plan = plannedCache(game.path(), manifest);
        lc::testing::writeFile(plan.pending[0].partPath, content.substr(0, part));
    }
    expectReady(download(game.path(), manifest));
    const auto accesses = lc::testing::mirrorAccesses(mirror.name() + "/o.bin ", 2);
    ASSERT_EQ(accesses.size(), 2u);
    std::vector<std::string> ranges{accesses[0].range, accesses[1].range};
    // The two segments run in parallel and may be logged in either order. Sorting as text works
    // because both starting numbers have seven digits.
    std::sort(ranges.begin(), ranges.end());
    EXPECT_EQ(ranges[0], "bytes=" + std::to_string(part) + "-" + std::to_string(size * 3 / 4 - 1));
    EXPECT_EQ(ranges[1], "bytes=" + std::to_string(size * 3 / 4) + "-" + std::to_string(size - 1));
}

// With several addresses to choose from, a 503 must lead to the next one without a second try at
// the first. The object lies only under the web site's folder, and the two request counts of one
// each show the path taken.
TEST(DownloadEngine, UnavailableMirrorGivesWayToTheNextAtOnce)
{
    MirrorFolder mirror("mirrors");
    TempFolder game;
    const std::string content = noiseBytes(70000, 9);
    const std::string name = lc::sha256Bytes(content) + ".bin";
    mirror.write("web/downloads/game/objects/" + name, content);
    const std::string id = lc::testing::uniqueName("mirror503");
    lc::ManifestEndpoints endpoints;
    const std::string https = lc::testing::requireEnv("LC_TEST_HTTPS_PORT");
    endpoints.webSite = "localhost:" + https + "/" + mirror.name() + "/web";
    // Names under .invalid are reserved and do not resolve, so the mirrors this test does not use
    // cannot answer. The first one is replaced below.
    endpoints.mirrors.fill("unused.invalid");
    // The fault server answers by its path and ignores the rest of the query.
    endpoints.mirrors[0] =
        "localhost:" + lc::testing::requireEnv("LC_TEST_FAULT_HTTPS_PORT") + "/status?code=503&id=" + id + "&o=";
    // Both overrides last as long as these objects, so they must stay in scope until the download
    // has ended.
    lc::BuildValue<std::string>::Override primary(lc::mirrorHost,
                                                  "localhost:" + https + "/" + mirror.name() + "/primary");
    lc::BuildValue<lc::ManifestEndpoints>::Override hosts(lc::manifestEndpoints, endpoints);

    lc::Manifest manifest;
    manifest.multiMirror = true;
    // The address starts with the first mirror's text, which ends in "&o=", so the object's path
    // becomes a query value and the fault server still sees only its status command.
    manifest.files.push_back(
        objectEntry("o.bin", content,
                    lc::utf8ToWide("https://" + endpoints.mirrors[0] + "/development/trevalon/game/objects/" + name)));
    expectReady(download(game.path(), manifest));
    EXPECT_EQ(lc::testing::faultRequests(id).size(), 1u);
    EXPECT_EQ(lc::testing::mirrorAccesses(mirror.name() + "/web/downloads/game/objects/" + name).size(), 1u);
}

TEST(DownloadEngine, RangesTheMirrorMangledFallBackToOneStream)
{
    // A mirror that answers a range with the whole file, or with a
    // Content-Range one byte off while a plain request gets the whole file:
    // each such answer counts as a segment failure, and the file then comes
    // as one stream.
    struct Case {
        const char* mode;
        std::uint64_t size;
        // The segments run in parallel, so the number of ranged requests sent before the fallback
        // varies. The test sets limits for it, while the plain request must come exactly once.
        std::size_t minRanged, maxRanged;
    };
    const Case cases[] = {
        {"ignore-range", 5u << 20, 1, 4},
        {"wrong-range", lc::kRangedDownloadMinimum, 2, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TempFolder game;
        const std::string id = lc::testing::uniqueName(c.mode);
        lc::Manifest manifest;
        manifest.files.push_back(objectEntry(
            "o.bin", lc::testing::patternBytes(0, c.size),
            lc::testing::faultUrl(std::string(c.mode) + "?size=" + std::to_string(c.size) + "&id=" + id)));
        expectReady(download(game.path(), manifest));
        std::size_t ranged = 0, whole = 0;
        // The condition picks one of the two counters, and the increment applies to the one
        // picked.
        for (const auto& r : lc::testing::faultRequests(id)) (r.headers.contains("range") ? ranged : whole)++;
        EXPECT_GE(ranged, c.minRanged);
        EXPECT_LE(ranged, c.maxRanged);
        EXPECT_EQ(whole, 1u);
    }
}

// The server ends each body after 1000 bytes. What arrived stays in the part file, so the next
// attempt asks from there: 0, then 1000, then 2000, and the third answer completes the 3000 bytes.
// One address is enough for this.
TEST(DownloadEngine, CutBodyIsResumedByTheNextAttempts)
{
    TempFolder game;
    const std::string id = lc::testing::uniqueName("cut");
    lc::Manifest manifest;
    manifest.files.push_back(objectEntry("o.bin", lc::testing::patternBytes(0, 3000),
                                         lc::testing::faultUrl("cut?at=1000&size=3000&id=" + id)));
    expectReady(download(game.path(), manifest));
    const auto requests = lc::testing::faultRequests(id);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_FALSE(requests[0].headers.contains("range"));
    EXPECT_EQ(requests[1].headers.value("range", ""), "bytes=1000-");
    EXPECT_EQ(requests[2].headers.value("range", ""), "bytes=2000-");
}

// When the archive itself does not fit the manifest, fetching it again would bring the same bytes,
// so each case allows one request and leaves no ready file.
TEST(DownloadEngine, FailuresOfTheObjectItselfAreNotRetried)
{
    MirrorFolder mirror("gzip");
    const std::string content = noiseBytes(50000, 11);
    const std::string packed = lc::testing::gzipOf(content);
    const struct {
        const char* name;
        std::string served;
        std::uint64_t size;  // of the content in the manifest
        const char* error;
    } cases[] = {
        {"trailing", packed + "tail", content.size(), "Размер или конец архива GZIP не совпадает с манифестом"},
        {"truncated", packed.substr(0, packed.size() / 2), content.size(), "Архив GZIP оборван"},
        {"past-size", packed, content.size() - 100, "Размер распаковки превышает манифест"},
    };
    for (const auto& c : cases) {
        TempFolder game;
        const std::string file = std::string(c.name) + ".gz";
        mirror.write(file, c.served);
        lc::Manifest manifest;
        // The manifest describes the packed bytes exactly as served, so the transfer itself is in
        // order and the error comes from unpacking. In the last case it promises 49900 bytes of
        // content while the archive holds 50000.
        manifest.files.push_back(
            objectEntry("data/" + file, content.substr(0, c.size), mirror.httpsUrl(file), c.served));
        const Outcome run = download(game.path(), manifest);
        EXPECT_EQ(run.outcome, "data/" + file + ": " + c.error);
        EXPECT_EQ(lc::testing::mirrorAccesses(mirror.name() + "/" + file + " ").size(), 1u) << c.name;
        EXPECT_FALSE(fs::exists(run.plan.pending.at(0).readyPath));
    }
}

TEST(DownloadEngine, DamagedBytesOfAResumedPartFileFailTheDigestAndTheFileComesAgain)
{
    // The digest taken on the way covers the bytes an earlier attempt left,
    // not only the ones this attempt appended.
    MirrorFolder mirror("resumed-digest");
    TempFolder game;
    const std::string content = noiseBytes(70000, 14);
    mirror.write("o.bin", content);
    lc::Manifest manifest;
    manifest.files.push_back(objectEntry("o.bin", content, mirror.httpsUrl("o.bin")));
    std::string left = content.substr(0, 30000);
    // One changed byte leaves the length at 30000, so planning cannot notice it and the download
    // goes on from there.
    left[100] ^= 0x5a;
    {
        lc::testing::writeFile(plannedCache(game.path(), manifest).pending[0].partPath, left);
    }
    expectReady(download(game.path(), manifest));
    const auto accesses = lc::testing::mirrorAccesses(mirror.name() + "/o.bin ", 2);
    ASSERT_EQ(accesses.size(), 2u);
    EXPECT_EQ(accesses[0].range, "bytes=30000-");
    // The second request has no range: after the failed digest none of the earlier bytes are
    // reused, and the file starts again from zero.
    EXPECT_EQ(accesses[1].range, "");
}

// Each file is already complete in the cache, one as a full part file that still has to become the
// ready file. Both count at the start, 30000 + 20000 bytes, and the mirror sees no request at all.
TEST(DownloadEngine, CompletePartAndReadyFilesAreNotFetchedAgain)
{
    MirrorFolder mirror("reuse");
    TempFolder game;
    const std::string partContent = noiseBytes(30000, 12), readyContent = noiseBytes(20000, 13);
    mirror.write("part.bin", partContent);
    mirror.write("ready.bin", readyContent);
    lc::Manifest manifest;
    manifest.files.push_back(objectEntry("part.bin", partContent, mirror.httpsUrl("part.bin")));
    manifest.files.push_back(objectEntry("ready.bin", readyContent, mirror.httpsUrl("ready.bin")));
    {
        const lc::CachePlan plan = plannedCache(game.path(), manifest);
        lc::testing::writeFile(plan.pending[0].partPath, partContent);
        lc::testing::writeFile(plan.pending[1].readyPath, readyContent);
    }
    const Outcome run = download(game.path(), manifest);
    expectReady(run);
    EXPECT_TRUE(run.plan.pending[1].ready);
    EXPECT_EQ(run.bytesAtStart, 50000u);
    EXPECT_TRUE(lc::testing::mirrorAccesses(mirror.name() + "/", 0).empty());
}

TEST(DownloadEngine, OnlyLargeGzipObjectsAnnounceTheirUnpacking)
{
    MirrorFolder mirror("unpack");
    TempFolder game;
    // The two sizes lie on either side of the limit: exactly the minimum is announced, one byte
    // less is not. The limit applies to the unpacked size, as zero bytes pack into very small
    // archives.
    const std::string big(lc::kUnpackStageMinimum, '\0'), small(lc::kUnpackStageMinimum - 1, '\0');
    const std::string bigPacked = lc::testing::gzipOf(big), smallPacked = lc::testing::gzipOf(small);
    mirror.write("big.gz", bigPacked);
    mirror.write("small.gz", smallPacked);
    lc::Manifest manifest;
    manifest.files.push_back(objectEntry("big.img", big, mirror.httpsUrl("big.gz"), bigPacked));
    manifest.files.push_back(objectEntry("small.img", small, mirror.httpsUrl("small.gz"), smallPacked));
    std::vector<std::string> unpacked;
    std::atomic<bool> cancel{false};
    // Plans and downloads by hand because the test needs the path of each stage report, while the
    // outcome keeps only the stage names.
    lc::CachePlan plan = plannedCache(game.path(), manifest);
    lc::TransferSlots slots;
    lc::downloadPlannedFiles(manifest, plan, slots, cancel, 0, {}, [&](const lc::InstallProgress& p) {
        if (p.stage == "unpack") unpacked.push_back(p.path);
    });
    EXPECT_EQ(unpacked, std::vector<std::string>{"big.img"});
    EXPECT_EQ(lc::sha256File(plan.pending[0].readyPath), lc::sha256Bytes(big));
    EXPECT_EQ(lc::sha256File(plan.pending[1].readyPath), lc::sha256Bytes(small));
}

TEST(DownloadEngine, EmptyObjectIsReadyWithoutARequest)
{
    // Whatever the cache holds of it, an empty object needs no transfer; the
    // address answers 503 so that any request would show in the outcome.
    const struct {
        const char* name;
        bool emptyPartLeft;  // an earlier run left its (empty) part file
    } cases[] = {{"nothing cached", false}, {"empty part file", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder game;
        const std::string id = lc::testing::uniqueName("empty");
        lc::Manifest manifest;
        manifest.files.push_back(objectEntry("data/empty.dat", "", lc::testing::faultUrl("status?code=503&id=" + id)));
        // Both entries have the same empty content, so their cache names differ only in the index.
        // In the second case only the first gets a part file, and both ways to a ready file are
        // covered in one run.
        manifest.files.push_back(objectEntry("data/also-empty.dat", "", lc::testing::faultUrl("status?code=503&id=" + id)));
        if (c.emptyPartLeft) {
            lc::testing::writeFile(plannedCache(game.path(), manifest).pending[0].partPath, "");
        }
        const Outcome run = download(game.path(), manifest);
        expectReady(run);
        // A missing file would give no value and fail here, so this shows that an empty ready file
        // really exists.
        for (const auto& file : run.plan.pending) EXPECT_EQ(lc::cacheFileStatus(file.readyPath), 0u);
        EXPECT_TRUE(lc::testing::faultRequests(id).empty());
    }
}

TEST(DownloadEngine, OneDownloadAmongFilesReadyInTheCacheGetsTheWholeSpeedLimit)
{
    // Eight planned files, seven of them ready in the cache: the one real
    // download runs at the whole limit, not at an eighth of it.
    MirrorFolder mirror("share");
    TempFolder game;
    constexpr std::uint64_t kLimit = 2u << 20;
    const std::string content = noiseBytes(1u << 20, 40);
    mirror.write("o.bin", content);
    lc::Manifest manifest;
    manifest.files.push_back(objectEntry("o.bin", content, mirror.httpsUrl("o.bin")));
    std::vector<std::string> cached;
    for (int i = 0; i < 7; ++i) {
        cached.push_back(noiseBytes(1000 + i, 50 + i));
        manifest.files.push_back(objectEntry("c" + std::to_string(i) + ".bin", cached.back(), L"https://unused.invalid/"));
    }
    {
        const lc::CachePlan plan = plannedCache(game.path(), manifest, kLimit);
        // Index 0 is the real download, so the cached files start at 1. Their address cannot be
        // reached, and a request for any of them would make the run fail.
        for (int i = 0; i < 7; ++i) lc::testing::writeFile(plan.pending[i + 1].readyPath, cached[i]);
    }
    std::atomic<bool> cancel{false};
    const auto began = Clock::now();
    const Outcome run = download(game.path(), manifest, cancel, {}, kLimit);
    const auto took = Clock::now() - began;
    expectReady(run);
    // Eight workers are still planned, so the limit cannot simply be divided by their number.
    EXPECT_EQ(run.plan.workerCount, 8u);
    // 1 MiB at 2 MiB/s takes half a second; at an eighth of it, four.
    EXPECT_GE(took, std::chrono::milliseconds(490));
    // The upper bound lies between the two times, with room for a slow machine on one side and
    // well below four seconds on the other.
    EXPECT_LT(took, std::chrono::milliseconds(2500));
}

// An empty address is reported with the file's path in front, as other download errors are, so the
// player's text says which entry is at fault.
TEST(DownloadEngine, MissingAddressFailsAtOnce)
{
    TempFolder game;
    lc::Manifest manifest;
    manifest.files.push_back(objectEntry("a.bin", "a", L""));
    EXPECT_EQ(download(game.path(), manifest).outcome, "a.bin: В манифесте отсутствует адрес скачивания");
}

TEST(DownloadEngine, OneFailingAddressIsTriedFiveTimesWithGrowingPauses)
{
    TempFolder game;
    const std::string id = lc::testing::uniqueName("down");
    lc::Manifest manifest;
    manifest.files.push_back(objectEntry("down.bin", "content", lc::testing::faultUrl("status?code=503&id=" + id)));
    const auto began = Clock::now();
    EXPECT_EQ(download(game.path(), manifest).outcome, "down.bin: HTTP 503");
    EXPECT_GE(Clock::now() - began, std::chrono::milliseconds(7500));
    EXPECT_EQ(lc::testing::faultRequests(id).size(), 5u);
}

}  // namespace
