/*
 * Runs verifyFiles against temporary game folders and checks the counts it returns, the list of
 * files to fetch and the errors it throws. FakeGame keeps folder and manifest in step: its
 * manifest rows state the expected content, while the disk may hold something else or nothing.
 * Callbacks passed to verifyFiles record what it reports and can raise the cancel flag or throw in
 * the middle of a run. The thread count rule is tested on its own as a table, without a folder.
 */
#include <gtest/gtest.h>
#include "testing/error_message.h"

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/sha256.h"
#include "core/text.h"
#include "install/folder_verification.h"
#include "install/manifest.h"
#include "testing/linked_game.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using lc::testing::writeFile;

// Hash and size both come from the expected content, never from the disk, so a test creates a
// mismatch simply by writing other bytes.
lc::ManifestFile entryFor(const std::string& path, const std::string& content)
{
    lc::ManifestFile file;
    file.path = path;
    file.sha256 = lc::sha256Bytes(content);
    file.size = content.size();
    file.compression = "none";
    return file;
}

using lc::testing::messageOf;

std::vector<std::string> pathsOf(const std::vector<lc::ManifestFile>& files)
{
    std::vector<std::string> paths;
    for (const auto& file : files) paths.push_back(file.path);
    return paths;
}

// A game folder beside its manifest: each row is written as stated and
// listed with the content the manifest expects.
struct FakeGame {
    lc::testing::TempFolder folder;
    lc::Manifest manifest;

    // A null onDisk lists the file without writing it, which is how a test makes a missing file.
    void add(const std::string& path, const std::string& expected, const char* onDisk)
    {
        manifest.files.push_back(entryFor(path, expected));
        if (onDisk) writeFile(folder / lc::utf8ToWide(path), onDisk);
    }
};

TEST(VerifyFiles, SortsGoodMissingShortDamagedAndFolderFilesInManifestOrder)
{
    FakeGame game;
    game.add("data/good.dat", "good content", "good content");
    game.add("data/missing.dat", "missing content", nullptr);
    // The expected text has 12 bytes and the disk holds 11, so the size alone gives this file
    // away. The next row has 12 bytes on both sides and differs only in its last character, so
    // only the hash can tell.
    game.add("models/short.txd", "twelve bytes", "twelve byte");
    game.add("data/damaged.dat", "same length!", "same lengthX");
    game.add("Data/Second Good.dat", "второй", "второй");
    game.add("missing-folder/file.dat", "x", nullptr);
    game.add("folder.dat", "a file", nullptr);
    // A folder stands where the manifest expects a file. It counts as damaged, not missing: the
    // three damaged entries are short.txd, damaged.dat and folder.dat.
    fs::create_directories(game.folder / L"folder.dat");
    // Not in the manifest: never looked at.
    writeFile(game.folder / L"extra.dat", "extra");

    std::atomic_bool cancel{false};
    const lc::VerifyResult result = lc::verifyFiles(game.folder.path(), game.manifest, cancel, {});
    EXPECT_EQ(result.checked, 7u);
    EXPECT_EQ(result.good, 2u);
    EXPECT_EQ(result.missing, 2u);
    EXPECT_EQ(result.damaged, 3u);
    EXPECT_EQ(result.goodBytes, std::string("good content").size() + std::string("второй").size());
    EXPECT_EQ(pathsOf(result.toFetch),
              (std::vector<std::string>{"data/missing.dat", "models/short.txd", "data/damaged.dat",
                                        "missing-folder/file.dat", "folder.dat"}));
    // Entry 1 to fetch is models/short.txd, which is manifest entry 2 because the good file is
    // left out. It must carry the manifest's hash, not that of the bytes on disk.
    EXPECT_EQ(result.toFetch[1].sha256, game.manifest.files[2].sha256);
}

TEST(VerifyFiles, PlayerOwnedFilesNeverReachTheCheck)
{
    lc::testing::TempFolder folder;
    writeFile(folder / L"gta_sa.set", "the player's own settings");
    writeFile(folder / L"trevalon" / L"queue.dat", "queue");
    writeFile(folder / L"a.dat", "a");
    const std::string a = lc::sha256Bytes("a");
    const std::string other = lc::sha256Bytes("not what is on disk");
    // The manifest goes through parseManifestText here, so parsing and checking are covered
    // together. The first two rows carry a hash that does not match the disk; had either been
    // checked, it would show up in toFetch.
    const lc::Manifest manifest =
        lc::parseManifestText(R"({"files":[{"path":"gta_sa.set","sha256":")" + other + R"(","size":3},)" +
                              R"({"path":"trevalon/queue.dat","sha256":")" + other + R"(","size":5},)" +
                              R"({"path":"a.dat","sha256":")" + a + R"(","size":1}]})");
    std::atomic_bool cancel{false};
    const lc::VerifyResult result = lc::verifyFiles(folder.path(), manifest, cancel, {});
    EXPECT_EQ(result.checked, 1u);
    EXPECT_EQ(result.good, 1u);
    EXPECT_TRUE(result.toFetch.empty());
}

TEST(VerifyFiles, AcceptedFilesCountAsGoodAndMissingOnesNeverAsk)
{
    FakeGame game;
    game.add("trevalon/f1_help_overlay.png", "game image", "player image");
    game.add("models/interface/emblems.txd", "game emblems", nullptr);
    game.add("data/damaged.dat", "expected", "changed!");
    std::mutex mutex;
    std::set<std::string> asked;
    const lc::AcceptedFileTest accepted = [&](const fs::path& root, const lc::ManifestFile& entry) {
        // The lock keeps the set intact if verifyFiles asks from several threads at once.
        std::lock_guard lock(mutex);
        asked.insert(entry.path);
        EXPECT_TRUE(fs::exists(root / lc::utf8ToWide(entry.path)));
        // True makes the overlay count as good although its content and size differ from the
        // manifest. False leaves the decision to the normal comparison, which finds
        // data/damaged.dat damaged.
        return entry.path != "data/damaged.dat";
    };
    std::atomic_bool cancel{false};
    const lc::VerifyResult result = lc::verifyFiles(game.folder.path(), game.manifest, cancel, {}, accepted);
    EXPECT_EQ(result.good, 1u);
    EXPECT_EQ(result.missing, 1u);
    EXPECT_EQ(result.damaged, 1u);
    EXPECT_EQ(asked, (std::set<std::string>{"trevalon/f1_help_overlay.png", "data/damaged.dat"}));
}

TEST(VerifyFiles, ProgressCountsEveryFileOnceWithGrowingDoneValues)
{
    FakeGame game;
    for (int i = 0; i < 200; ++i) {
        const std::string content = "file " + std::to_string(i);
        // Multiples of 7 from 0 to 196 are left off the disk, which gives 29 missing files and 171
        // good ones.
        game.add("many/" + std::to_string(i) + ".dat", content, i % 7 ? content.c_str() : nullptr);
    }
    std::atomic_int inside{0};
    std::vector<uint64_t> done;
    std::set<uint64_t> indexes;
    const lc::VerifyProgress progress = [&](uint64_t finished, uint64_t total, uint64_t index) {
        // fetch_add returns the value before the addition, so anything but 0 means another thread
        // is still inside. The vector and set below have no lock of their own and rely on these
        // calls never overlapping.
        EXPECT_EQ(inside.fetch_add(1), 0) << "two threads inside the progress call";
        EXPECT_EQ(total, 200u);
        done.push_back(finished);
        indexes.insert(index);
        inside.fetch_sub(1);
    };
    std::atomic_bool cancel{false};
    const lc::VerifyResult result = lc::verifyFiles(game.folder.path(), game.manifest, cancel, progress, {}, 4);
    ASSERT_EQ(done.size(), 200u);
    // The finished count must rise by exactly one per call, so counting and reporting have to
    // happen as one step; otherwise two threads could report their numbers in swapped order.
    for (size_t i = 0; i < done.size(); ++i) EXPECT_EQ(done[i], i + 1);
    // Four threads may finish files out of manifest order, so only the number of distinct indexes
    // is checked, not their sequence.
    EXPECT_EQ(indexes.size(), 200u);
    EXPECT_EQ(result.missing, 29u);
    EXPECT_EQ(result.good, 171u);
}

TEST(VerifyFiles, CancelPartWayEndsTheRunWithCancelled)
{
    FakeGame game;
    for (int i = 0; i < 100; ++i) game.add(std::to_string(i) + ".dat", "same", "same");
    std::atomic_bool cancel{false};
    uint64_t seen = 0;
    const lc::VerifyProgress progress = [&](uint64_t finished, uint64_t, uint64_t) {
        seen = finished;
        // The flag goes up inside the tenth report. The other three threads may each still finish
        // one file, so the last count seen can be at most 13.
        if (finished == 10) cancel = true;
    };
    EXPECT_EQ(messageOf([&] { lc::verifyFiles(game.folder.path(), game.manifest, cancel, progress, {}, 4); }),
              "Cancelled");
    // Each thread finishes at most the file it holds.
    EXPECT_LT(seen, 10u + 4u);
}

TEST(VerifyFiles, TheFirstErrorWinsOverALaterCancel)
{
    FakeGame game;
    for (int i = 0; i < 20; ++i) game.add(std::to_string(i) + ".dat", "same", "same");
    std::atomic_bool cancel{false};
    // The files on disk match the manifest, yet the test expects the error from 5.dat, so the
    // callback has to be asked about intact files too. Raising cancel just before the throw lets
    // other threads stop as cancelled, and the exception's message must still be the one that
    // reaches the caller.
    const lc::AcceptedFileTest failing = [&](const fs::path&, const lc::ManifestFile& entry) -> bool {
        if (entry.path == "5.dat") {
            cancel = true;
            throw std::runtime_error("cannot judge 5.dat");
        }
        return false;
    };
    EXPECT_EQ(messageOf([&] { lc::verifyFiles(game.folder.path(), game.manifest, cancel, {}, failing, 4); }),
              "cannot judge 5.dat");
}

TEST(VerifyFiles, AnUnsafeManifestPathEndsTheRunWithItsMessage)
{
    FakeGame game;
    game.add("good.dat", "x", "x");
    // The entry is put into the manifest directly, without parseManifestText, so verifyFiles
    // itself has to reject the path. It must throw rather than count the file as missing.
    game.manifest.files.push_back(entryFor("../outside.dat", "x"));
    std::atomic_bool cancel{false};
    EXPECT_EQ(messageOf([&] { lc::verifyFiles(game.folder.path(), game.manifest, cancel, {}); }),
              "Unsafe path component");
}

TEST(VerifyFiles, AFileBehindALinkInsideTheGameFolderIsRefused)
{
    const fs::path linked = lc::testing::linkedGameFolder();
    lc::Manifest manifest;
    // The refusal must end the run with an exception; reporting the file as missing or damaged
    // would put it on the list to fetch.
    manifest.files.push_back(entryFor("link/inner/file.dat", "x"));
    std::atomic_bool cancel{false};
    EXPECT_EQ(messageOf([&] { lc::verifyFiles(linked, manifest, cancel, {}); }),
              "Installation path contains a reparse point");
}

TEST(VerifyFiles, AnEmptyManifestChecksNothing)
{
    lc::testing::TempFolder folder;
    lc::Manifest manifest;
    std::atomic_bool cancel{false};
    const lc::VerifyResult result = lc::verifyFiles(folder.path(), manifest, cancel, {});
    EXPECT_EQ(result.checked, 0u);
    EXPECT_TRUE(result.toFetch.empty());
}

TEST(VerifyThreadCount, AtMostFourAndNeverMoreThanFiles)
{
    struct Case {
        unsigned hardware;
        size_t files;
        unsigned expected;
    };
    // Zero hardware threads, which the standard library may report when the number is unknown,
    // still gives one worker. Three files on eight hardware threads give 3, and no files give 0.
    const Case cases[] = {{16, 1000, 4}, {5, 1000, 4}, {4, 1000, 4}, {2, 1000, 2},
                          {1, 1000, 1},  {0, 1000, 1}, {8, 3, 3},    {8, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(lc::verifyThreadCount(c.hardware, c.files), c.expected) << c.hardware << " " << c.files;
    }
}

}  // namespace
