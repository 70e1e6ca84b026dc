/*
 * Tests the sweep that clears withdrawn files out of a game folder, and the removal plan made from
 * the same kind of table. Files are recognised by content digest, so renaming does not hide them.
 * The cache file is deleted, or moved into a quarantine folder when deleting fails, while the
 * other withdrawn files are left in place and reported by an exception. The sweep tests use a
 * table whose digests belong to short strings made here, and force rare failures by passing their
 * own delete function. Results are compared as message texts, file attributes and log lines.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "builddata/project_game_paths.h"
#include "builddata/withdrawn_files.h"
#include "core/sha256.h"
#include "core/text.h"
#include "core/transfer_errors.h"
#include "install/removal_plan.h"
#include "install/withdrawn_cache.h"
#include "testing/helper_process.h"
#include "testing/log_watch.h"
#include "testing/loopback.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using Table = lc::BuildValue<std::vector<lc::WithdrawnFile>>;

// Builds recognisable bytes of an exact size: content('c', 3) would be "Wcc". The size must be at
// least 1, because the first byte is overwritten.
std::string content(char fill, std::size_t size)
{
    std::string bytes(size, fill);
    bytes[0] = 'W';
    return bytes;
}

// The five sizes all differ, so a size belongs to one table row at most. Changing one means
// checking the tests that build a same-size file by hand.
const std::string kCache = content('c', 567);
const std::string kService = content('s', 1000);
const std::string kPlugin1 = content('p', 1100);
const std::string kPlugin2 = content('q', 1200);
const std::string kHelper = content('h', 1300);

// Must match the thrown text to the byte, including the spelling of the file name.
std::string refusal(const std::string& name)
{
    return "Обнаружен отозванный файл " + name +
           ". Не запускайте игру. Отключите компьютер от сети и обратитесь в поддержку с другого устройства.";
}

// The Windows error number is part of the message, so ERROR_ACCESS_DENIED (5) must appear as
// "(Windows 5)".
std::string cannotRemove(const std::string& name, unsigned long code)
{
    return "Не удалось автоматически удалить отозванный файл " + name + " (Windows " + std::to_string(code) +
           "). Закройте игру и программы, использующие папку игры, затем повторите проверку файлов. Если файл "
           "защищён правами Windows, разрешите удаление этого файла в выбранной папке игры.";
}

// Turns a call into a text to compare. Other exception types get the prefix "other: ", so a test
// that expects a refusal fails even if the right words arrive in the wrong type.
std::string outcome(const std::function<void()>& call)
{
    try {
        call();
    } catch (const lc::WithdrawnGameFileError& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
    return "ok";
}

bool isPresent(const fs::path& path)
{
    // The attributes can be read without opening the file's content. A failure for another reason
    // than absence also reads as "not present", and a folder counts as present.
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void setReadOnly(const fs::path& path)
{
    // Replaces the whole attribute set with read-only. ASSERT needs a function returning void and
    // leaves only this helper, not the calling test.
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
}

std::vector<fs::path> quarantined(const fs::path& folder)
{
    std::vector<fs::path> names;
    const fs::path q = folder / L".launcher-backups" / L"withdrawn-cache";
    std::error_code error;
    // With the error_code form a missing folder yields no entries instead of an exception, so an
    // empty result also covers "nothing was ever quarantined". The order of the names is not
    // defined.
    for (const auto& entry : fs::directory_iterator(q, error)) names.push_back(entry.path().filename());
    return names;
}

// Every test here sees a withdrawn table of contents it can write. The
// process-wide built-in list is taken from the shipped table first, as in
// the programs.
class WithdrawnCacheSweep : public ::testing::Test {
protected:
    WithdrawnCacheSweep() { lc::builtinRemovals(); }

    // Each row is a name, a digest and a size, the last two taken from the same string so they
    // cannot drift apart. The name kx_compat.asi has two rows with different content, so a lookup
    // by name must try both digests.
    Table::Override table_{lc::withdrawnFiles,
                           {{"tvl_svc.exe", lc::sha256Bytes(kService), kService.size()},
                            {"kx_cache.dat", lc::sha256Bytes(kCache), kCache.size()},
                            {"kx_compat.asi", lc::sha256Bytes(kPlugin1), kPlugin1.size()},
                            {"kx_compat.asi", lc::sha256Bytes(kPlugin2), kPlugin2.size()},
                            {"tvlhelper_signed.exe", lc::sha256Bytes(kHelper), kHelper.size()}}};
    lc::testing::TempFolder game_;
};

TEST_F(WithdrawnCacheSweep, TheCacheFileIsDeletedAlsoWhenReadOnlyOrRenamed)
{
    // A name of its own lets the log line for this file be counted exactly further down; for the
    // common name kx_cache.dat only a lower bound is asked.
    const std::string renamed = lc::testing::uniqueName("renamed") + ".bin";
    lc::testing::writeFile(game_ / L"kx_cache.dat", kCache);
    lc::testing::writeFile(game_ / lc::utf8ToWide(renamed), kCache);
    lc::testing::writeFile(game_ / L"readonly-copy.dat", kCache);
    setReadOnly(game_ / L"readonly-copy.dat");
    // Has the same 567 bytes as the cache content and differs only in the fill, so the digest has
    // to save it.
    const std::string sameSize = content('x', 567);
    lc::testing::writeFile(game_ / L"same-size.dat", sameSize);
    lc::testing::writeFile(game_ / L"sub" / L"kx_cache.dat", kCache);  // only the top level is swept
    // Created before the sweep, so that the lines the sweep writes can be counted.
    lc::testing::LogWatch log;

    EXPECT_EQ(outcome([&] { lc::removeWithdrawnCache(game_.path()); }), "ok");
    EXPECT_FALSE(isPresent(game_ / L"kx_cache.dat"));
    EXPECT_FALSE(isPresent(game_ / lc::utf8ToWide(renamed)));
    EXPECT_FALSE(isPresent(game_ / L"readonly-copy.dat"));
    EXPECT_EQ(lc::testing::readFile(game_ / L"same-size.dat"), sameSize);
    EXPECT_TRUE(isPresent(game_ / L"sub" / L"kx_cache.dat"));
    // Deletion worked for all three copies, so nothing had to fall back to quarantine.
    EXPECT_TRUE(quarantined(game_.path()).empty());
    EXPECT_GE(log.count("Removed withdrawn cache: kx_cache.dat\n"), 1u);
    EXPECT_EQ(log.count("Removed withdrawn cache: " + renamed + "\n"), 1u);
}

TEST_F(WithdrawnCacheSweep, AReadOnlyFileIsDeletedByClearingTheAttributeWhenThePosixFormIsRefused)
{
    const fs::path file = game_ / L"kx_cache.dat";
    lc::testing::writeFile(file, kCache);
    setReadOnly(file);
    std::vector<bool> calls;
    // Refuses the POSIX form, as a file system without it would, and passes the classic form to
    // the real function. The recorded flags give the order of attempts: POSIX refused, classic
    // refused because of the attribute, then both again after it is cleared, with the last one
    // succeeding.
    auto noPosix = [&](HANDLE handle, bool posix) {
        calls.push_back(posix);
        if (posix) {
            // Set right before returning, because the caller learns the reason through the
            // thread's last error and another call in between could overwrite it.
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        return lc::markForDeletion(handle, false);
    };
    const auto r = lc::deleteWithdrawnFile(file, lc::sha256Bytes(kCache), true, false, noPosix);
    EXPECT_TRUE(r.found);
    EXPECT_TRUE(r.removed);
    // Tells how the file was found; it stays true although the attribute was cleared on the way.
    EXPECT_TRUE(r.readOnly);
    EXPECT_FALSE(r.quarantined);
    EXPECT_FALSE(isPresent(file));
    // The read-only file refuses the classic delete until its attribute is cleared.
    EXPECT_EQ(calls, (std::vector<bool>{true, false, true, false}));
}

TEST_F(WithdrawnCacheSweep, WhenNeitherDeleteFormWorksTheFileIsQuarantined)
{
    const fs::path file = game_ / L"kx_cache.dat";
    lc::testing::writeFile(file, kCache);
    setReadOnly(file);
    // Blocks only the marking for deletion, so moving the file into quarantine can still work.
    auto denied = [](HANDLE, bool) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    };
    lc::testing::LogWatch log;
    // Quarantine counts as success: the file has left the top level of the folder, and no
    // exception is thrown.
    EXPECT_EQ(outcome([&] { lc::removeWithdrawnFile(file, denied); }), "ok");
    EXPECT_FALSE(isPresent(file));
    const auto names = quarantined(game_.path());
    // Has to be fatal, because names[0] is read next.
    ASSERT_EQ(names.size(), 1u);
    const std::string name = lc::wideToUtf8(names[0].native());
    // The process id is part of the name: process 12 gives the prefix "kx-cache-12-".
    const std::string prefix = "kx-cache-" + std::to_string(GetCurrentProcessId()) + "-";
    EXPECT_TRUE(name.starts_with(prefix)) << name;
    EXPECT_TRUE(name.ends_with(".quarantine")) << name;
    // The file is moved with its content intact, not emptied or rewritten.
    EXPECT_EQ(lc::testing::readFile(game_ / L".launcher-backups" / L"withdrawn-cache" / names[0]), kCache);
    EXPECT_GE(log.count("Quarantined withdrawn cache: kx_cache.dat\n"), 1u);
}

TEST_F(WithdrawnCacheSweep, WhenQuarantineFailsTooTheCallerIsToldTheWindowsError)
{
    const fs::path file = game_ / L"kx_cache.dat";
    lc::testing::writeFile(file, kCache);
    setReadOnly(file);
    // A plain file where the quarantine folder must be: no real folder to move into.
    lc::testing::writeFile(game_ / L".launcher-backups", "not a folder");
    // With the quarantine folder blocked as well, both ways out are closed and the failure has to
    // reach the caller.
    auto denied = [](HANDLE, bool) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    };
    const auto r = lc::deleteWithdrawnFile(file, lc::sha256Bytes(kCache), true, true, denied);
    EXPECT_TRUE(r.found);
    EXPECT_FALSE(r.removed);
    EXPECT_FALSE(r.quarantined);
    // The code kept is the one from the refused delete, not one from the failed quarantine, and
    // the message below shows the same number.
    EXPECT_EQ(r.error, static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
    // A second attempt on the same file, which works as a test only because the first one left it
    // in place.
    EXPECT_EQ(outcome([&] { lc::removeWithdrawnFile(file, denied); }),
              cannotRemove("kx_cache.dat", ERROR_ACCESS_DENIED));
    // The failed attempts give the file back its read-only attribute.
    EXPECT_EQ(lc::testing::readFile(file), kCache);
    EXPECT_TRUE(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_READONLY);
}

// Opening for deletion shares reading only, so any other process writing the
// file blocks the delete and the rename into quarantine alike, and the
// read-only reopen that would identify it too. The sweep then finds nothing
// to remove, and the scan, which reads with full sharing, refuses the file.
TEST_F(WithdrawnCacheSweep, ACacheFileHeldOpenByAWriterIsRefusedByTheScanAndStaysInPlace)
{
    const fs::path file = game_ / L"kx_cache.dat";
    lc::testing::writeFile(file, kCache);
    // The first mode lets others only read, the second allows everything. Both fail alike, because
    // the conflict lies in the holder's write access, which an opening that shares reading only
    // does not tolerate.
    for (const DWORD share : {DWORD{FILE_SHARE_READ}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE}}) {
        auto holder = lc::testing::holdFileOpen(file, 20000, share);
        const auto r = lc::deleteWithdrawnFile(file, lc::sha256Bytes(kCache), true, true);
        // The file is there but could not be opened to identify it, so it is reported as not
        // found, with the sharing violation as the reason.
        EXPECT_FALSE(r.found) << share;
        EXPECT_FALSE(r.removed);
        EXPECT_EQ(r.error, static_cast<std::uint32_t>(ERROR_SHARING_VIOLATION));
        // The whole sweep ends in the scan's refusal, so a cache file that could not be examined
        // for deletion does not pass unnoticed.
        EXPECT_EQ(outcome([&] { lc::removeWithdrawnCache(game_.path()); }), refusal("kx_cache.dat"));
        EXPECT_EQ(lc::testing::readFile(file), kCache);
        EXPECT_TRUE(quarantined(game_.path()).empty());
    }
}

TEST_F(WithdrawnCacheSweep, OtherWithdrawnFilesStopTheSweepByNameOrBySizeAndStay)
{
    const std::pair<const wchar_t*, const std::string*> cases[] = {
        {L"tvl_svc.exe", &kService},         {L"TVL_SVC.EXE", &kService},      {L"kx_compat.asi", &kPlugin2},
        {L"tvlhelper_signed.exe", &kHelper}, {L"service-copy.exe", &kService}, {L"plugin-copy.asi", &kPlugin1},
    };
    for (const auto& [name, bytes] : cases) {
        // A fresh folder for each case, since a refused file stays and would also stop the cases
        // after it.
        lc::testing::TempFolder game;
        lc::testing::writeFile(game / name, *bytes);
        const std::string utf8 = lc::wideToUtf8(name);
        // Found by its name, the refusal names the table's spelling.
        const bool byName = utf8.find("copy") == std::string::npos;
        std::string expected = utf8;
        if (byName) {
            // The table spells its names in lower case, so TVL_SVC.EXE is reported as tvl_svc.exe.
            // The cast to unsigned char is needed because tolower is undefined for negative values
            // other than EOF.
            for (auto& c : expected) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        EXPECT_EQ(outcome([&] { lc::removeWithdrawnCache(game.path()); }), refusal(expected)) << utf8;
        // The scan alone must refuse with the same text as the sweep.
        EXPECT_EQ(outcome([&] { lc::scanWithdrawnFiles(game.path()); }), refusal(expected)) << utf8;
        EXPECT_EQ(lc::testing::readFile(game / name), *bytes);
    }
    // Same size, other content: nothing to refuse.
    lc::testing::TempFolder clean;
    // Both name and size fit a table row here, and the digest still clears the file.
    lc::testing::writeFile(clean / L"tvl_svc.exe", content('z', kService.size()));
    lc::testing::writeFile(clean / L"other.bin", content('z', kPlugin1.size()));
    EXPECT_EQ(outcome([&] { lc::removeWithdrawnCache(clean.path()); }), "ok");
}

TEST_F(WithdrawnCacheSweep, AMissingOrEmptyFolderHasNothingToSweep)
{
    EXPECT_EQ(outcome([&] { lc::removeWithdrawnCache(game_ / L"missing"); }), "ok");
    // An empty path is accepted like a missing folder and throws nothing.
    EXPECT_EQ(outcome([&] { lc::removeWithdrawnCache(fs::path()); }), "ok");
    EXPECT_EQ(outcome([&] { lc::scanWithdrawnFiles(game_ / L"missing"); }), "ok");
    EXPECT_EQ(outcome([&] { lc::removeWithdrawnCache(game_.path()); }), "ok");
    // The direct call reports a missing file through its result, not through an exception.
    const auto r = lc::deleteWithdrawnFile(game_ / L"kx_cache.dat", lc::sha256Bytes(kCache), true, true);
    EXPECT_FALSE(r.found);
    EXPECT_FALSE(r.removed);
}

TEST(QuarantineFolder, OnlyARealDirectoryMayReceiveAFile)
{
    // The directory bit must be set and the reparse bit clear: 0x11 (directory, read-only) passes,
    // 0x410 (directory, reparse point) does not. A junction could lead the moved file to a place
    // outside the game folder.
    const std::pair<DWORD, bool> cases[] = {
        {FILE_ATTRIBUTE_DIRECTORY, true},
        {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY, true},
        {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, false},  // junction or folder link
        {FILE_ATTRIBUTE_REPARSE_POINT, false},
        {FILE_ATTRIBUTE_NORMAL, false},
        {FILE_ATTRIBUTE_ARCHIVE, false},
    };
    for (const auto& [attributes, real] : cases) EXPECT_EQ(lc::isRealDirectory(attributes), real) << attributes;
    EXPECT_EQ(lc::quarantineName(12, 345, 1), L"kx-cache-12-345-1.quarantine");
}

// --- Removal plan -----------------------------------------------------------

TEST(GroupWithdrawnFiles, GroupsTheTableByNameInOrderOfFirstAppearance)
{
    // No override here, so the rows are those of the table as built. Rows 2 and 3 share a name,
    // which makes four groups out of five rows.
    const auto& rows = lc::withdrawnFiles.get();
    const auto groups = lc::groupWithdrawnFiles();
    // Fatal, because the loop below uses the group count to index the four expected entries.
    ASSERT_EQ(groups.size(), 4u);
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected{
        {"tvl_svc.exe", {rows[0].sha256}},
        {"kx_cache.dat", {rows[1].sha256}},
        {"kx_compat.asi", {rows[2].sha256, rows[3].sha256}},
        {"tvlhelper_signed.exe", {rows[4].sha256}},
    };
    for (std::size_t i = 0; i < groups.size(); ++i) {
        EXPECT_EQ(groups[i].path, expected[i].first);
        EXPECT_EQ(groups[i].hashes, expected[i].second);
    }
    // Both calls return the same object, so references to the list can be kept.
    EXPECT_EQ(&lc::builtinRemovals(), &lc::builtinRemovals());
}

// Keeps the plan's order, so the comparisons below also test the order of entries.
std::vector<std::string> planPaths(const std::vector<lc::ManifestRemoval>& plan)
{
    std::vector<std::string> paths;
    for (const auto& r : plan) paths.push_back(r.path);
    return paths;
}

TEST(RemovalPlan, BuiltInRemovalsReplaceTheManifestsAndYieldToShippedFiles)
{
    // Written in lower case with a forward slash, while the manifest says Data\Project.dat: the
    // match must ignore both differences.
    lc::BuildValue<std::vector<std::string>>::Override project(lc::projectGamePaths, {"data/project.dat"});
    const std::string digest(64, 'e');
    lc::Manifest manifest;
    manifest.removed = {{"Data\\Project.dat", {digest}},
                        {"KX_Compat.asi", {digest}},
                        {"data/old.txt", {digest}},
                        {"tvl_svc.exe", {digest}}};
    // The manifest ships this file, so its built-in removal must drop out, again regardless of
    // case. Otherwise the plan would remove a file that the same manifest installs.
    manifest.files.push_back({"TVLHelper_Signed.exe", "", digest, 1, "none", digest, 1});

    const auto& builtin = lc::builtinRemovals();
    const auto plan = lc::removalPlan(manifest, false);
    // Manifest entries come first, then the built-in ones in table order. KX_Compat.asi and
    // tvl_svc.exe from the manifest give way to built-in entries of the same name, which leaves
    // two plus three.
    EXPECT_EQ(planPaths(plan), (std::vector<std::string>{"Data\\Project.dat", "data/old.txt", "tvl_svc.exe",
                                                         "kx_cache.dat", "kx_compat.asi"}));
    EXPECT_EQ(plan[0].hashes, std::vector<std::string>{digest});  // manifest entries stay as written
    EXPECT_EQ(plan[2].hashes, builtin[0].hashes);                 // built-in digests, not the manifest's
    EXPECT_EQ(plan[4].hashes, builtin[2].hashes);
    EXPECT_EQ(plan[4].hashes.size(), 2u);

    // For a start-up the manifest's removals are limited to project files, so data/old.txt drops
    // out while the built-in entries stay.
    const auto startup = lc::removalPlan(manifest, true);
    EXPECT_EQ(planPaths(startup),
              (std::vector<std::string>{"Data\\Project.dat", "tvl_svc.exe", "kx_cache.dat", "kx_compat.asi"}));

    // Nothing is shipped here, so tvlhelper_signed.exe is back and the plan is the full built-in
    // list.
    const auto empty = lc::removalPlan(lc::Manifest{}, true);
    EXPECT_EQ(planPaths(empty),
              (std::vector<std::string>{"tvl_svc.exe", "kx_cache.dat", "kx_compat.asi", "tvlhelper_signed.exe"}));
}

}  // namespace
