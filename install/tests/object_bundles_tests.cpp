/*
 * Publishes small builds on a local mirror, downloads them through the bundle stage and the
 * single-file stage, and judges the result by the files on disk, the progress reports and the
 * mirror's access log. PublishedBuild writes the objects and bundles and keeps the manifest JSON,
 * which goes through the manifest parser before an InstallRun sees it. InstallRun plans the cache
 * when constructed; prefetch then cuts bundles into part files, and finish turns part files or
 * single downloads into ready files. Checks between the two stages show what the bundles alone
 * achieved, and request counts show which way the bytes came.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "core/sha256.h"
#include "core/text.h"
#include "install/bundle_list.h"
#include "install/download_cache.h"
#include "install/download_workers.h"
#include "install/manifest_mirrors.h"
#include "install/object_bundles.h"
#include "install/tests/download_fixture.h"
#include "testing/loopback.h"
#include "testing/temp_folder.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// With gzip set, the mirror serves a compressed object while content stays the plain text expected
// in the ready file.
struct GameFile {
    std::string path;
    std::string content;
    bool gzip = false;
};

// Digests, offsets, lengths and part files all refer to this packed form; the content itself is
// compared only once a ready file exists.
std::string packedOf(const GameFile& file)
{
    return file.gzip ? lc::testing::gzipOf(file.content) : file.content;
}

// Writes an entry back as manifest JSON, so that the build reaches the installer through
// parseManifestText like a downloaded manifest would.
json entryJson(const lc::ManifestFile& file)
{
    return {{"path", file.path},
            {"url", file.url},
            {"sha256", file.sha256},
            {"size", file.size},
            {"compression", file.compression},
            {"packedSha256", file.packedSha256},
            {"packedSize", file.packedSize}};
}

// One bundle of the list: which files' objects it holds, in bundle order.
struct BundleLayout {
    // Indexes into the build's file list. {0, 2} packs the first and third file and leaves the
    // second to its own object.
    std::vector<std::size_t> files;
    std::function<void(std::string& bytes)> damage = {};  // applied to the served bytes, digest taken after
    // Runs after size, digest and objects are filled in, so it can make the entry disagree with
    // the bytes already written to the mirror.
    std::function<void(json& entry)> edit = {};           // applied to the list entry
};

// A build on the run's nginx: every object on its own, every bundle as
// "bundle-<n>.bin", and the manifest document naming them.
class PublishedBuild {
public:
    // Layout indexes are used without a range check and must lie within files. The parameter is
    // moved from at once, so the body reads files_ and not files.
    PublishedBuild(std::vector<GameFile> files, const std::vector<BundleLayout>& bundles) : files_(std::move(files))
    {
        json entries = json::array();
        for (const GameFile& file : files_) {
            const std::string packed = packedOf(file);
            // Named by the packed digest, so two files with the same packed bytes share one object
            // on the mirror.
            const std::string name = lc::sha256Bytes(packed) + ".obj";
            mirror_.write(name, packed);
            entries.push_back(entryJson(
                lc::testing::objectEntry(file.path, file.content, mirror_.httpsUrl(name), file.gzip ? packed : "")));
        }
        json list = json::array();
        for (std::size_t n = 0; n < bundles.size(); ++n) {
            const BundleLayout& layout = bundles[n];
            std::string bytes;
            json objects = json::array();
            for (std::size_t i : layout.files) {
                const std::string packed = packedOf(files_[i]);
                // The offset is the length so far, taken before the append below, so objects tile
                // the bundle without gaps: lengths 100, 3000 and 1 get offsets 0, 100 and 3100.
                objects.push_back(
                    {{"packedSha256", lc::sha256Bytes(packed)}, {"offset", bytes.size()}, {"length", packed.size()}});
                bytes += packed;
            }
            // Object digests are already fixed here and the bundle digest is not. Damage therefore
            // yields a bundle that passes its own check and fails only when its objects are
            // checked.
            if (layout.damage) layout.damage(bytes);
            const std::string name = "bundle-" + std::to_string(n) + ".bin";
            mirror_.write(name, bytes);
            // Kept as served, after any damage, so sizes and digests taken from here match the
            // list entry unless edit changed that.
            bundleBytes_.push_back(bytes);
            // Listed last object first: the reader sorts by offset.
            std::reverse(objects.begin(), objects.end());
            json entry = {{"url", lc::wideToUtf8(mirror_.httpsUrl(name))},
                          {"size", bytes.size()},
                          {"sha256", lc::sha256Bytes(bytes)},
                          {"objects", objects}};
            if (layout.edit) layout.edit(entry);
            list.push_back(entry);
        }
        document_ = {{"version", "20261215-120000-tvl-bundles"}, {"files", entries}, {"bundles", list}};
    }

    // Parses the JSON afresh at each call, so changes made through document() count only if they
    // come before it.
    lc::Manifest manifest() const { return lc::parseManifestText(document_.dump()); }
    const lc::testing::MirrorFolder& mirror() const { return mirror_; }
    const std::vector<GameFile>& files() const { return files_; }
    const std::string& bundleBytes(std::size_t n) const { return bundleBytes_[n]; }
    json& document() { return document_; }

    std::size_t bundleRequests(std::size_t n) const
    {
        return lc::testing::mirrorAccesses("/" + mirror_.name() + "/bundle-" + std::to_string(n) + ".bin", 0).size();
    }
    // Requests for single objects (named "<digest>.obj").
    std::size_t objectRequests() const
    {
        std::size_t count = 0;
        // The prefix also matches bundle and manifest requests. The blank after ".obj" is the one
        // that ends the path in a request line, so just single objects are counted.
        for (const auto& access : lc::testing::mirrorAccesses("/" + mirror_.name() + "/", 0))
            if (access.request.find(".obj ") != std::string::npos) ++count;
        return count;
    }

private:
    std::vector<GameFile> files_;
    lc::testing::MirrorFolder mirror_{"bundles"};
    std::vector<std::string> bundleBytes_;
    json document_;
};

// 2^50 bytes, far above what these builds need, so the space check does not decide the outcome
// unless a test passes its own query.
std::uint64_t plenty(const fs::path&)
{
    return std::uint64_t{1} << 50;
}

// One install's download side: plan the cache, prefetch the bundles, then
// (finish) let the per-file workers do the rest.
struct InstallRun {
    // The plan receives the addresses of manifest and cancel. Both are declared before plan and so
    // are initialised first; moving plan above them would hand out members that do not exist yet.
    // The caller's manifest must outlive the run, so a temporary must not be passed.
    explicit InstallRun(const lc::Manifest& m, const fs::path& game)
        : manifest(m), plan(lc::planDownloadCache({game, &manifest, &manifest.files, false, 0, &cancel, {}, {}}))
    {
    }

    // Can be called again on the same plan with another space query. A raised cancel flag leaves
    // it as an exception, which passes through to the test.
    void prefetch(const lc::FreeSpaceQuery& freeSpace = plenty)
    {
        lc::prefetchDownloadBundles(
            manifest, plan, slots, cancel, stop, [this](const lc::InstallProgress& p) { onStage(p); }, freeSpace);
    }
    // Works from the plan as prefetch left it: files whose part file is complete need no request,
    // the others are fetched one by one.
    void finish() { lc::downloadPlannedFiles(manifest, plan, slots, cancel, 0); }

    // Raises cancel from inside the progress report, which places the cancellation in the middle
    // of a transfer without any timing. With cancelAt at 0 it only records.
    void onStage(const lc::InstallProgress& progress)
    {
        stages.push_back(progress);
        if (cancelAt && progress.bytes >= cancelAt) cancel = true;
    }

    const lc::Manifest& manifest;
    std::atomic<bool> cancel{false};
    std::atomic<bool> stop{false};
    lc::CachePlan plan;
    lc::TransferSlots slots;
    std::vector<lc::InstallProgress> stages;
    std::uint64_t cancelAt = 0;
};

// True for folders as well as files, and false whenever the attributes cannot be read, whatever
// the reason.
bool present(const fs::path& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A folder that does not exist gives an empty list, so "never created" and "emptied" pass the same
// check. The order is whatever the file system delivers, so callers must not rely on it.
std::vector<std::wstring> folderNames(const fs::path& folder)
{
    std::vector<std::wstring> names;
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().native());
    return names;
}

// Callers pass a different seed for each file, so that equal objects appear only where a test
// wants them.
std::string noise(std::size_t size, std::uint64_t seed)
{
    return lc::testing::noiseBytes(size, seed);
}

// Every pending file has its content as a checked ready file.
void expectReadyFiles(const InstallRun& run, const std::vector<GameFile>& files)
{
    // Pending files are matched to the build by index, so the counts must agree first. A failed
    // ASSERT leaves this helper only; the calling test goes on.
    ASSERT_EQ(run.plan.pending.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].path);
        ASSERT_TRUE(present(run.plan.pending[i].readyPath));
        EXPECT_EQ(lc::testing::readFile(run.plan.pending[i].readyPath), files[i].content);
    }
}

TEST(ObjectBundles, ObjectsAreCutAtTheirOffsetsAndServeTheInstall)
{
    lc::testing::TempFolder game;
    // Two paths with this content have one packed digest, so a single cut has to fill the part
    // files of both.
    const std::string shared = noise(4000, 9);
    // Files 0-3 in bundle 0, files 4-6 in bundle 1; files 5 and 7 have the
    // same content, so one object serves both.
    PublishedBuild build({{"data/a.dat", noise(100, 1)},
                          {"data/b.dat", noise(3000, 2)},
                          {"data/c.dat", "c"},
                          {"data/packed.txt", std::string(20000, 'z'), true},
                          {"data/e.dat", noise(700, 5)},
                          {"data/f.dat", shared},
                          {"data/g.dat", noise(131072, 7)},
                          {"copy/f.dat", shared}},
                         {{{0, 1, 2, 3}}, {{4, 5, 6}}});
    const lc::Manifest manifest = build.manifest();
    InstallRun run(manifest, game.path());
    run.prefetch();

    std::uint64_t expectedBytes = 0;
    for (std::size_t i = 0; i < build.files().size(); ++i) {
        const lc::PendingFile& file = run.plan.pending[i];
        SCOPED_TRACE(file.entry.path);
        // Part files hold packed bytes, so packed.txt is still gzip here and is unpacked only by
        // finish.
        EXPECT_EQ(lc::testing::readFile(file.partPath), packedOf(build.files()[i]));
        EXPECT_EQ(file.bytesDone, file.expectedSize);
        expectedBytes += file.expectedSize;
    }
    // Counted per file, not per object: the shared 4000 bytes are in this sum twice, for f.dat and
    // its copy.
    EXPECT_EQ(run.plan.bytesDone, expectedBytes);
    EXPECT_TRUE(folderNames(run.plan.folder / L"bundles").empty()) << "a cut bundle is not kept";
    // Names with ".bundling" belong to the cutting step, and none may be left once prefetch
    // returns.
    for (const auto& name : folderNames(run.plan.folder)) EXPECT_EQ(name.find(L".bundling"), std::wstring::npos);

    ASSERT_FALSE(run.stages.empty());
    const lc::InstallProgress& last = run.stages.back();
    EXPECT_EQ(last.stage, "bundle_download");
    // Progress of this stage counts bundles and their bytes, not files. Its total is 4000 bytes
    // below the plan's, because the shared object travels once.
    EXPECT_EQ(last.total, 2u);
    EXPECT_EQ(last.totalBytes, build.bundleBytes(0).size() + build.bundleBytes(1).size());
    EXPECT_EQ(last.bytes, last.totalBytes);

    run.finish();
    expectReadyFiles(run, build.files());
    // Both bundles are below the size for ranged transfer, so each costs one request. Counting
    // after finish also covers the single-file stage, which must not ask for an object again.
    EXPECT_EQ(build.bundleRequests(0), 1u);
    EXPECT_EQ(build.bundleRequests(1), 1u);
    EXPECT_EQ(build.objectRequests(), 0u);
}

TEST(ObjectBundles, AnEmptyFileBesideTheBundlesIsReadyWithoutARequest)
{
    // Bundles hold no empty object: the bundles serve the others, and the
    // empty file needs no request of its own.
    lc::testing::TempFolder game;
    PublishedBuild build({{"data/a.dat", noise(500, 1)}, {"data/empty.dat", ""}, {"data/b.dat", noise(600, 2)}},
                         {{{0, 2}}});
    const lc::Manifest manifest = build.manifest();
    // Guards the premise: without a usable bundle the files would still arrive singly, and the
    // ready files alone would not show the difference.
    ASSERT_EQ(lc::planBundles(manifest).size(), 1u);
    InstallRun run(manifest, game.path());
    run.prefetch();
    run.finish();
    expectReadyFiles(run, build.files());
    EXPECT_EQ(build.bundleRequests(0), 1u);
    EXPECT_EQ(build.objectRequests(), 0u);
}

TEST(ObjectBundles, BundlesOfAMebibyteComeInFourRanges)
{
    lc::testing::TempFolder game;
    std::vector<GameFile> files;
    BundleLayout layout;
    // Nine objects of 131072 bytes make 1179648 bytes, enough for the ranged transfer that the
    // next assertion relies on.
    for (std::size_t i = 0; i < 9; ++i) {
        files.push_back({"data/r" + std::to_string(i) + ".dat", noise(131072, 100 + i)});
        layout.files.push_back(i);
    }
    PublishedBuild build(files, {layout});
    ASSERT_GE(build.bundleBytes(0).size(), lc::kRangedBundleMinimum);
    const lc::Manifest manifest = build.manifest();
    InstallRun run(manifest, game.path());
    run.prefetch();
    run.finish();
    expectReadyFiles(run, build.files());
    const auto requests = lc::testing::mirrorAccesses("/" + build.mirror().name() + "/bundle-0.bin", 4);
    ASSERT_EQ(requests.size(), 4u);
    // Status 206 is partial content, so no request took the whole bundle before or beside the four
    // ranges.
    for (const auto& request : requests) EXPECT_EQ(request.status, 206);
    EXPECT_EQ(build.objectRequests(), 0u);
}

TEST(ObjectBundles, DamagedObjectLeavesItsFilesToSingleDownloads)
{
    lc::testing::TempFolder game;
    // The bundle's own digest matches what is served; its last object does not.
    PublishedBuild build({{"data/a.dat", noise(500, 1)}, {"data/b.dat", noise(600, 2)}, {"data/c.dat", noise(700, 3)}},
                         {{{0, 1, 2}, [](std::string& bytes) { bytes.back() ^= 0x55; }}});
    const lc::Manifest manifest = build.manifest();
    InstallRun run(manifest, game.path());
    // A bundle is only a shortcut. One that fails its checks must not fail the install, so
    // prefetch returns normally.
    EXPECT_NO_THROW(run.prefetch());
    EXPECT_EQ(build.bundleRequests(0), 1u);
    // a.dat and b.dat are intact inside the bundle, yet they get nothing either: one bad object
    // gives up the whole bundle, and no file counts as started.
    for (const lc::PendingFile& file : run.plan.pending) {
        EXPECT_TRUE(lc::nothingCached(file)) << file.entry.path;
        EXPECT_EQ(file.bytesDone, 0u);
    }
    // Bytes of a given-up bundle must not stay in the total, or the single downloads would count
    // them a second time.
    EXPECT_EQ(run.plan.bytesDone, 0u);
    EXPECT_TRUE(folderNames(run.plan.folder / L"bundles").empty()) << "the given-up bundle is deleted";
    for (const auto& name : folderNames(run.plan.folder)) EXPECT_EQ(name.find(L".bundling"), std::wstring::npos);

    run.finish();
    expectReadyFiles(run, build.files());
    // One request for each of the three files, including the two whose bytes had already arrived
    // intact in the bundle.
    EXPECT_EQ(build.objectRequests(), 3u);
}

TEST(ObjectBundles, ListWhoseLengthsDisagreeWithTheManifestIsDropped)
{
    lc::testing::TempFolder game;
    // The list tiles its bundle, but one length is a byte more than the
    // manifest's packed size of that file.
    PublishedBuild build({{"data/a.dat", noise(500, 1)}, {"data/b.dat", noise(600, 2)}},
                         {{{0, 1},
                           [](std::string& bytes) { bytes += 'x'; },
                           [](json& entry) {
                               // The list is in reverse order, so b.dat is found by its offset.
                               // 500 + 601 equals the 1101 bytes served, so the tiling holds and
                               // only the comparison with the packed size of 600 can refuse the
                               // list.
                               for (json& object : entry["objects"])
                                   if (object["offset"] == 500) object["length"] = 601;
                           }}});
    const lc::Manifest manifest = build.manifest();
    InstallRun run(manifest, game.path());
    run.prefetch();
    // No progress at all means the bundle was refused while planning, before a transfer began.
    EXPECT_TRUE(run.stages.empty());
    run.finish();
    expectReadyFiles(run, build.files());
    EXPECT_EQ(build.objectRequests(), 2u);
    EXPECT_EQ(build.bundleRequests(0), 0u);
}

TEST(ObjectBundles, BundleOnAForeignHostIsNeverFetched)
{
    lc::testing::TempFolder game;
    // A name of its own lets the last checks pick out this test's requests on the shared fault
    // server.
    const std::string id = lc::testing::uniqueName("foreign-bundle");
    PublishedBuild build({{"data/a.dat", noise(500, 1)}, {"data/b.dat", noise(600, 2)}}, {{{0, 1}}});
    // The same bundle offered by another server than the manifest's.
    build.document()["bundles"][0]["url"] = lc::wideToUtf8(lc::testing::faultUrl("ok?size=1100&id=" + id, true));
    // The manifest is served and fetched instead of parsed from text, because the loader needs its
    // address to tell a foreign host. The foreign URL promises 1100 bytes, the right size of 500 +
    // 600, so the host is the only thing wrong.
    build.mirror().write("manifest.json", build.document().dump());
    std::atomic<bool> cancel{false};
    const lc::Manifest manifest = lc::fetchMirrorManifest(build.mirror().httpsUrl("manifest.json"), cancel, {}, false);
    // The bundle is dropped when the manifest is loaded; the file entries stay and carry the
    // install.
    EXPECT_TRUE(manifest.bundles.empty());

    InstallRun run(manifest, game.path());
    run.prefetch();
    run.finish();
    expectReadyFiles(run, build.files());
    EXPECT_TRUE(lc::testing::faultRequests(id).empty());
    EXPECT_EQ(build.objectRequests(), 2u);
}

TEST(ObjectBundles, FetchedOnlyWhenFourFifthsAreWanted)
{
    // A 1000-byte bundle whose second object is already cached as a part file.
    const struct {
        std::size_t first;
        // The limit is inclusive: 800 wanted bytes of 1000 are exactly four fifths, 799 fall short
        // by one.
        bool fetched;
    } cases[] = {{800, true}, {799, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        lc::testing::TempFolder game;
        PublishedBuild build({{"data/a.dat", noise(c.first, 1)}, {"data/b.dat", noise(1000 - c.first, 2)}}, {{{0, 1}}});
        const lc::Manifest manifest = build.manifest();
        InstallRun run(manifest, game.path());
        // Ten correct bytes are enough to make b.dat unwanted. They are written after the plan was
        // made, so prefetch has to look at the disk itself to notice them.
        lc::testing::writeFile(run.plan.pending[1].partPath, build.files()[1].content.substr(0, 10));
        run.prefetch();
        EXPECT_EQ(build.bundleRequests(0), c.fetched ? 1u : 0u);
        EXPECT_EQ(lc::testing::readFile(run.plan.pending[1].partPath).size(), 10u) << "a part file is not replaced";
        run.finish();
        expectReadyFiles(run, build.files());
        // With the bundle only b.dat, continued from its ten bytes, needs a request; without it
        // both files do.
        EXPECT_EQ(build.objectRequests(), c.fetched ? 1u : 2u);
    }
}

TEST(ObjectBundles, TooLittleSpaceSkipsTheBundleSilently)
{
    lc::testing::TempFolder game;
    PublishedBuild build({{"data/a.dat", noise(500, 1)}, {"data/b.dat", noise(600, 2)}}, {{{0, 1}}});
    const lc::Manifest manifest = build.manifest();
    InstallRun run(manifest, game.path());
    // The bundle needs twice its size on top of the plan's reserve, here 2 * 1100 = 2200 bytes.
    // One byte less skips it and the exact amount is enough.
    const std::uint64_t need = run.plan.reserve + 2 * build.bundleBytes(0).size();
    run.prefetch([need](const fs::path&) { return need - 1; });
    EXPECT_EQ(build.bundleRequests(0), 0u);
    EXPECT_EQ(run.plan.bytesDone, 0u);
    // The same run is used again: a skipped bundle must leave the plan untouched, so that a later
    // call with enough space can still fetch it.
    run.prefetch([need](const fs::path&) { return need; });
    EXPECT_EQ(build.bundleRequests(0), 1u);
    EXPECT_EQ(run.plan.bytesDone, 1100u);
}

TEST(ObjectBundles, ReadyBundleOfAnEarlierRunIsCutWithoutDownloadAndStaleOnesSwept)
{
    lc::testing::TempFolder game;
    PublishedBuild build({{"data/a.dat", noise(500, 1)}, {"data/b.dat", noise(600, 2)}}, {{{0, 1}}});
    const lc::Manifest manifest = build.manifest();
    InstallRun run(manifest, game.path());
    const fs::path bundles = run.plan.folder / L"bundles";
    const std::string digest = lc::sha256Bytes(build.bundleBytes(0));
    // The name carries the digest from the bundle list and the ".ready" suffix, which is what lets
    // prefetch find it and cut it without a request.
    lc::testing::writeFile(lc::bundleFilePath(bundles, digest, L".ready"), build.bundleBytes(0));
    // No bundle of this manifest has this digest, so the file can never be resumed and is removed.
    const fs::path stale = lc::bundleFilePath(bundles, lc::sha256Bytes("an older bundle"), L".part");
    lc::testing::writeFile(stale, "old");
    lc::testing::writeFile(bundles / L"notes.txt", "not ours");

    run.prefetch();
    EXPECT_EQ(build.bundleRequests(0), 0u);
    EXPECT_EQ(lc::testing::readFile(run.plan.pending[0].partPath), build.files()[0].content);
    EXPECT_EQ(lc::testing::readFile(run.plan.pending[1].partPath), build.files()[1].content);
    // The ready bundle goes after it is cut and the stale part is swept, but a file without a
    // bundle name must survive the sweep.
    EXPECT_EQ(folderNames(bundles), std::vector<std::wstring>{L"notes.txt"});
}

TEST(ObjectBundles, CancelKeepsThePartFileAndTheNextRunResumesIt)
{
    lc::testing::TempFolder game;
    std::vector<GameFile> files;
    BundleLayout layout;
    // Seven objects make 917504 bytes, below the ranged minimum, so the bundle comes in one
    // transfer with one part file. A ranged one would not give the single resume request checked
    // below.
    for (std::size_t i = 0; i < 7; ++i) {
        files.push_back({"data/c" + std::to_string(i) + ".dat", noise(131072, 200 + i)});
        layout.files.push_back(i);
    }
    PublishedBuild build(files, {layout});
    const std::uint64_t size = build.bundleBytes(0).size();
    ASSERT_LT(size, lc::kRangedBundleMinimum);
    const lc::Manifest manifest = build.manifest();
    // The block ends the first run before the second one plans the same folder, and hands out only
    // the path of the part file.
    const fs::path part = [&] {
        InstallRun run(manifest, game.path());
        // The first report of at least one byte cancels, well before the bundle is complete.
        run.cancelAt = 1;
        try {
            run.prefetch();
            ADD_FAILURE() << "not cancelled";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Cancelled");
        }
        // An incomplete bundle cannot be checked, so nothing may have been cut from it.
        for (const lc::PendingFile& file : run.plan.pending) EXPECT_TRUE(lc::nothingCached(file));
        return lc::bundleFilePath(run.plan.folder / L"bundles", lc::sha256Bytes(build.bundleBytes(0)), L".part");
    }();
    ASSERT_TRUE(present(part));
    const std::uint64_t kept = lc::testing::readFile(part).size();
    // The kept part must be neither empty nor complete, otherwise the second run would have
    // nothing to resume.
    ASSERT_GT(kept, 0u);
    ASSERT_LT(kept, size);

    // A new run has a fresh cancel flag and shares only the game folder with the first, so
    // whatever it resumes comes from disk.
    InstallRun again(manifest, game.path());
    again.prefetch();
    again.finish();
    expectReadyFiles(again, build.files());
    const auto requests = lc::testing::mirrorAccesses("/" + build.mirror().name() + "/bundle-0.bin", 2);
    ASSERT_EQ(requests.size(), 2u);
    // The second request is open-ended and starts right after the kept bytes: with 65536 kept it
    // reads "bytes=65536-".
    EXPECT_EQ(requests[1].range, "bytes=" + std::to_string(kept) + "-");
    EXPECT_EQ(build.objectRequests(), 0u);
}

}  // namespace
