/*
 * Checks the one-time change that points the TIMECYCLE line of config.dat at the Peach lighting
 * profile. Each test builds a small game folder, runs applyReferenceTimecycle with seams that
 * replace the running-game check or the file move, and then compares config.dat, the backup folder
 * and the state file. The state file decides whether a later run does anything: success and
 * "nothing to change" write it, while unmet conditions and failures leave it absent so that the
 * next launch tries again.
 */
#include <gtest/gtest.h>

#include "builddata/reference_timecycle.h"
#include "core/files.h"
#include "core/sha256.h"
#include "core/text.h"
#include "launcher/launch/reference_timecycle.h"
#include "launcher/launch/startup_backup.h"
#include "launcher/launch/tests/tweak_test_support.h"
#include "testing/linked_game.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using lc::testing::folderBytes;
using lc::testing::messageOf;
using lc::testing::readFile;
using lc::testing::writeFile;

constexpr const char* kApplyFailed = "Не удалось применить профиль освещения";
// The line as it is appended when the key is missing. A replaced value keeps the blanks of its own
// line instead, so those cases spell out their text.
const std::string kLine = "TIMECYCLE                    Peach";

// Builds a profile of the expected size. Another fill byte keeps the size and the first byte but
// changes the digest, which lets a test fail the digest check alone.
std::string referenceBytes(char fill = 'p')
{
    std::string bytes(125928, fill);
    bytes[0] = 'T';
    return bytes;
}

// A game folder with the published lighting profile and the client's
// config.dat; the build's digest is that of this profile.
struct TimecycleGame {
    // Declared first because the paths below are initialised from it in declaration order; it is
    // also destroyed last.
    lc::testing::TempFolder folder;
    fs::path config = folder / L"trevalon" / L"config.dat";
    fs::path reference = folder / L"trevalon" / L"timecycles" / L"Peach.dat";
    fs::path backups = folder / L".launcher-backups" / L"startup";
    fs::path state = backups / L"reference-timecycle-v1.json";
    // Lasts as long as the fixture, so the file written by the constructor matches in both size
    // and digest until a test alters it.
    lc::BuildValue<lc::KnownGameFile>::Override known{lc::referenceTimecycleFile,
                                                      {125928, lc::sha256Bytes(referenceBytes())}};

    explicit TimecycleGame(const std::string& configText = "WIDTH 800\nTIMECYCLE default\n")
    {
        writeFile(config, configText);
        writeFile(reference, referenceBytes());
    }

    lc::LauncherModel model(const std::string& profile = "qrdstarter-vorn-v1") const
    {
        lc::LauncherModel m;
        m.settings = {{"launchProfile", profile}};
        m.gamePath = folder.path().native();
        return m;
    }

    // A missing backup folder gives an empty list, so callers can also use this after runs that
    // stopped before creating it.
    std::vector<std::wstring> backupNames() const
    {
        std::vector<std::wstring> names;
        if (!fs::exists(backups)) return names;
        for (const auto& entry : fs::directory_iterator(backups)) names.push_back(entry.path().filename().native());
        return names;
    }
};

TEST(ReferenceTimecycle, LineIsSetOnlyWhereItIsMissingOrDefault)
{
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // Appended text takes the line ending already in use, or LF if there is no CRLF, and an open
    // last line is closed first. For "\r" that means adding "\n", then the line and "\n", so the
    // result starts with "\r\n". Key and value are compared with case. Any line with the exact
    // key, even one without a value, prevents appending, and two such lines leave the text alone.
    const Case cases[] = {
        {"default value", "A 1\nTIMECYCLE default\nB 2\n", "A 1\nTIMECYCLE Peach\nB 2\n"},
        {"blanks kept", "  \tTIMECYCLE \t default  \r\nB\r\n", "  \tTIMECYCLE \t Peach  \r\nB\r\n"},
        {"carriage return at the end", "TIMECYCLE\tdefault\r", "TIMECYCLE\tPeach\r"},
        {"no line, CRLF", "A 1\r\nB 2\r\n", "A 1\r\nB 2\r\n" + kLine + "\r\n"},
        {"no line, CRLF, last line open", "A 1\r\nB 2", "A 1\r\nB 2\r\n" + kLine + "\r\n"},
        {"no line, LF, last line open", "A 1", "A 1\n" + kLine + "\n"},
        {"empty", "", kLine + "\n"},
        {"one byte", "\r", "\r\n" + kLine + "\n"},
        {"longer key is not the key", "TIMECYCLES default\n", "TIMECYCLES default\n" + kLine + "\n"},
        {"player's value", "TIMECYCLE Peach\n", "TIMECYCLE Peach\n"},
        {"capital Default", "TIMECYCLE Default\n", "TIMECYCLE Default\n"},
        {"two key lines", "TIMECYCLE default\nTIMECYCLE default\n", "TIMECYCLE default\nTIMECYCLE default\n"},
        {"key without value", "TIMECYCLE\nX\n", "TIMECYCLE\nX\n"},
        {"key with blank value", "TIMECYCLE  \r\n", "TIMECYCLE  \r\n"},
        {"lower-case key is not the key", "timecycle default\n", "timecycle default\n" + kLine + "\n"},
        {"value with more words", "TIMECYCLE default x\n", "TIMECYCLE default x\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(lc::setTimecycleLine(c.text), c.expected) << c.name;
}

TEST(ReferenceTimecycle, AppliesOnceWithABackupAndAState)
{
    TimecycleGame game;
    // Needed twice later: its digest is part of the backup's file name, and its bytes must be the
    // backup's content.
    const std::string before = readFile(game.config);
    lc::applyReferenceTimecycle(game.model(), lc::testing::noGame());
    EXPECT_EQ(readFile(game.config), "WIDTH 800\nTIMECYCLE Peach\n");
    EXPECT_EQ(lc::readJsonFile(game.state, nullptr), (nlohmann::json{{"schemaVersion", 1}, {"applied", true}}));
    EXPECT_EQ(readFile(game.backups / (L"timecycle-" + lc::utf8ToWide(lc::sha256Bytes(before)) + L".dat")), before);
    EXPECT_EQ(game.backupNames().size(), 2u);  // the backup and the state: no pending file left

    // The line is the player's from now on.
    writeFile(game.config, before);
    // config.dat again holds the default value that the first run replaced, so only the state file
    // can keep this run from changing it.
    lc::applyReferenceTimecycle(game.model(), lc::testing::noGame());
    EXPECT_EQ(readFile(game.config), before);
}

// A value the player chose ends the matter: the state is written with applied false, and no backup
// is made because config.dat is not touched.
TEST(ReferenceTimecycle, NothingToChangeIsRecordedToo)
{
    TimecycleGame game("TIMECYCLE Default\n");
    lc::applyReferenceTimecycle(game.model(), lc::testing::noGame());
    EXPECT_EQ(readFile(game.config), "TIMECYCLE Default\n");
    EXPECT_EQ(lc::readJsonFile(game.state, nullptr), (nlohmann::json{{"schemaVersion", 1}, {"applied", false}}));
    EXPECT_EQ(game.backupNames(), std::vector<std::wstring>{L"reference-timecycle-v1.json"});
}

TEST(ReferenceTimecycle, UnmetConditionsEndQuietlyAndTryAgainNextTime)
{
    struct Case {
        const char* name;
        std::function<void(TimecycleGame&)> arrange;
        lc::TweakSeams seams;
        std::string profile = "qrdstarter-vorn-v1";
    };
    // Each row breaks one condition. The other launch profile differs only in its capital Q, so
    // the comparison must respect case. The oversized config has 65537 bytes, one more than 64
    // KiB. The binary config passes its length of 19 explicitly, 18 characters of text and the
    // NUL, because a string built from the literal alone would stop before that NUL.
    const Case cases[] = {
        {"another launch profile", [](TimecycleGame&) {}, lc::testing::noGame(), "Qrdstarter-vorn-v1"},
        {"game running", [](TimecycleGame&) {}, lc::testing::gameStartsAt(1)},
        {"profile of another size", [](TimecycleGame& g) { writeFile(g.reference, referenceBytes() + "x"); },
         lc::testing::noGame()},
        {"profile of another digest", [](TimecycleGame& g) { writeFile(g.reference, referenceBytes('q')); },
         lc::testing::noGame()},
        {"profile missing", [](TimecycleGame& g) { fs::remove(g.reference); }, lc::testing::noGame()},
        {"config missing", [](TimecycleGame& g) { fs::remove(g.config); }, lc::testing::noGame()},
        {"config is a folder",
         [](TimecycleGame& g) {
             // The file has to go first, since a folder cannot be created under a name that a file
             // holds.
             fs::remove(g.config);
             fs::create_directories(g.config);
         },
         lc::testing::noGame()},
        {"config over 64 KiB", [](TimecycleGame& g) { writeFile(g.config, std::string(65537, 'a')); },
         lc::testing::noGame()},
        {"binary config", [](TimecycleGame& g) { writeFile(g.config, std::string("TIMECYCLE default\n\0", 19)); },
         lc::testing::noGame()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimecycleGame game;
        c.arrange(game);
        // Taken after arrange, so the comparison covers only what the run itself did to the
        // folder.
        const auto before = folderBytes(game.folder.path(), true);
        EXPECT_EQ(messageOf([&] { lc::applyReferenceTimecycle(game.model(c.profile), c.seams); }), "no error");
        EXPECT_EQ(folderBytes(game.folder.path(), true), before);
        EXPECT_FALSE(fs::exists(game.state));
    }
    // A config of exactly 64 KiB is still read.
    TimecycleGame game(std::string(65536 - 1, 'a') + "\n");
    // 65535 letters and a newline make 65536 bytes. The text has no TIMECYCLE line, and the state
    // file shows that the run got past the size check.
    lc::applyReferenceTimecycle(game.model(), lc::testing::noGame());
    EXPECT_TRUE(fs::exists(game.state));
}

TEST(ReferenceTimecycle, FailureBeforeTheMoveKeepsThePreviousBytes)
{
    struct Case {
        const char* name;
        std::function<lc::TweakSeams(TimecycleGame&)> seams;
        std::string expected;
    };
    // The running-game check is called more than once: a game seen at call 1 ends the run quietly,
    // as tested above, but one seen at call 2 comes when work has begun and is reported as a
    // failure.
    const Case cases[] = {
        {"game started before the move", [](TimecycleGame&) { return lc::testing::gameStartsAt(2); }, kApplyFailed},
        {"move fails", [](TimecycleGame&) { return lc::testing::moveFailsAt(1); }, kApplyFailed},
        {"config changed by the player meanwhile",
         [](TimecycleGame& g) {
             // The callback changes config.dat during the second check, after its text was read.
             // The run must fail rather than overwrite the player's new line.
             return lc::testing::gameStartsAt(0, [&g](int call) {
                 if (call == 2) writeFile(g.config, "TIMECYCLE Night\n");
             });
         },
         kApplyFailed},
        {"backup that does not hold the previous text",
         [](TimecycleGame& g) {
             // Occupies the name the backup would get, which is derived from the digest of the
             // current text, with different bytes. The run must stop there, as the previous text
             // would not be preserved.
             writeFile(g.backups / (L"timecycle-" + lc::utf8ToWide(lc::sha256Bytes(readFile(g.config))) + L".dat"),
                       "other");
             return lc::testing::noGame();
         },
         "Не удалось сохранить исходный профиль освещения"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimecycleGame game;
        // Built after the game because a row may write into its folder or keep a reference to it,
        // so the game has to outlive the seams.
        const lc::TweakSeams seams = c.seams(game);
        EXPECT_EQ(messageOf([&] { lc::applyReferenceTimecycle(game.model(), seams); }), c.expected);
        const std::string config = readFile(game.config);
        // The second text is the player's own change from the third row; in no row may the Peach
        // line appear.
        EXPECT_TRUE(config == "WIDTH 800\nTIMECYCLE default\n" || config == "TIMECYCLE Night\n") << config;
        EXPECT_FALSE(fs::exists(game.state));
        // A finished backup may remain after a failure, so only the pending prefix is ruled out.
        for (const auto& name : game.backupNames()) EXPECT_FALSE(name.starts_with(L"timecycle-pending-"));
    }
}

TEST(ReferenceTimecycle, ReadOnlyFilesLeaveNoReadOnlyCopyOrPendingFileBehind)
{
    struct Case {
        const char* name;
        bool readOnlyConfig;
        bool readOnlyBackup;  // kept by an earlier run
        const char* message;
        std::string config;  // afterwards
    };
    // Windows refuses the final move onto a read-only config.dat.
    const Case cases[] = {
        {"read-only config.dat", true, false, kApplyFailed, "WIDTH 800\nTIMECYCLE default\n"},
        {"read-only backup of an earlier run", false, true, "no error", "WIDTH 800\nTIMECYCLE Peach\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimecycleGame game;
        const std::string before = readFile(game.config);
        const fs::path backup = game.backups / lc::startupBackupName(L"timecycle-", before, L".dat");
        // Relative paths of the files made read-only on purpose. A row sets at most one, so the
        // order of the list does not matter.
        std::vector<std::wstring> readOnly;
        if (c.readOnlyConfig) {
            lc::testing::makeReadOnly(game.config);
            readOnly.push_back(game.config.lexically_relative(game.folder.path()));
        }
        if (c.readOnlyBackup) {
            writeFile(backup, before);
            lc::testing::makeReadOnly(backup);
            readOnly.push_back(backup.lexically_relative(game.folder.path()));
        }
        EXPECT_EQ(messageOf([&] { lc::applyReferenceTimecycle(game.model(), lc::testing::windowsMoves()); }),
                  c.message);
        EXPECT_EQ(readFile(game.config), c.config);
        for (const auto& name : game.backupNames()) EXPECT_FALSE(name.starts_with(L"timecycle-pending-"));
        // Exact equality works both ways: the attribute of config.dat must not spread to a backup
        // or pending file, and a file that was read-only before must still be so.
        EXPECT_EQ(lc::testing::readOnlyFiles(game.folder.path()), readOnly);
    }
}

TEST(ReferenceTimecycle, RetriesAfterAFailureUntilItSucceeds)
{
    TimecycleGame game;
    EXPECT_EQ(messageOf([&] { lc::applyReferenceTimecycle(game.model(), lc::testing::moveFailsAt(1)); }), kApplyFailed);
    // The failed run wrote no state, so this one starts over, and config.dat still has the text
    // from which the backup's name was derived.
    lc::applyReferenceTimecycle(game.model(), lc::testing::noGame());  // the backup already exists: reused
    EXPECT_EQ(readFile(game.config), "WIDTH 800\nTIMECYCLE Peach\n");
    EXPECT_TRUE(fs::exists(game.state));
}

TEST(ReferenceTimecycle, LinkedGameFolderIsRefused)
{
    const fs::path linked = lc::testing::linkedGameFolder();
    // A link as the game folder, and a link as its backup folder.
    for (const fs::path& game : {linked / L"link", linked / L"real"}) {
        // Filled by hand because the TimecycleGame fixture always creates its own plain folder,
        // while this test needs the prepared links.
        lc::LauncherModel model;
        model.settings = {{"launchProfile", "qrdstarter-vorn-v1"}};
        model.gamePath = game.native();
        // Unlike an unmet condition, a link is reported to the caller as an error instead of being
        // skipped quietly.
        EXPECT_EQ(messageOf([&] { lc::applyReferenceTimecycle(model, lc::testing::noGame()); }),
                  "Ссылки и junction в пути графических файлов не поддерживаются")
            << lc::wideToUtf8(game.native());
    }
}

}  // namespace
