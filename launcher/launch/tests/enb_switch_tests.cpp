/*
 * Runs the ENB switch against throwaway folders: it moves a module between its active and inactive
 * names, making a backup before the rename. Each test builds an EnbGame, hands its model and seams
 * to applyEnbSetting or switchEnb, then compares folder contents as maps from file name to bytes.
 * The seams stand in for the running-game check, the copy, the rename and the user folder lookup,
 * so failures and races can be produced at a chosen step. switchEnb returns a guard that takes the
 * rename back when it is destroyed armed, so the scope a guard lives in is part of what is tested.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <regex>

#include "core/text.h"
#include "launcher/launch/enb_switch.h"
#include "launcher/launch/tests/tweak_test_support.h"
#include "testing/linked_game.h"
#include "testing/log_watch.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using lc::EnbSwitch;
using lc::testing::folderBytes;
using lc::testing::messageOf;
using lc::testing::readFile;
using lc::testing::writeFile;
using Files = std::map<std::wstring, std::string>;

// The tests compare these texts whole, so a change of wording in the switch has to be made here
// too.
constexpr const char* kBothFiles =
    "В папке игры есть оба файла ENB: _enbseries.asi и _enbseries.not_use_asi. Лаунчер не "
    "будет перезаписывать ни один из них.";
constexpr const char* kNotInstalled = "Файл _enbseries.not_use_asi или _enbseries.asi не найден: ENB не установлен";
constexpr const char* kBackupFailed = "Резервная копия ENB не прошла проверку. Исходный файл не изменён.";
constexpr const char* kChanged = "Файлы ENB изменились во время проверки. Повторите после закрытия игры.";
// Only the start of the log line: the tests append the backup's path and a newline before counting
// matches.
constexpr const char* kRollbackLog = "ENB rollback unavailable; original backup retained at ";

const std::string kEnb = "ENB module bytes";
const std::wstring kActive = L"_enbseries.asi";
const std::wstring kInactive = L"_enbseries.not_use_asi";

// A game folder and a private per-user profile, so that the default backup
// folder is never the run's shared one.
struct EnbGame {
    lc::testing::TempFolder folder;
    lc::testing::TempFolder profile;
    // Must stay below profile, because members are initialised in declaration order. It also has
    // to match the path the switch builds below the user folder that seams() returns.
    fs::path backups = profile / L"TREVALON" / L"Quillard" / L"enb-backups";

    // The folder holds gta_sa.exe even when no ENB files are given. gameFiles() takes it out
    // again, so expected maps list just the ENB files.
    explicit EnbGame(const Files& files = {})
    {
        writeFile(folder / L"gta_sa.exe", "game");
        for (const auto& [name, bytes] : files) writeFile(folder / name, bytes);
    }

    lc::LauncherModel model(bool useEnb) const
    {
        lc::LauncherModel m;
        m.settings = {{"useEnb", useEnb}};
        m.gamePath = folder.path().native();
        return m;
    }

    // By default the game is not running, and each known folder resolves to the private profile.
    // The root is captured by value, so the seams keep no reference to this object.
    lc::EnbSeams seams(lc::GameRunningTest running = [](const fs::path&) { return false; }) const
    {
        lc::EnbSeams s;
        s.gameRunning = std::move(running);
        s.userFolders = [root = profile.path()](lc::KnownFolder) { return root; };
        return s;
    }

    Files gameFiles() const
    {
        Files files = folderBytes(folder.path());
        files.erase(L"gta_sa.exe");
        return files;
    }

    // A folder that was never created and an empty one both give an empty map. A test that must
    // tell them apart checks fs::exists(backups) itself.
    Files backupFiles() const { return fs::exists(backups) ? folderBytes(backups) : Files{}; }
};

// The game counts as running from the given call of the test on (1 = first,
// 0 = never); before(n) runs at every call so a test can change the folder
// at the moment the switch looks.
lc::GameRunningTest runningFrom(int call, std::function<void(int)> before = {})
{
    // The count lives behind a shared_ptr so that copies of the returned std::function go on
    // counting together. A counter captured by value would start over in each copy.
    auto calls = std::make_shared<int>(0);
    return [=](const fs::path&) {
        // Counted before the hook runs, so before(1) belongs to the first look. With call = 2 the
        // answers are false, true, true and so on.
        ++*calls;
        if (before) before(*calls);
        return call != 0 && *calls >= call;
    };
}

// A backup is named {GUID}-source: 32 hex digits, 4 hyphens, 2 braces and the joining hyphen make
// 39 characters. For _enbseries.asi, 14 characters long, the whole name has 53. The length is
// tested first because substr(39) throws on a shorter name.
bool isBackupNameOf(const std::wstring& name, const std::wstring& source)
{
    static const std::wregex guid(L"\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}-");
    return name.size() == 39 + source.size() && std::regex_match(name.substr(0, 39), guid) && name.substr(39) == source;
}

TEST(EnbSwitch, TheSettingRenamesTheFileAndKeepsOneVerifiedBackup)
{
    struct Case {
        const char* name;
        Files before;
        bool useEnb;
        int32_t status;
        Files after;
        // The name the file had before the rename, which is the one the backup carries; nullopt
        // means that no backup may be made.
        std::optional<std::wstring> backupOf;
    };
    const Case cases[] = {
        {"switched on", {{kInactive, kEnb}}, true, EnbSwitch::kRenamed, {{kActive, kEnb}}, kInactive},
        {"switched off", {{kActive, kEnb}}, false, EnbSwitch::kRenamed, {{kInactive, kEnb}}, kActive},
        {"already on", {{kActive, kEnb}}, true, EnbSwitch::kUnchanged, {{kActive, kEnb}}, std::nullopt},
        {"already off", {{kInactive, kEnb}}, false, EnbSwitch::kUnchanged, {{kInactive, kEnb}}, std::nullopt},
        {"not installed and off", {}, false, EnbSwitch::kUnchanged, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnbGame game(c.before);
        // The rename made by applyEnbSetting outlasts the call, unlike one from switchEnb whose
        // guard is dropped without commit().
        EXPECT_EQ(lc::applyEnbSetting(game.model(c.useEnb), {}, game.seams()), c.status);
        EXPECT_EQ(game.gameFiles(), c.after);
        const Files backups = game.backupFiles();
        // A file that already has the right name is not backed up, so repeated starts with the
        // same setting do not fill the folder.
        if (!c.backupOf) {
            EXPECT_TRUE(backups.empty());
            continue;
        }
        ASSERT_EQ(backups.size(), 1u);
        EXPECT_TRUE(isBackupNameOf(backups.begin()->first, *c.backupOf)) << backups.begin()->first;
        EXPECT_EQ(backups.begin()->second, kEnb);
    }
}

TEST(EnbSwitch, TheRealRunningGameTestLetsAFolderWithoutAGameChange)
{
    EnbGame game({{kInactive, kEnb}});
    auto seams = game.seams();
    // Calling an empty std::function would throw, so the switch has to put its own check in place
    // of the missing seam.
    seams.gameRunning = nullptr;
    EXPECT_EQ(lc::applyEnbSetting(game.model(true), {}, seams), EnbSwitch::kRenamed);
    EXPECT_EQ(game.gameFiles(), (Files{{kActive, kEnb}}));
}

// Switching on and off again brings back the first name but leaves two backups, because each has a
// GUID of its own and neither replaces the other.
TEST(EnbSwitch, EverySwitchAddsOneBackup)
{
    EnbGame game({{kInactive, kEnb}});
    EXPECT_EQ(lc::applyEnbSetting(game.model(true), {}, game.seams()), EnbSwitch::kRenamed);
    EXPECT_EQ(lc::applyEnbSetting(game.model(false), {}, game.seams()), EnbSwitch::kRenamed);
    EXPECT_EQ(game.gameFiles(), (Files{{kInactive, kEnb}}));
    EXPECT_EQ(game.backupFiles().size(), 2u);
}

TEST(EnbSwitch, TheBackupOfAReadOnlyFileIsNotReadOnly)
{
    EnbGame game({{kInactive, kEnb}});
    lc::testing::makeReadOnly(game.folder / kInactive);
    EXPECT_EQ(lc::applyEnbSetting(game.model(true), {}, game.seams()), EnbSwitch::kRenamed);
    // Asserted first, since a missing backup would also give an empty list of read-only files.
    ASSERT_EQ(game.backupFiles().size(), 1u);
    EXPECT_TRUE(lc::testing::readOnlyFiles(game.backups).empty());
}

TEST(EnbSwitch, RefusalsLeaveTheGameFolderAsItWas)
{
    struct Case {
        const char* name;
        Files before;
        bool useEnb;
        std::string error;
    };
    // With neither file present, only switching on is an error; switching off then counts as
    // unchanged. Two files are refused in both directions, and their different bytes would reveal
    // a swap or an overwrite.
    const Case cases[] = {
        {"not installed but wanted", {}, true, kNotInstalled},
        {"both files, on", {{kActive, "a"}, {kInactive, "b"}}, true, kBothFiles},
        {"both files, off", {{kActive, "a"}, {kInactive, "b"}}, false, kBothFiles},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnbGame game(c.before);
        EXPECT_EQ(messageOf([&] { lc::switchEnb(game.model(c.useEnb), {}, game.seams()); }), c.error);
        EXPECT_EQ(game.gameFiles(), c.before);
        EXPECT_TRUE(game.backupFiles().empty());
    }
}

TEST(EnbSwitch, TheGameFolderMustBeAPlainExistingFolder)
{
    {
        // Without a game path, switching on asks for a folder, while switching off has nothing to
        // do and succeeds.
        lc::LauncherModel model;
        model.settings = {{"useEnb", true}};
        EXPECT_EQ(messageOf([&] { lc::switchEnb(model); }), "Сначала выберите папку игры для включения ENB");
        model.settings["useEnb"] = false;
        EXPECT_EQ(lc::switchEnb(model).status(), EnbSwitch::kUnchanged);
    }
    EnbGame game;
    lc::LauncherModel model = game.model(true);
    // A path to a file and a path to nothing are told apart: the first gets the short message, the
    // second one that names the path.
    model.gamePath = (game.folder / L"gta_sa.exe").native();
    EXPECT_EQ(messageOf([&] { lc::switchEnb(model, {}, game.seams()); }), "Папка игры не найдена");
    model.gamePath = (game.folder / L"missing").native();
    EXPECT_EQ(messageOf([&] { lc::switchEnb(model, {}, game.seams()); }),
              "Путь графических файлов недоступен: " + lc::wideToUtf8(model.gamePath));
    // A directory under the module's name is refused even when the setting is off.
    fs::create_directory(game.folder / kActive);
    EXPECT_EQ(messageOf([&] { lc::switchEnb(game.model(false), {}, game.seams()); }),
              "Вместо графического файла обнаружена ссылка или папка");

    const fs::path linked = lc::testing::linkedGameFolder();
    const std::string linkRefused = "Ссылки и junction в пути графических файлов не поддерживаются";
    model.gamePath = (linked / L"link").native();
    EXPECT_EQ(messageOf([&] { lc::switchEnb(model, {}, game.seams()); }), linkRefused);
    // A backup folder reached through a link is refused before it is created.
    EnbGame other({{kInactive, kEnb}});
    EXPECT_EQ(messageOf([&] { lc::switchEnb(other.model(true), linked / L"link" / L"enb", other.seams()); }),
              linkRefused);
    // The folder would appear here if the switch had created it through the link.
    EXPECT_FALSE(fs::exists(linked / L"real" / L"enb"));
    EXPECT_EQ(other.gameFiles(), (Files{{kInactive, kEnb}}));
}

TEST(EnbSwitch, ARunningGameDefersTheSwitch)
{
    {
        // Found at the first look: nothing is touched, not even the backup folder.
        EnbGame game({{kInactive, kEnb}});
        EXPECT_EQ(lc::applyEnbSetting(game.model(true), {}, game.seams(runningFrom(1))), EnbSwitch::kDeferred);
        EXPECT_EQ(game.gameFiles(), (Files{{kInactive, kEnb}}));
        EXPECT_FALSE(fs::exists(game.backups));
    }
    // Started while the backup was made: the backup stays, the file keeps its name.
    EnbGame game({{kActive, kEnb}});
    // The first look answers false, so the backup is made; the second answers true and stops the
    // switch before the rename. The guard is unarmed because there is no rename to undo.
    const EnbSwitch guard = lc::switchEnb(game.model(false), {}, game.seams(runningFrom(2)));
    EXPECT_EQ(guard.status(), EnbSwitch::kDeferred);
    EXPECT_FALSE(guard.armed());
    EXPECT_EQ(game.gameFiles(), (Files{{kActive, kEnb}}));
    EXPECT_EQ(game.backupFiles().size(), 1u);
}

TEST(EnbSwitch, ABackupThatDoesNotVerifyStopsTheSwitch)
{
    // The first copy reports success but writes other bytes, so the switch must compare contents
    // and not rely on the return value. The comma expressions let each lambda do its work and
    // still return a bool.
    const struct {
        const char* name;
        std::function<bool(const fs::path&, const fs::path&)> copy;
    } cases[] = {
        {"copy differs", [](const fs::path&, const fs::path& to) { return writeFile(to, "other bytes"), true; }},
        {"copy fails", [](const fs::path&, const fs::path&) { return SetLastError(ERROR_DISK_FULL), false; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EnbGame game({{kInactive, kEnb}});
        auto seams = game.seams();
        seams.copy = c.copy;
        EXPECT_EQ(messageOf([&] { lc::switchEnb(game.model(true), {}, seams); }), kBackupFailed);
        EXPECT_EQ(game.gameFiles(), (Files{{kInactive, kEnb}}));
    }
}

TEST(EnbSwitch, FilesChangedBetweenTheBackupAndTheRenameAreLeftAlone)
{
    const struct {
        const char* name;
        std::function<void(const fs::path& folder)> change;
        // Just what the change itself leaves behind: the switch must neither rename nor restore
        // anything on top of it.
        Files after;
    } cases[] = {
        {"source rewritten", [](const fs::path& f) { writeFile(f / kInactive, "new ENB"); }, {{kInactive, "new ENB"}}},
        {"target appeared",
         [](const fs::path& f) { writeFile(f / kActive, "x"); },
         {{kInactive, kEnb}, {kActive, "x"}}},
        {"source gone", [](const fs::path& f) { fs::remove(f / kInactive); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EnbGame game({{kInactive, kEnb}});
        const fs::path folder = game.folder.path();
        // The second look at the game comes right after the backup.
        const auto seams = game.seams(runningFrom(0, [&](int call) {
            if (call == 2) c.change(folder);
        }));
        EXPECT_EQ(messageOf([&] { lc::switchEnb(game.model(true), {}, seams); }), kChanged);
        EXPECT_EQ(game.gameFiles(), c.after);
    }
}

TEST(EnbSwitch, AFailedRenameNamesTheWindowsErrorAndChangesNothing)
{
    EnbGame game({{kActive, kEnb}});
    auto seams = game.seams();
    // Sets the thread's last error as a failing Windows call would. The switch has to pick the
    // code up before another call overwrites it; 32 in the message is ERROR_SHARING_VIOLATION.
    seams.rename = [](const fs::path&, const fs::path&) { return SetLastError(ERROR_SHARING_VIOLATION), false; };
    EXPECT_EQ(messageOf([&] { lc::switchEnb(game.model(false), {}, seams); }),
              "Не удалось переименовать ENB: файл занят или нет прав (32)");
    EXPECT_EQ(lc::testing::windowsCodeOf([&] { lc::switchEnb(game.model(false), {}, seams); }),
              ERROR_SHARING_VIOLATION);
    EXPECT_EQ(game.gameFiles(), (Files{{kActive, kEnb}}));
}

TEST(EnbSwitch, TheGuardRollsBackOnDestructionUnlessCommitted)
{
    EnbGame game({{kInactive, kEnb}});
    {
        // Left uncommitted, so the end of this scope puts the inactive name back.
        const EnbSwitch guard = lc::switchEnb(game.model(true), {}, game.seams());
        EXPECT_EQ(guard.status(), EnbSwitch::kRenamed);
        EXPECT_TRUE(guard.armed());
        EXPECT_EQ(game.gameFiles(), (Files{{kActive, kEnb}}));
    }
    EXPECT_EQ(game.gameFiles(), (Files{{kInactive, kEnb}}));
    {
        EnbSwitch guard = lc::switchEnb(game.model(true), {}, game.seams());
        guard.commit();
    }
    EXPECT_EQ(game.gameFiles(), (Files{{kActive, kEnb}}));
    // The backups of both switches stay.
    EXPECT_EQ(game.backupFiles().size(), 2u);
}

TEST(EnbSwitch, AnExplicitRollbackDisarmsTheGuard)
{
    EnbGame game({{kActive, kEnb}});
    EnbSwitch guard = lc::switchEnb(game.model(false), {}, game.seams());
    EXPECT_TRUE(guard.rollback());
    EXPECT_FALSE(guard.armed());
    EXPECT_EQ(game.gameFiles(), (Files{{kActive, kEnb}}));
    EXPECT_TRUE(guard.rollback());  // nothing left to undo
    // A default-constructed guard holds no rename, which counts as a successful rollback.
    EXPECT_TRUE(EnbSwitch().rollback());
}

TEST(EnbSwitch, AMovedGuardCarriesTheRollback)
{
    EnbGame game({{kInactive, kEnb}});
    std::optional<EnbSwitch> owner;
    {
        EnbSwitch first = lc::switchEnb(game.model(true), {}, game.seams());
        // The move must disarm first. Otherwise its destructor would undo the rename at the end of
        // this scope, while owner still answers for it.
        owner.emplace(std::move(first));
        EXPECT_FALSE(first.armed());
    }
    EXPECT_EQ(game.gameFiles(), (Files{{kActive, kEnb}}));
    owner.reset();
    EXPECT_EQ(game.gameFiles(), (Files{{kInactive, kEnb}}));
}

TEST(EnbSwitch, RollbackRefusesWhenItCannotPutTheSameFileBack)
{
    // Rollback needs the game closed, the renamed file present with its old bytes, and the former
    // name free. Each case breaks one of these. From look 3 on the game stays running, so the
    // destructor cannot succeed where rollback() failed.
    const struct {
        const char* name;
        int gameFromCall;  // 1 and 2 are the switch's own looks
        std::function<void(const fs::path& folder)> change;
        Files after;
    } cases[] = {
        {"game running", 3, [](const fs::path&) {}, {{kActive, kEnb}}},
        {"renamed file replaced", 0, [](const fs::path& f) { writeFile(f / kActive, "other"); }, {{kActive, "other"}}},
        {"old name taken again",
         0,
         [](const fs::path& f) { writeFile(f / kInactive, "x"); },
         {{kActive, kEnb}, {kInactive, "x"}}},
        {"renamed file gone", 0, [](const fs::path& f) { fs::remove(f / kActive); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EnbGame game({{kInactive, kEnb}});
        const lc::testing::LogWatch log;
        // Copied out because the guard is gone by the time the backup is read.
        fs::path backup;
        {
            EnbSwitch guard = lc::switchEnb(game.model(true), {}, game.seams(runningFrom(c.gameFromCall)));
            ASSERT_TRUE(guard.armed());
            backup = guard.backup();
            c.change(game.folder.path());
            EXPECT_FALSE(guard.rollback());
            // A refused rollback leaves the guard armed, so the destructor still has a rename to
            // deal with. The log line must nevertheless appear exactly once.
            EXPECT_TRUE(guard.armed());
        }
        EXPECT_EQ(game.gameFiles(), c.after);
        EXPECT_EQ(readFile(backup), kEnb);
        EXPECT_EQ(log.count(kRollbackLog + lc::wideToUtf8(backup.native()) + "\n"), 1u);
    }
}

TEST(EnbSwitch, AFileChangedDuringTheRenameIsReportedAndTheBackupNamed)
{
    EnbGame game({{kInactive, kEnb}});
    auto seams = game.seams();
    // The move really happens and reports its true result; the bytes change straight afterwards.
    // Only a check made after the rename can notice this.
    seams.rename = [](const fs::path& from, const fs::path& to) {
        const bool moved = lc::moveWithoutReplacing(from, to);
        writeFile(to, "changed on the way");
        return moved;
    };
    const lc::testing::LogWatch log;
    EXPECT_EQ(messageOf([&] { lc::switchEnb(game.model(true), {}, seams); }),
              "Файл ENB изменился во время переименования");
    // The changed file stays under the new name, since renaming it back would not restore the
    // original.
    EXPECT_EQ(game.gameFiles(), (Files{{kActive, "changed on the way"}}));
    const Files backups = game.backupFiles();
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(backups.begin()->second, kEnb);
    // switchEnb threw, so there is no guard to ask for the path; it is rebuilt from the one file
    // in the backup folder.
    const fs::path backup = game.backups / backups.begin()->first;
    EXPECT_EQ(log.count(kRollbackLog + lc::wideToUtf8(backup.native()) + "\n"), 1u);
}

TEST(EnbSwitch, BackupsGoToTheCallersFolderWhenGiven)
{
    EnbGame game({{kActive, kEnb}});
    lc::testing::TempFolder chosen;
    const fs::path folder = chosen / L"deeper" / L"enb";
    // The x\.. detour must be resolved by the switch: paths compare by their text, so an
    // unresolved parent_path() would not equal folder. The missing parent folders have to be
    // created as well.
    const EnbSwitch guard = lc::switchEnb(game.model(false), folder / L"x" / L"..", game.seams());
    EXPECT_EQ(guard.backup().parent_path(), folder);
    EXPECT_TRUE(isBackupNameOf(guard.backup().filename().native(), kActive));
    EXPECT_EQ(folderBytes(folder), (Files{{guard.backup().filename().native(), kEnb}}));
    EXPECT_TRUE(game.backupFiles().empty());
}

}  // namespace
