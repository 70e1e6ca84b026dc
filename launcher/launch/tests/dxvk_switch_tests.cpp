/*
 * Checks switching a bundled DXVK build on and off in a game folder. Switching on copies the spare
 * file to "d3d9.dll" by way of a temporary file and a final move; switching off deletes
 * "d3d9.dll", but only if it is the known build. The outcome depends on the player's setting, on
 * whether the player changed it by hand, on crash recovery and on a 32-bit Vulkan loader. Tests
 * replace the outside world through seams and mostly compare the complete folder afterwards, so
 * stray files show up too. The last tests cover recognising the build and finding the loader.
 */
#include <gtest/gtest.h>

#include <cwchar>
#include <map>
#include <optional>

#include "builddata/dxvk_build.h"
#include "core/sha256.h"
#include "core/text.h"
#include "launcher/launch/dxvk_switch.h"
#include "launcher/launch/tests/tweak_test_support.h"
#include "testing/linked_game.h"
#include "testing/log_watch.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using lc::testing::folderBytes;
using lc::testing::messageOf;
using lc::testing::readFile;
using lc::testing::writeFile;

// Both the made-up build and the shipped value are checked against this size, so the two have to
// change together.
constexpr uint64_t kDxvkSize = 3607424;
constexpr const char* kOtherD3d9 =
    "В папке игры уже есть другой d3d9.dll. Для включения DXVK уберите его из папки игры.";
// Raised only when the player wants DXVK; crash recovery with the same shortage goes on without
// it.
constexpr const char* kUnavailable =
    "Для DXVK нужен 32-битный Vulkan и штатные файлы игры. Проверьте драйвер и целостность файлов.";
// Raised when the spare is damaged, because deleting the active file would then destroy the last
// good copy.
constexpr const char* kRestoreFirst = "Восстановите файлы игры перед отключением DXVK.";
constexpr const char* kCloseGame = "Закройте игру перед отключением DXVK.";
constexpr const char* kNotSwitchedOff = "Не удалось отключить DXVK.";
// Also used when crash recovery, not the player, started the change.
constexpr const char* kNotSwitchedOn = "Не удалось включить DXVK. Проверьте папку игры и повторите запуск.";

// The DXVK build of these tests: the real size, a digest the test knows.
std::string dxvkBytes(char fill = 'd')
{
    std::string bytes(kDxvkSize, fill);
    // The two letters that begin a Windows executable. Another fill character therefore gives a
    // file of the same size and start whose digest differs, which only a full comparison can
    // notice.
    bytes[0] = 'M';
    bytes[1] = 'Z';
    return bytes;
}

const std::string kKnown = dxvkBytes();
const std::string kForeign = "a d3d9.dll of the player's own";

// What "d3d9.dll" holds: nothing, the bundled build or somebody else's file.
enum class Active { Absent, Known, Foreign };

struct DxvkGame {
    lc::testing::TempFolder folder;
    fs::path active = folder / L"d3d9.dll";
    fs::path spare = folder / L"d3d9.not_use_dll";
    // Makes the digest of the made-up bytes count as the known build. Without it no test file
    // would be recognised, as the shipped digest belongs to other bytes.
    lc::BuildValue<lc::KnownGameFile>::Override known{lc::dxvkBuildFile, {kDxvkSize, lc::sha256Bytes(kKnown)}};

    // An empty spareBytes means that there is no spare file at all, not an empty one.
    explicit DxvkGame(Active state = Active::Absent, const std::string& spareBytes = kKnown)
    {
        writeFile(folder / L"gta_sa.exe", "game");
        if (!spareBytes.empty()) writeFile(spare, spareBytes);
        if (state == Active::Known) writeFile(active, kKnown);
        if (state == Active::Foreign) writeFile(active, kForeign);
    }

    // wanted: "directXWrapper"; marked: "userOverrides" says the player changed it.
    lc::LauncherModel model(bool wanted, bool marked = false, const std::string& profile = "qrdstarter-vorn-v1") const
    {
        lc::LauncherModel m;
        m.settings = {{"launchProfile", profile}, {"directXWrapper", wanted}};
        // The mark is added only when asked for, so the unmarked case also covers settings without
        // "userOverrides".
        if (marked) m.settings["userOverrides"] = {{"directXWrapper", true}};
        m.gamePath = folder.path().native();
        return m;
    }

    // The files expected in the folder when "d3d9.dll" holds the given bytes.
    std::map<std::wstring, std::string> filesWith(std::optional<std::string> activeBytes,
                                                  const std::string& spareBytes = kKnown) const
    {
        // Lists everything the folder may contain; a forgotten temporary copy makes the comparison
        // fail.
        std::map<std::wstring, std::string> files{{L"gta_sa.exe", "game"}};
        if (!spareBytes.empty()) files[L"d3d9.not_use_dll"] = spareBytes;
        if (activeBytes) files[L"d3d9.dll"] = *activeBytes;
        return files;
    }
};

// By default no game is running. Move and remove keep their real defaults unless a test replaces
// them, so most tests change real files.
lc::DxvkSeams seamsWith(
    bool loader, lc::GameRunningTest running = [](const fs::path&) { return false; })
{
    lc::DxvkSeams seams;
    seams.vulkanLoader = [loader] { return loader; };
    seams.gameRunning = std::move(running);
    return seams;
}

TEST(DxvkSwitch, EachStateOfTheFolderAndChoiceLeavesExactlyTheExpectedFiles)
{
    // The four flags are the inputs, and before and after describe "d3d9.dll". The expected result
    // is checked only in rows without an error.
    struct Case {
        const char* name;
        Active before;
        bool wanted;
        bool marked;
        bool recover;
        bool loader;
        const char* error;  // nullptr: no error
        bool active;        // the result
        Active after;
    };
    // "Off by hand" means not wanted and marked; only that combination deletes the known build. A
    // known build that is merely not wanted stays, even without a loader. A foreign file is never
    // touched and is an error only when DXVK is wanted. With no file in place, wanting DXVK or
    // recovering from a crash copies the spare, unless the loader is missing: the first then
    // fails, the second is skipped.
    const Case cases[] = {
        {"known build stays while wanted", Active::Known, true, false, false, true, nullptr, true, Active::Known},
        {"known build stays while off but not by hand", Active::Known, false, false, false, false, nullptr, true,
         Active::Known},
        {"known build deleted when switched off by hand", Active::Known, false, true, true, true, nullptr, false,
         Active::Absent},
        {"foreign file refused when wanted", Active::Foreign, true, false, false, true, kOtherD3d9, false,
         Active::Foreign},
        {"foreign file left alone when not wanted", Active::Foreign, false, false, true, true, nullptr, false,
         Active::Foreign},
        {"foreign file left alone when off by hand", Active::Foreign, false, true, false, true, nullptr, false,
         Active::Foreign},
        {"copied when wanted", Active::Absent, true, false, false, true, nullptr, true, Active::Known},
        {"wanted and marked is never off by hand", Active::Absent, true, true, false, true, nullptr, true,
         Active::Known},
        {"wanted without a Vulkan loader refused", Active::Absent, true, false, true, false, kUnavailable, false,
         Active::Absent},
        {"copied for crash recovery", Active::Absent, false, false, true, true, nullptr, true, Active::Known},
        {"crash recovery without a Vulkan loader skipped", Active::Absent, false, false, true, false, nullptr, false,
         Active::Absent},
        {"off by hand is not recovered", Active::Absent, false, true, true, true, nullptr, false, Active::Absent},
        {"off without recovery does nothing", Active::Absent, false, false, false, true, nullptr, false,
         Active::Absent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DxvkGame game(c.before);
        // Starts as the opposite of the expected answer, so a call that never assigned it cannot
        // pass.
        bool result = !c.active;
        const std::string message = messageOf(
            [&] { result = lc::applyDxvkSwitch(game.model(c.wanted, c.marked), c.recover, seamsWith(c.loader)); });
        EXPECT_EQ(message, c.error ? c.error : "no error");
        if (!c.error) {
            EXPECT_EQ(result, c.active);
        }
        std::optional<std::string> activeBytes;
        if (c.after == Active::Known) activeBytes = kKnown;
        if (c.after == Active::Foreign) activeBytes = kForeign;
        // Also: no temporary copy is left behind.
        EXPECT_EQ(folderBytes(game.folder.path()), game.filesWith(activeBytes));
    }
}

TEST(DxvkSwitch, WithoutTheBundledBuildNothingIsCopied)
{
    const std::string damaged = dxvkBytes('x');
    const std::string cut = kKnown.substr(0, kDxvkSize - 1);
    // Right size with wrong bytes, one byte too short, and no spare at all. Each is tried with
    // DXVK wanted, which is an error, and for crash recovery alone, which stays quiet and returns
    // false.
    for (const std::string& spare : {damaged, cut, std::string()}) {
        for (const bool wanted : {true, false}) {
            DxvkGame game(Active::Absent, spare);
            bool result = false;
            EXPECT_EQ(messageOf([&] { result = lc::applyDxvkSwitch(game.model(wanted), true, seamsWith(true)); }),
                      wanted ? kUnavailable : "no error");
            EXPECT_FALSE(result);
            EXPECT_EQ(folderBytes(game.folder.path()), game.filesWith(std::nullopt, spare));
        }
    }
}

TEST(DxvkSwitch, OutsideTheStarterProfileNothingIsLookedAt)
{
    lc::LauncherModel model;
    model.settings = {{"launchProfile", "qrdstarter-vorn-v2"}, {"directXWrapper", true}};
    // A missing folder normally raises an error, so a plain false shows that the profile is
    // checked before the path.
    model.gamePath = L"C:\\no\\such\\game";
    int asked = 0;
    lc::DxvkSeams seams;
    // The comma counts the question first and then returns the answer; the count must still be 0
    // at the end.
    seams.vulkanLoader = [&] { return ++asked, true; };
    seams.gameRunning = [&](const fs::path&) { return ++asked, false; };
    EXPECT_FALSE(lc::applyDxvkSwitch(model, true, seams));
    // Settings without any profile are treated like those with a different one.
    model.settings.erase("launchProfile");
    EXPECT_FALSE(lc::applyDxvkSwitch(model, true, seams));
    EXPECT_EQ(asked, 0);
}

TEST(DxvkSwitch, SwitchedOnByCrashRecoveryStaysUntilThePlayerSwitchesItOff)
{
    DxvkGame game;
    const auto seams = seamsWith(true);
    EXPECT_TRUE(lc::applyDxvkSwitch(game.model(false), true, seams));
    // The next start has no crash to recover from, and the setting still says off. The build stays
    // because nothing marks that as the player's own choice.
    EXPECT_TRUE(lc::applyDxvkSwitch(game.model(false), false, seams));
    EXPECT_EQ(readFile(game.active), kKnown);
    EXPECT_FALSE(lc::applyDxvkSwitch(game.model(false, true), false, seams));
    EXPECT_EQ(folderBytes(game.folder.path()), game.filesWith(std::nullopt));
}

TEST(DxvkSwitch, SwitchingOffWithADamagedSpareKeepsTheOnlyKnownCopy)
{
    // The spare differs from the known build, so the active file is the only good copy. Deleting
    // it would leave nothing to switch on from later.
    const std::string damaged = dxvkBytes('x');
    DxvkGame game(Active::Known, damaged);
    EXPECT_EQ(messageOf([&] { lc::applyDxvkSwitch(game.model(false, true), false, seamsWith(true)); }), kRestoreFirst);
    EXPECT_EQ(folderBytes(game.folder.path()), game.filesWith(kKnown, damaged));
}

// The game is checked only where a file is about to change, and the message depends on the
// direction: one asks to close the game before switching off, the other reports a failed
// switch-on.
TEST(DxvkSwitch, ARunningGameStopsTheChangeAndLeavesTheFolderAsItWas)
{
    const auto running = [](const fs::path&) { return true; };
    {
        DxvkGame game(Active::Known);
        EXPECT_EQ(messageOf([&] { lc::applyDxvkSwitch(game.model(false, true), false, seamsWith(true, running)); }),
                  kCloseGame);
        EXPECT_EQ(folderBytes(game.folder.path()), game.filesWith(kKnown));
    }
    // Recovery is set in both rounds, so wanting DXVK and recovering from a crash take the same
    // refusal.
    for (const bool wanted : {true, false}) {
        DxvkGame game;
        EXPECT_EQ(messageOf([&] { lc::applyDxvkSwitch(game.model(wanted), true, seamsWith(true, running)); }),
                  kNotSwitchedOn);
        EXPECT_EQ(folderBytes(game.folder.path()), game.filesWith(std::nullopt));
    }
    // DXVK that is already on and stays on changes nothing, so it does not wait.
    DxvkGame game(Active::Known);
    EXPECT_TRUE(lc::applyDxvkSwitch(game.model(true), false, seamsWith(true, running)));
}

TEST(DxvkSwitch, TheRunningGameTestIsAskedForTheGameFolder)
{
    DxvkGame game;
    std::vector<fs::path> asked;
    const auto seams = seamsWith(true, [&](const fs::path& folder) { return asked.push_back(folder), false; });
    lc::LauncherModel model = game.model(true);
    // Adds a detour that leads back to the same folder. The running-game test must receive the
    // plain path, otherwise a comparison with the path of a running process could miss it.
    model.gamePath += L"\\sub\\..";
    EXPECT_TRUE(lc::applyDxvkSwitch(model, false, seams));
    // Guards the element access below, and shows that one switch-on asks exactly once.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], game.folder.path());
}

TEST(DxvkSwitch, TheRealRunningGameTestLetsAFolderWithoutAGameChange)
{
    DxvkGame game;
    // The running-game seam is left at its default here, so the real test runs against a folder
    // that no game was started from.
    lc::DxvkSeams seams;
    seams.vulkanLoader = [] { return true; };
    EXPECT_TRUE(lc::applyDxvkSwitch(game.model(true), false, seams));
    EXPECT_FALSE(lc::applyDxvkSwitch(game.model(false, true), false, seams));
    EXPECT_EQ(folderBytes(game.folder.path()), game.filesWith(std::nullopt));
}

TEST(DxvkSwitch, AFailedFinalMoveDeletesTheCopyAndLeavesTheFolderAsItWas)
{
    DxvkGame game;
    auto seams = seamsWith(true);
    int moves = 0;
    // Inspects the copy at the last moment before it takes its final name: it must already be
    // complete and lie in the game folder itself, so that the move is a rename and no half-written
    // "d3d9.dll" can appear.
    seams.move = [&](const fs::path& from, const fs::path& to) {
        ++moves;
        EXPECT_EQ(to, game.active);
        EXPECT_EQ(from.parent_path(), game.folder.path());
        EXPECT_EQ(readFile(from), kKnown);
        SetLastError(ERROR_SHARING_VIOLATION);
        return false;
    };
    EXPECT_EQ(messageOf([&] { lc::applyDxvkSwitch(game.model(true), false, seams); }), kNotSwitchedOn);
    // A sharing violation is not retried.
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(folderBytes(game.folder.path()), game.filesWith(std::nullopt));
}

TEST(DxvkSwitch, EnabledFromAReadOnlySpareItCanBeSwitchedOffAgain)
{
    DxvkGame game;
    // Copying a file on Windows carries the read-only attribute along, and a read-only file cannot
    // be deleted. The copy must lose the attribute, or both switching off and the cleanup after a
    // failed move would be stuck.
    lc::testing::makeReadOnly(game.spare);
    EXPECT_TRUE(lc::applyDxvkSwitch(game.model(true), false, seamsWith(true)));
    EXPECT_FALSE(lc::testing::isReadOnly(game.active));
    EXPECT_FALSE(lc::applyDxvkSwitch(game.model(false, true), false, seamsWith(true)));
    EXPECT_EQ(folderBytes(game.folder.path()), game.filesWith(std::nullopt));

    // A failed switch-on leaves no copy of the read-only spare behind.
    auto seams = seamsWith(true);
    seams.move = [](const fs::path&, const fs::path&) { return SetLastError(ERROR_ACCESS_DENIED), false; };
    EXPECT_EQ(messageOf([&] { lc::applyDxvkSwitch(game.model(true), false, seams); }), kNotSwitchedOn);
    EXPECT_EQ(folderBytes(game.folder.path()), game.filesWith(std::nullopt));
}

TEST(DxvkSwitch, TheTemporaryCopyHasAGuidNameInTheGameFolder)
{
    DxvkGame game;
    auto seams = seamsWith(true);
    fs::path seen;
    seams.move = [&](const fs::path& from, const fs::path& to) {
        // Notes the temporary path and then performs the real move, so the switch-on still
        // succeeds.
        return seen = from, lc::moveWithoutReplacing(from, to);
    };
    EXPECT_TRUE(lc::applyDxvkSwitch(game.model(true), false, seams));
    const std::wstring name = seen.filename().native();
    // The prefix has 15 characters, the GUID with its braces 38 and the extension 4, together 57.
    // Stopping here on a mismatch also keeps the substr below within range.
    ASSERT_EQ(name.size(), 15u + 38u + 4u) << seen;
    EXPECT_TRUE(name.starts_with(L".launcher-dxvk-{") && name.ends_with(L"}.tmp")) << seen;
    // Position 16 is the first character after the opening brace, and 36 characters reach up to
    // the closing one. Only dashes and uppercase hexadecimal digits may occur there.
    for (const wchar_t c : name.substr(16, 36)) EXPECT_TRUE(c == L'-' || (std::iswxdigit(c) && !std::iswlower(c)));
}

TEST(DxvkSwitch, AD3d9CreatedBeforeTheMoveIsNeverReplaced)
{
    DxvkGame game;
    // The player drops a wrapper in at the moment of the last check.
    const auto seams = seamsWith(true, [&](const fs::path&) { return writeFile(game.active, kForeign), false; });
    EXPECT_EQ(messageOf([&] { lc::applyDxvkSwitch(game.model(true), false, seams); }), kNotSwitchedOn);
    EXPECT_EQ(folderBytes(game.folder.path()), game.filesWith(kForeign));
}

TEST(DxvkSwitch, SwitchingOffDeletesOnlyTheKnownBuild)
{
    {
        // Replaced by the player's own file at the last check: kept.
        DxvkGame game(Active::Known);
        // The file was the known build when first examined. It has to be examined again after the
        // running-game test, or the player's replacement would be deleted.
        const auto seams = seamsWith(true, [&](const fs::path&) { return writeFile(game.active, kForeign), false; });
        EXPECT_EQ(messageOf([&] { lc::applyDxvkSwitch(game.model(false, true), false, seams); }), kNotSwitchedOff);
        EXPECT_EQ(folderBytes(game.folder.path()), game.filesWith(kForeign));
    }
    DxvkGame game(Active::Known);
    auto seams = seamsWith(true);
    // A refused deletion has to become an error, not a false that would look like a successful
    // switch-off.
    seams.remove = [](const fs::path&) { return SetLastError(ERROR_ACCESS_DENIED), false; };
    EXPECT_EQ(messageOf([&] { lc::applyDxvkSwitch(game.model(false, true), false, seams); }), kNotSwitchedOff);
    EXPECT_EQ(folderBytes(game.folder.path()), game.filesWith(kKnown));
}

TEST(DxvkSwitch, LinksAndFoldersAreRefused)
{
    {
        DxvkGame game;
        // A folder under the name of the file counts as neither absent nor foreign; it has its own
        // error.
        fs::create_directory(game.active);
        EXPECT_EQ(messageOf([&] { lc::applyDxvkSwitch(game.model(true), false, seamsWith(true)); }),
                  "Вместо графического файла обнаружена ссылка или папка");
    }
    {
        DxvkGame game;
        lc::LauncherModel model = game.model(true);
        // The message for a missing folder names the path, so the expected text is built from it.
        model.gamePath += L"\\missing";
        EXPECT_EQ(messageOf([&] { lc::applyDxvkSwitch(model, false, seamsWith(true)); }),
                  "Путь графических файлов недоступен: " + lc::wideToUtf8((game.folder / L"missing").native()));
    }
    const fs::path linked = lc::testing::linkedGameFolder();
    lc::LauncherModel model;
    model.settings = {{"launchProfile", "qrdstarter-vorn-v1"}, {"directXWrapper", true}};
    model.gamePath = (linked / L"link").native();
    EXPECT_EQ(messageOf([&] { lc::applyDxvkSwitch(model, false, seamsWith(true)); }),
              "Ссылки и junction в пути графических файлов не поддерживаются");
}

TEST(DxvkSwitch, LogsWhyDxvkWasSwitchedOnOrNot)
{
    const lc::testing::LogWatch log;
    {
        DxvkGame game;
        // Wanted and recovering at once: the player's setting decides the wording, so the log does
        // not blame a crash.
        EXPECT_TRUE(lc::applyDxvkSwitch(game.model(true), true, seamsWith(true)));
    }
    {
        DxvkGame game;
        EXPECT_TRUE(lc::applyDxvkSwitch(game.model(false), true, seamsWith(true)));
    }
    {
        DxvkGame game;
        EXPECT_FALSE(lc::applyDxvkSwitch(game.model(false), true, seamsWith(false)));
    }
    // The line break in each text matters: without it the first search would also match the longer
    // line about the startup crash.
    EXPECT_GE(log.count("Enabled bundled DXVK\n"), 1u);
    EXPECT_GE(log.count("Enabled bundled DXVK after a D3D9On12 startup crash\n"), 1u);
    EXPECT_GE(log.count("D3D9On12 crash recovery skipped: Vulkan loader or bundled DXVK unavailable\n"), 1u);
}

TEST(DxvkBuild, RecognisedByExactSizeAndDigest)
{
    lc::testing::TempFolder folder;
    const lc::BuildValue<lc::KnownGameFile>::Override known{lc::dxvkBuildFile, {kDxvkSize, lc::sha256Bytes(kKnown)}};
    std::string oneByteOff = kKnown;
    // The fill is 'd', so exactly one byte in the middle differs, while size and beginning stay
    // the same. Only the digest over the whole file can tell.
    oneByteOff[kDxvkSize / 2] = 'e';
    const struct {
        const char* name;
        std::optional<std::string> bytes;
        bool known;
    } cases[] = {
        {"the build", kKnown, true},
        {"one byte changed", oneByteOff, false},
        {"one byte longer", kKnown + "d", false},
        {"empty", std::string(), false},
        {"missing", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name doubles as the file name; the check after the loop relies on the file
        // called "the build".
        const fs::path file = folder / lc::utf8ToWide(c.name);
        if (c.bytes) writeFile(file, *c.bytes);
        EXPECT_EQ(lc::isKnownDxvkBuild(file), c.known);
    }
    // A size that differs is judged without reading: the digest is never that of
    // the bytes when the size says otherwise.
    const lc::BuildValue<lc::KnownGameFile>::Override smaller{lc::dxvkBuildFile,
                                                              {kDxvkSize - 1, lc::sha256Bytes(kKnown)}};
    EXPECT_FALSE(lc::isKnownDxvkBuild(folder / L"the build"));
    fs::create_directory(folder / L"folder");
    EXPECT_EQ(messageOf([&] { lc::isKnownDxvkBuild(folder / L"folder"); }),
              "Вместо графического файла обнаружена ссылка или папка");
}

TEST(DxvkBuild, ShippedValueIsAPlaceholderOfThePublishedSize)
{
    // Read with no override in force, so this is the value that the program itself uses.
    const lc::KnownGameFile& shipped = lc::dxvkBuildFile.get();
    EXPECT_EQ(shipped.size, kDxvkSize);
    ASSERT_EQ(shipped.sha256.size(), 64u);
    // Digests are compared as text, so the shipped one must be 64 lowercase hexadecimal digits;
    // uppercase would never match.
    EXPECT_EQ(shipped.sha256.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(shipped.sha256, lc::sha256Bytes(std::string(kDxvkSize, '\0')));
}

TEST(VulkanLoader, FoundOnlyAsARegularFileInAFolderNameThatFits)
{
    lc::testing::TempFolder withLoader;
    writeFile(withLoader / L"vulkan-1.dll", "loader");
    lc::testing::TempFolder withFolder;
    fs::create_directory(withFolder / L"vulkan-1.dll");
    lc::testing::TempFolder empty;

    const auto answering = [](const fs::path& folder, std::optional<UINT> length = std::nullopt) {
        return [folder, length](wchar_t* buffer, UINT size) -> UINT {
            const std::wstring& text = folder.native();
            // Like the real call, it writes only when the text and its terminator fit; wcsncpy
            // fills the rest of the buffer with zeros.
            if (text.size() < size) std::wcsncpy(buffer, text.c_str(), size);
            return length ? *length : static_cast<UINT>(text.size());
        };
    };
    // The last two rows point to the folder that does contain a loader, so only the reported
    // length can lead to false: a length that reaches the buffer size means the name was not
    // delivered. On 32-bit Windows the query returns 0 and the answer is simply no.
    const struct {
        const char* name;
        lc::Wow64FolderQuery query;
        bool found;
    } cases[] = {
        {"loader present", answering(withLoader.path()), true},
        {"loader is a folder", answering(withFolder.path()), false},
        {"no loader", answering(empty.path()), false},
        {"32-bit Windows", [](wchar_t*, UINT) { return SetLastError(ERROR_CALL_NOT_IMPLEMENTED), UINT{0}; }, false},
        {"name of 260 characters", answering(withLoader.path(), 260), false},
        {"name too long for the buffer", answering(withLoader.path(), 300), false},
    };
    for (const auto& c : cases) EXPECT_EQ(lc::hasVulkanLoader32(c.query), c.found) << c.name;
}

TEST(VulkanLoader, TheRealQueryAnswersWithoutFailing)
{
    // Whether this prefix has a 32-bit loader depends on the machine; the
    // call must simply answer.
    const bool found = lc::hasVulkanLoader32();
    wchar_t buffer[260] = {};
    // Only this direction can be checked: without a folder there can be no loader, while an
    // existing folder says nothing about one.
    if (lc::querySystemWow64Folder(buffer, 260) == 0) {
        EXPECT_FALSE(found);
    }
}

}  // namespace
