/*
 * Checks how the download cache names, measures and moves its files and how it plans an install.
 * Manifests are made up by small helpers and handed to the real planner with a temporary game
 * folder; nothing is downloaded, so the localhost addresses only fill their field. Several plan
 * tests plan once to learn the part and ready paths, leave bytes there, then plan again to see
 * what was counted, kept or deleted. The space tests at the end skip the disk and pass made-up
 * pending files straight to the calculation. A plan's entries refer into the manifest, so the
 * manifest must outlive the plan.
 */
#include <gtest/gtest.h>
#include "testing/error_message.h"

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/sha256.h"
#include "core/text.h"
#include "install/download_cache.h"
#include "testing/helper_process.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using lc::testing::readFile;
using lc::testing::TempFolder;
using lc::testing::writeFile;

using lc::testing::messageOf;

// Has the length and the lower-case form of a SHA-256 in hex, which cache names must start with;
// the value itself belongs to no content.
const std::wstring kDigest(64, L'a');

// The object is stored as it is, so the packed digest and size equal the plain ones. Tests that
// need a big file pass empty content and then overwrite both sizes and both digests together,
// which spares them from building the bytes.
lc::ManifestFile plainEntry(const std::string& path, const std::string& content)
{
    lc::ManifestFile file;
    file.path = path;
    file.url = "https://localhost/" + path;
    file.sha256 = lc::sha256Bytes(content);
    file.size = content.size();
    file.compression = "none";
    file.packedSha256 = file.sha256;
    file.packedSize = file.size;
    return file;
}

// No archive stands behind this entry: the digests are filler, 'a' giving 64 times 'a' for the
// content and 64 times 'b' for the packed object. A fill of 'f' would make the second one 'g',
// which is no hex digit.
lc::ManifestFile gzipEntry(const std::string& path, std::uint64_t size, std::uint64_t packedSize, char fill)
{
    lc::ManifestFile file;
    file.path = path;
    file.url = "https://localhost/" + path;
    file.sha256 = std::string(64, fill);
    file.size = size;
    file.compression = "gzip";
    file.packedSha256 = std::string(64, static_cast<char>(fill + 1));
    file.packedSize = packedSize;
    return file;
}

// Owns both lists a plan request points to. They are separate because the files to fetch can be a
// part of the manifest, while cache names take their number from the whole manifest.
struct Planned {
    lc::Manifest manifest;
    std::vector<lc::ManifestFile> toFetch;
};

// By default the free space is the largest 64-bit number, so a plan is refused for lack of room
// only in a test that passes its own query. The cancel flag lives just for this call and stays
// false.
lc::CachePlan plan(
    const fs::path& game, const Planned& p, std::uint64_t speedLimit = 0,
    lc::FreeSpaceQuery freeSpace = [](const fs::path&) { return ~0ull; })
{
    std::atomic<bool> cancel{false};
    lc::CachePlanRequest request;
    request.gameFolder = game;
    request.manifest = &p.manifest;
    request.toFetch = &p.toFetch;
    request.speedLimit = speedLimit;
    request.cancel = &cancel;
    request.freeSpace = std::move(freeSpace);
    return lc::planDownloadCache(request);
}

Planned fetchAll(std::vector<lc::ManifestFile> files)
{
    Planned p;
    p.manifest.files = std::move(files);
    // Copied after the move, since files itself is empty by then; the manifest's list is now the
    // full one.
    p.toFetch = p.manifest.files;
    return p;
}

// A name counts as a cache file only if it is 64 lower-case hex digits, a dash, a decimal number
// and one known extension with nothing after it. Ranges go from 0 to 3, so range4 is refused, as
// are a missing number, "1a", an upper-case digest and one of 63 digits. The stale sweep deletes
// by this kind of name, so a looser match could cost a player's own file.
TEST(DownloadCache, CacheArtifactNames)
{
    const std::wstring d = kDigest;
    const struct {
        std::wstring name;
        bool artifact;
    } cases[] = {
        {d + L"-0.part", true},
        {d + L"-12.ready", true},
        {d + L"-3.unpacking", true},
        {d + L"-3.bundling", true},
        {d + L"-7.range0", true},
        {d + L"-7.range3", true},
        {d + L"-7.range4", false},
        {d + L"-.part", false},
        {d + L"-1a.part", false},
        {d + L"-1.part.old", false},
        {d + L"-1.tmp", false},
        {d + L"_1.part", false},
        {std::wstring(64, L'A') + L"-1.part", false},
        {std::wstring(63, L'a') + L"-1.part", false},
        {L"notes.txt", false},
        {L"bundles", false},
    };
    for (const auto& c : cases) EXPECT_EQ(lc::isCacheArtifact(c.name), c.artifact) << lc::wideToUtf8(c.name);
}

// Zero bytes take no cluster and an exact multiple gains none, while one byte more takes a whole
// further cluster: 4097 becomes 8192.
TEST(DownloadCache, ClusterRounding)
{
    const struct {
        std::uint64_t cluster, bytes, rounded;
    } cases[] = {{4096, 0, 0}, {4096, 1, 4096}, {4096, 4096, 4096}, {4096, 4097, 8192}, {512, 1000, 1024}};
    for (const auto& c : cases) EXPECT_EQ(lc::roundUpToCluster(c.cluster, c.bytes), c.rounded) << c.bytes;
}

TEST(DownloadCache, RangePathsReplaceThePartExtension)
{
    const fs::path part = fs::path(L"C:\\g\\.launcher-downloads") / (kDigest + L"-4.part");
    EXPECT_EQ(lc::rangePartPath(part, 0).filename().native(), kDigest + L"-4.range0");
    EXPECT_EQ(lc::rangePartPath(part, 3).filename().native(), kDigest + L"-4.range3");
}

// A missing file and a missing parent folder both give no value, which differs from a size of 0. A
// folder standing under a cache file's name is an error instead of a size.
TEST(DownloadCache, FileStatusOfMissingFileAndFolder)
{
    TempFolder cache;
    EXPECT_FALSE(lc::cacheFileStatus(cache / L"missing.part").has_value());
    EXPECT_FALSE(lc::cacheFileStatus(cache / L"no-folder" / L"missing.part").has_value());
    writeFile(cache / L"x.part", "12345");
    EXPECT_EQ(lc::cacheFileStatus(cache / L"x.part"), 5u);
    fs::create_directories(cache / L"d.part");
    EXPECT_EQ(messageOf([&] { lc::cacheFileStatus(cache / L"d.part"); }), "Небезопасный файл в кэше загрузки");
}

TEST(DownloadCache, MoveOntoAnExistingFileFailsAtOnceWith183)
{
    TempFolder folder;
    writeFile(folder / L"a.part", "new");
    writeFile(folder / L"a.ready", "old");
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(messageOf([&] { lc::moveFileRetrying(folder / L"a.part", folder / L"a.ready"); }),
              "Не удалось переместить файл a.part (Windows 183)");
    // A busy source is retried for at least 1400 ms, so ending within 40 ms shows that an existing
    // target is not treated as something worth waiting for. The old target must also keep its
    // bytes.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(40));
    EXPECT_EQ(readFile(folder / L"a.ready"), "old");
}

// Each failed Windows call keeps the player's text and carries the code
// beside it, so that the log and the tests can tell one failure from another.
TEST(DownloadCache, FailedWindowsCallsKeepTheMessageAndCarryTheCode)
{
    TempFolder folder;
    writeFile(folder / L"a.part", "new");
    writeFile(folder / L"a.ready", "old");
    const fs::path badName = folder / L"a<b.part";  // a character no Windows name may hold
    struct Case {
        const char* name;
        std::function<void()> action;
        std::string message;
        unsigned long code;
    };
    const Case cases[] = {
        {"move onto an existing file", [&] { lc::moveFileRetrying(folder / L"a.part", folder / L"a.ready"); },
         "Не удалось переместить файл a.part (Windows 183)", ERROR_ALREADY_EXISTS},
        {"status of an invalid name", [&] { lc::cacheFileStatus(badName); }, "Нет доступа к кэшу загрузки",
         ERROR_INVALID_NAME},
        {"free space of a missing folder", [&] { lc::userFreeSpace(folder / L"missing" / L"deeper"); },
         "Не удалось узнать свободное место в папке игры", ERROR_PATH_NOT_FOUND},
    };
    // Each action runs twice, once for its text and once for its code, so it has to fail the same
    // way again. The failed move allows that because it leaves both files where they were.
    for (const Case& c : cases) {
        EXPECT_EQ(messageOf(c.action), c.message) << c.name;
        EXPECT_EQ(lc::testing::windowsCodeOf(c.action), c.code) << c.name;
    }
}

TEST(DownloadCache, ReadOnlySourceIsMovedAndStaysReadOnly)
{
    TempFolder folder;
    writeFile(folder / L"a.unpacking", "content");
    ASSERT_TRUE(SetFileAttributesW((folder / L"a.unpacking").c_str(), FILE_ATTRIBUTE_READONLY));
    lc::moveFileRetrying(folder / L"a.unpacking", folder / L"a.ready");
    EXPECT_EQ(readFile(folder / L"a.ready"), "content");
    const DWORD attributes = GetFileAttributesW((folder / L"a.ready").c_str());
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_READONLY);
    // Windows can refuse to delete a read-only file, so the attribute is cleared before the
    // temporary folder is cleaned up.
    SetFileAttributesW((folder / L"a.ready").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(DownloadCache, BusySourceGivesTheBusyMessageAfterTheRetries)
{
    TempFolder folder;
    const fs::path source = folder / L"busy.part";
    writeFile(source, "x");
    // The holder shares reading and writing but not deletion, and a rename needs delete access, so
    // each move attempt meets a sharing violation (Windows 32). The holder must stay alive through
    // both moves below.
    auto holder = lc::testing::holdFileOpen(source, 20000, FILE_SHARE_READ | FILE_SHARE_WRITE);
    const auto began = std::chrono::steady_clock::now();
    const std::string message = messageOf([&] { lc::moveFileRetrying(source, folder / L"busy.ready"); });
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(1400));
    EXPECT_EQ(message,
              "Файл busy.part занят или недоступен для замены. Закройте игру и её браузер CEF, затем "
              "повторите обновление. Загруженные файлы сохранены (Windows 32)");
    // A second full call, which goes through the retries again; the holder's time has to cover
    // both.
    EXPECT_EQ(lc::testing::windowsCodeOf([&] { lc::moveFileRetrying(source, folder / L"busy.ready"); }),
              static_cast<unsigned long>(ERROR_SHARING_VIOLATION));
}

// Both files have the same content and so the same digest. The manifest index after the dash, 0
// and 1, keeps two workers from writing to one part file.
TEST(CachePlan, IdenticalEntriesGetTheirOwnCacheNames)
{
    TempFolder game;
    const Planned p = fetchAll({plainEntry("a.txt", "same"), plainEntry("b/a.txt", "same")});
    const lc::CachePlan result = plan(game.path(), p);
    ASSERT_EQ(result.pending.size(), 2u);
    const std::wstring digest = lc::utf8ToWide(lc::sha256Bytes("same"));
    EXPECT_EQ(result.pending[0].partPath.filename().native(), digest + L"-0.part");
    EXPECT_EQ(result.pending[1].readyPath.filename().native(), digest + L"-1.ready");
    // Compares addresses, not values: the pending file refers to the manifest's own element and
    // not to a copy in the fetch list.
    EXPECT_EQ(&result.pending[1].entry, &p.manifest.files[1]);
    EXPECT_EQ(result.workerCount, 2u);
    EXPECT_EQ(result.pending[0].partPath.parent_path(), game / L".launcher-downloads");
}

// Only one file is fetched, yet its cache name ends in 1, its place in the manifest. A number
// taken from the fetch list would change with the set of missing files, and an interrupted
// download would no longer find its part file.
TEST(CachePlan, ManifestIndexComesFromTheFullFileList)
{
    TempFolder game;
    Planned p;
    p.manifest.files = {plainEntry("keep.txt", "k"), plainEntry("fetch.txt", "f")};
    p.toFetch = {p.manifest.files[1]};
    const lc::CachePlan result = plan(game.path(), p);
    ASSERT_EQ(result.pending.size(), 1u);
    EXPECT_EQ(result.pending[0].partPath.filename().native(), lc::utf8ToWide(lc::sha256Bytes("f")) + L"-1.part");
}

// The first plan serves to learn the paths. In the second, the 12 bytes of "good content" count as
// done, while the wrong 13 bytes are deleted because the size alone proves nothing. The total
// stays 12 + 13 = 25, as it covers finished files too.
TEST(CachePlan, ReadyFilesAreReusedOnlyWhenTheirDigestMatches)
{
    TempFolder game;
    const Planned p = fetchAll({plainEntry("good.txt", "good content"), plainEntry("bad.txt", "right content")});
    lc::CachePlan first = plan(game.path(), p);
    writeFile(first.pending[0].readyPath, "good content");
    writeFile(first.pending[0].partPath, "good");            // a ready file makes its part file pointless
    writeFile(first.pending[1].readyPath, "wrong content");  // right size, other digest

    const lc::CachePlan second = plan(game.path(), p);
    EXPECT_TRUE(second.pending[0].ready);
    EXPECT_EQ(second.pending[0].bytesDone, 12u);
    EXPECT_FALSE(fs::exists(second.pending[0].partPath));
    EXPECT_FALSE(second.pending[1].ready);
    EXPECT_FALSE(fs::exists(second.pending[1].readyPath));
    EXPECT_EQ(second.finishedFiles, 1u);
    EXPECT_EQ(second.bytesDone, 12u);
    EXPECT_EQ(second.totalBytes, 25u);
}

// Four bytes of ten can be continued, so they stay and count. Seven bytes for an object of four
// cannot be its beginning, so that part file is deleted and counts as 0.
TEST(CachePlan, PartFilesLongerThanTheObjectAreDeletedShorterOnesResume)
{
    TempFolder game;
    const Planned p = fetchAll({plainEntry("short.txt", "0123456789"), plainEntry("long.txt", "0123")});
    lc::CachePlan first = plan(game.path(), p);
    writeFile(first.pending[0].partPath, "0123");
    writeFile(first.pending[1].partPath, "0123456");

    const lc::CachePlan second = plan(game.path(), p);
    EXPECT_EQ(second.pending[0].bytesDone, 4u);
    EXPECT_TRUE(fs::exists(second.pending[0].partPath));
    EXPECT_EQ(second.pending[1].bytesDone, 0u);
    EXPECT_FALSE(fs::exists(second.pending[1].partPath));
    EXPECT_EQ(second.bytesDone, 4u);
}

// The sweep takes cache files of digests this plan does not use, and also the plan's own
// half-unpacked file, which cannot be resumed. It spares the plan's part file even when that is
// empty, names that are not cache files, and everything laid here in the bundles subfolder.
TEST(CachePlan, StaleSweepRemovesOnlyOtherCacheArtifacts)
{
    TempFolder game;
    const fs::path cache = game / L".launcher-downloads";
    const std::wstring other(64, L'b');
    writeFile(cache / (other + L"-0.part"), "old build");
    writeFile(cache / (other + L"-0.range2"), "old build");
    writeFile(cache / (other + L"-5.unpacking"), "old build");
    writeFile(cache / L"notes.txt", "player's");
    writeFile(cache / L"bundles" / (other + L"-0.part"), "bundle");
    const Planned p = fetchAll({plainEntry("a.txt", "a")});
    const lc::CachePlan first = plan(game.path(), p);
    // The plan offers no path for the unpacking file, so it is derived from the ready path:
    // "-0.ready" becomes "-0.unpacking".
    const fs::path ownUnpacking = fs::path(first.pending[0].readyPath).replace_extension(L".unpacking");
    writeFile(ownUnpacking, "half unpacked");
    writeFile(first.pending[0].partPath, "");

    plan(game.path(), p);
    EXPECT_FALSE(fs::exists(cache / (other + L"-0.part")));
    EXPECT_FALSE(fs::exists(cache / (other + L"-0.range2")));
    EXPECT_FALSE(fs::exists(cache / (other + L"-5.unpacking")));
    EXPECT_FALSE(fs::exists(ownUnpacking));
    EXPECT_TRUE(fs::exists(first.pending[0].partPath));
    EXPECT_TRUE(fs::exists(cache / L"notes.txt"));
    EXPECT_TRUE(fs::exists(cache / L"bundles" / (other + L"-0.part")));
}

TEST(CachePlan, RangedFilesCountTheLargerOfRangeAndPartCoverage)
{
    TempFolder game;
    const std::uint64_t size = 8u << 20;  // segments of 2 MiB
    lc::ManifestFile big = plainEntry("big.bin", "");
    big.size = big.packedSize = size;
    big.sha256 = big.packedSha256 = std::string(64, 'c');
    const Planned p = fetchAll({big});
    const lc::CachePlan first = plan(game.path(), p);
    const fs::path part = first.pending[0].partPath;
    writeFile(part, std::string(3u << 20, 'p'));                        // all of segment 0, half of 1
    writeFile(lc::rangePartPath(part, 1), std::string(1u << 20, 'r'));  // less than the part covers
    writeFile(lc::rangePartPath(part, 2), std::string(1536u << 10, 'r'));
    writeFile(lc::rangePartPath(part, 3), std::string((2u << 20) + 1, 'r'));  // too long: counts 0

    // Segment 0 gives 2 MiB from the part file. Segment 1 has 1 MiB in both places and counts
    // once. Segment 2 gives 1.5 MiB from its range file, and segment 3 gives nothing because its
    // file is one byte too long. That makes 4.5 MiB.
    EXPECT_EQ(plan(game.path(), p).pending[0].bytesDone, (2u << 20) + (1u << 20) + (1536u << 10));
    // With a speed limit the file is one stream: only the part file counts.
    EXPECT_EQ(plan(game.path(), p, 1000).pending[0].bytesDone, 3u << 20);
}

// The answer comes from the disk at the time of the call, so the same pending file gives different
// answers as files come and go. Range 3 alone is enough to count as cached. The ready flag is
// enough too, even with no file on disk.
TEST(CachePlan, NothingCachedUntilAPartOrRangeFileAppears)
{
    TempFolder game;
    const Planned p = fetchAll({plainEntry("a.txt", "abc")});
    lc::CachePlan result = plan(game.path(), p);
    lc::PendingFile& file = result.pending[0];
    EXPECT_TRUE(lc::nothingCached(file));
    writeFile(lc::rangePartPath(file.partPath, 3), "c");
    EXPECT_FALSE(lc::nothingCached(file));
    lc::removeRangeFiles(file.partPath);
    EXPECT_TRUE(lc::nothingCached(file));
    writeFile(file.partPath, "a");
    EXPECT_FALSE(lc::nothingCached(file));
    fs::remove(file.partPath);
    file.ready = true;
    EXPECT_FALSE(lc::nothingCached(file));
}

// Only the packed digest is spoiled, by upper-case letters. The digest becomes part of a file
// name, so the plan must refuse it before it creates the cache folder.
TEST(CachePlan, MalformedObjectDigestStopsBeforeAnyDownload)
{
    TempFolder game;
    lc::ManifestFile bad = plainEntry("a.txt", "a");
    bad.packedSha256 = std::string(64, 'A');
    const Planned p = fetchAll({bad});
    EXPECT_EQ(messageOf([&] { plan(game.path(), p); }), "Некорректная контрольная сумма пакета");
    EXPECT_FALSE(fs::exists(game / L".launcher-downloads"));
}

TEST(CachePlan, CacheFolderThatIsAFileIsRefused)
{
    TempFolder game;
    writeFile(game / L".launcher-downloads", "not a folder");
    const Planned p = fetchAll({plainEntry("a.txt", "a")});
    EXPECT_EQ(messageOf([&] { plan(game.path(), p); }), "Небезопасная служебная папка лаунчера");
}

TEST(CachePlan, TooLittleFreeSpaceIsRefusedWithBothFigures)
{
    TempFolder game;
    lc::ManifestFile big = plainEntry("big.bin", "");
    big.size = big.packedSize = 10u << 20;
    big.sha256 = big.packedSha256 = std::string(64, 'c');
    const Planned p = fetchAll({big});
    const lc::CachePlan result = plan(game.path(), p, 1000, [](const fs::path&) { return 200ull << 20; });
    // The limit of 1000 makes the file one stream, so it needs its own 10 MiB, and 64 MiB are kept
    // on top. 200 MiB satisfy the resulting 74. In the next check the 5 odd bytes vanish, as the
    // message gives whole megabytes.
    EXPECT_EQ(result.reserve, (10ull << 20) + (64ull << 20));
    EXPECT_EQ(messageOf([&] { plan(game.path(), p, 1000, [](const fs::path&) { return (50ull << 20) + 5; }); }),
              "Недостаточно места в папке игры. Нужно 74 МБ, доступно 50 МБ.");
    // No download needed, no question asked.
    writeFile(result.pending[0].partPath, std::string(10u << 20, 'x'));
    // The part file already has all 10 MiB, so no transfer is left to make room for. A query that
    // throws proves it is not called; "no error" is what messageOf gives when nothing was thrown.
    EXPECT_EQ(messageOf([&] {
                  plan(game.path(), p, 1000, [](const fs::path&) -> std::uint64_t { throw std::logic_error("asked"); });
              }),
              "no error");
}

// The pending files refer to the elements of entries, so the caller's vector must outlive the
// result. Paths stay empty and nothing is marked done, since the space calculation gets the part
// sizes separately.
std::vector<lc::PendingFile> pendingOf(const std::vector<lc::ManifestFile>& entries)
{
    std::vector<lc::PendingFile> pending;
    for (const auto& e : entries) pending.push_back({e, {}, {}, lc::objectDigest(e), lc::objectSize(e), 0, false});
    return pending;
}

TEST(DownloadSpace, ClusterRoundingOfSmallFiles)
{
    const std::vector<lc::ManifestFile> one{plainEntry("a", "x")}, full{plainEntry("b", std::string(4096, 'x'))};
    EXPECT_EQ(lc::downloadSpaceNeed(pendingOf(one), {0}, 1, 4096, 0), 4096u);
    EXPECT_EQ(lc::downloadSpaceNeed(pendingOf(full), {0}, 1, 4096, 0), 4096u);
    // A part file already there becomes the final file.
    EXPECT_EQ(lc::downloadSpaceNeed(pendingOf(full), {4096}, 1, 4096, 0), 0u);
}

// A gzip file needs room for its archive beside its unpacked content, but an archive occupies disk
// only while a worker deals with it. With eight workers the worst case is the eight largest, 3 to
// 10 clusters, or 52 in all. With ten workers each archive counts, which gives 55.
TEST(DownloadSpace, OnlyTheLargestPackedDownloadsOfTheWorkersCount)
{
    std::vector<lc::ManifestFile> entries;
    for (int i = 1; i <= 10; ++i) entries.push_back(gzipEntry(std::to_string(i) + ".img", 1u << 20, i * 4096u, 'a'));
    const auto pending = pendingOf(entries);
    const std::vector<std::uint64_t> parts(10, 0);
    const std::uint64_t unpacked = 10u << 20;
    // Eight workers: the packed sizes 3..10 clusters; ten files: all of them.
    EXPECT_EQ(lc::downloadSpaceNeed(pending, parts, 8, 4096, 0), unpacked + (3 + 4 + 5 + 6 + 7 + 8 + 9 + 10) * 4096u);
    EXPECT_EQ(lc::downloadSpaceNeed(pending, parts, 10, 4096, 0), unpacked + 55 * 4096u);
}

// An 8 MiB file fetched in ranges is counted twice, 16 MiB, for its segments and the final file.
// With a speed limit, the last argument, it comes as one stream whose part file becomes the final
// file, so 8 MiB are enough.
TEST(DownloadSpace, RangedFilesNeedRoomForTheirSegments)
{
    lc::ManifestFile big = plainEntry("big", "");
    big.size = big.packedSize = 8u << 20;
    big.sha256 = big.packedSha256 = std::string(64, 'c');
    const std::vector<lc::ManifestFile> entries{big};
    EXPECT_EQ(lc::downloadSpaceNeed(pendingOf(entries), {0}, 1, 4096, 0), 16u << 20);
    EXPECT_EQ(lc::downloadSpaceNeed(pendingOf(entries), {0}, 1, 4096, 1000), 8u << 20);
}

}  // namespace
