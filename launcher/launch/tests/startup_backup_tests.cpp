/*
 * Checks the place, name and contents of start-up backups. The folder tests ask for a backup path
 * and look at what was created on the way; the name test pins the digest form; the last group
 * copies a source and compares the backup with the bytes the caller expects. Two kinds of bad
 * outcome are kept apart: a backup with other bytes gives false, while a folder in its place or a
 * failed copy throws.
 */
#include <gtest/gtest.h>
#include "testing/error_message.h"

#include <windows.h>

#include <functional>

#include "core/fs_error.h"
#include "core/text.h"
#include "launcher/launch/game_file_guards.h"
#include "core/path_forms.h"
#include "launcher/launch/startup_backup.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using lc::testing::readFile;
using lc::testing::TempFolder;
using lc::testing::writeFile;

using lc::testing::messageOf;

TEST(StartupBackupFolder, ShortPathIsCreatedWithoutPrefix)
{
    TempFolder temp;
    const fs::path game = temp / L"Игра";
    fs::create_directories(game);
    const fs::path backup = lc::startupBackupFolder(game, L"fastman92-abc.ini");
    EXPECT_EQ(backup, lc::absoluteNormalPath(game) / L".launcher-backups" / L"startup" / L"fastman92-abc.ini");
    EXPECT_TRUE(fs::is_directory(backup.parent_path()));
    // Asking for the path creates the parent folders but not the backup itself, so a later step
    // can still tell whether one was kept.
    EXPECT_FALSE(fs::exists(backup));
    // A second call finds the folder in place.
    EXPECT_EQ(lc::startupBackupFolder(game.native() + L"\\", L"fastman92-abc.ini"), backup);
}

TEST(StartupBackupFolder, LongPathGetsTheLongPathPrefix)
{
    TempFolder temp;
    // Adds 41 characters a round, separator included, until the path has at least 240. A start of
    // 60 goes 101, 142, 183, 224, 265 and stops.
    fs::path game = temp.path();
    while (game.native().size() < 240) game /= std::wstring(40, L'g');
    fs::create_directories(game);
    // The name has 78 characters, as long as a real one with its 64 hex digits. With the two
    // backup folders the whole path reaches at least 345, well past the classic limit of 260.
    const std::wstring name = L"timecycle-" + std::wstring(64, L'0') + L".dat";
    const fs::path backup = lc::startupBackupFolder(game, name);
    EXPECT_EQ(backup.native(),
              L"\\\\?\\" + (lc::absoluteNormalPath(game) / L".launcher-backups" / L"startup" / name).native());
    EXPECT_NE(GetFileAttributesW(backup.parent_path().c_str()), INVALID_FILE_ATTRIBUTES);
}

// A folder already holding the backup's name must be refused here, before a caller gets a path it
// cannot write a file to.
TEST(StartupBackupFolder, EntryOfTheBackupNameThatIsAFolderFails)
{
    TempFolder temp;
    const fs::path game = temp / L"game";
    fs::create_directories(game / L".launcher-backups" / L"startup" / L"fastman92-abc.ini");
    EXPECT_EQ(messageOf([&] { lc::startupBackupFolder(game, L"fastman92-abc.ini"); }),
              "Вместо графического файла обнаружена ссылка или папка");
}

TEST(StartupBackupFolder, BackupsEntryThatIsAFileCannotBeCreated)
{
    TempFolder temp;
    const fs::path game = temp / L"game";
    writeFile(game / L".launcher-backups", "not a folder");
    try {
        lc::startupBackupFolder(game, L"x.ini");
        // FAIL returns from the test and throws nothing, so the handler below does not swallow it.
        FAIL() << "no error";
    } catch (const lc::FileSystemError& e) {
        EXPECT_EQ(e.operation(), "create_directories");
    }
}

TEST(StartupBackupName, IsPrefixDigestAndExtension)
{
    // The digits are the SHA-256 of "abc" in lowercase hex. A change in this form would stop
    // existing backups from being found under their names.
    EXPECT_EQ(lc::startupBackupName(L"fastman92-", "abc", L".ini"),
              L"fastman92-ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad.ini");
}

// Members are initialised in the order declared, so temp must stay first: the two paths are built
// from it. The source is written at once, while the backup stays absent until a test makes it.
struct BackupFixture {
    TempFolder temp;
    fs::path source = temp / L"config.ini";
    fs::path backup = temp / L"backup.ini";
    BackupFixture() { writeFile(source, "original"); }
};

TEST(KeepVerifiedBackup, MissingBackupIsCopiedAndVerified)
{
    BackupFixture f;
    EXPECT_TRUE(lc::keepVerifiedBackup(f.source, f.backup, "original"));
    EXPECT_EQ(readFile(f.backup), "original");
}

// The source has moved on, but the backup still holds the expected bytes. The result is true and
// the backup is not copied afresh, which would lose the original.
TEST(KeepVerifiedBackup, ExistingMatchingBackupIsReused)
{
    BackupFixture f;
    writeFile(f.backup, "original");
    writeFile(f.source, "changed since");
    EXPECT_TRUE(lc::keepVerifiedBackup(f.source, f.backup, "original"));
    EXPECT_EQ(readFile(f.backup), "original");
}

TEST(KeepVerifiedBackup, BackupThatDoesNotVerifyIsNeverUsed)
{
    // The held texts differ from "original" in distinct ways: same length with other letters,
    // longer with the same start, empty, and cut short. A comparison by size or by prefix alone
    // would let one of them through.
    struct Case {
        const char* held;
    } cases[] = {{"origiNAL"}, {"original plus"}, {""}, {"orig"}};
    for (const auto& c : cases) {
        BackupFixture f;
        writeFile(f.backup, c.held);
        EXPECT_FALSE(lc::keepVerifiedBackup(f.source, f.backup, "original")) << c.held;
        // Left as found: neither trusted nor overwritten.
        EXPECT_EQ(readFile(f.backup), c.held);
    }
}

// The copy itself succeeds, but it holds "original" and not the expected text, so the answer is
// false and no exception is raised.
TEST(KeepVerifiedBackup, SourceThatChangedBeforeTheCopyDoesNotVerify)
{
    BackupFixture f;
    EXPECT_FALSE(lc::keepVerifiedBackup(f.source, f.backup, "what was read earlier"));
}

TEST(KeepVerifiedBackup, BackupNameThatIsAFolderFails)
{
    BackupFixture f;
    fs::create_directories(f.backup);
    // Only the refusal matters here: it comes before any result.
    EXPECT_EQ(messageOf([&] { static_cast<void>(lc::keepVerifiedBackup(f.source, f.backup, "original")); }),
              "Вместо графического файла обнаружена ссылка или папка");
}

// With no backup in place the copy has to run, and its failure is thrown so that it cannot be
// mistaken for a backup that did not verify.
TEST(KeepVerifiedBackup, MissingSourceFailsTheCopy)
{
    BackupFixture f;
    try {
        static_cast<void>(lc::keepVerifiedBackup(f.temp / L"missing.ini", f.backup, "original"));  // throws first
        FAIL() << "no error";
    } catch (const lc::FileSystemError& e) {
        EXPECT_EQ(e.operation(), "copy_file");
    }
}

}  // namespace
