/*
 * Checks the repair of the limit adjuster's ini file and the choice of paths that old modules can
 * read. LimitGame builds a game folder and a stock copy beside it, and sets the build's digests to
 * those of the test texts. restoreLimitAdjusterConfig puts the verified stock copy in place or
 * rewrites a wrong author entry, after saving the previous text under a name made from its digest.
 * applyLimitAdjusterConfig does this for the known module and launch profile and returns a model
 * with readable paths. The seams count looks for a running game and file moves, so a test can
 * interfere at a chosen step.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "builddata/limit_adjuster.h"
#include "core/sha256.h"
#include "core/text.h"
#include "launcher/launch/file_identity.h"
#include "launcher/launch/limit_adjuster.h"
#include "launcher/launch/tests/tweak_test_support.h"
#include "testing/helper_process.h"
#include "testing/linked_game.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using lc::testing::folderBytes;
using lc::testing::messageOf;
using lc::testing::readFile;
using lc::testing::writeFile;

constexpr const char* kFilesChanged = "Файлы игры изменились. Повторите запуск.";
constexpr const char* kNoStock = "Нет штатного конфига fastman92. Запустите проверку целостности файлов.";
constexpr const char* kPathUnusable =
    "Старые модули игры не читают выбранный путь. Установите игру в папку с коротким латинским именем, например "
    "C:\\Games\\Trevalon Online.";

// A configuration text of exactly the stock size.
std::string configOfStockSize(char fill)
{
    std::string text = "[MAIN]\r\nauthor = fastman92\r\nlimit = 5000\r\n; ";
    // The lines so far take 44 bytes and the closing line end takes 2, so 13887 fill characters
    // bring the text to 13933.
    text += std::string(13933 - text.size() - 2, fill);
    text += "\r\n";
    return text;
}

// Both texts have the same size and differ just in the fill of the comment line, so it takes the
// digest to tell the stock copy from the variant.
const std::string kStock = configOfStockSize('s');
const std::string kVariant = configOfStockSize('v');

// The default fill gives the known module; another fill keeps the size and changes the digest.
std::string moduleBytes(char fill = 'm')
{
    return std::string(5930864, fill);
}

std::wstring backupName(const std::string& text)
{
    // The name comes from the content, so the same text saved twice lands in one file and
    // different texts get files of their own.
    return L"fastman92-" + lc::utf8ToWide(lc::sha256Bytes(text)) + L".ini";
}

// Reads through the Windows profile function, which finds sections and keys in any letter case and
// trims blanks around the value. A missing entry gives an empty text.
std::wstring authorOf(const fs::path& ini, const wchar_t* key = L"author")
{
    wchar_t value[100] = {};
    const DWORD length = GetPrivateProfileStringW(L"MAIN", key, L"", value, 100, ini.c_str());
    return std::wstring(value, length);
}

// A game folder with a configuration, a stock copy in a runtime folder of its
// own, and the build's digests set to those of the test files.
struct LimitGame {
    // Members are set up in the order they are declared, so both folders have to stay above the
    // paths built from them.
    lc::testing::TempFolder folder;
    lc::testing::TempFolder runtimeRoot;
    fs::path ini = folder / L"fastman92limitAdjuster_BNV.ini";
    fs::path module = folder / L"fastman92limitAdjuster.asi";
    fs::path stock = runtimeRoot / L"runtime" / L"assets" / L"fastman92limitAdjuster_BNV.ini";
    fs::path backups = folder / L".launcher-backups" / L"startup";
    lc::BuildValue<lc::KnownGameFile>::Override moduleDigest{lc::limitAdjusterModuleFile,
                                                             {5930864, lc::sha256Bytes(moduleBytes())}};
    lc::BuildValue<lc::KnownGameFile>::Override stockDigest{lc::limitAdjusterStockConfigFile,
                                                            {13933, lc::sha256Bytes(kStock)}};
    lc::BuildValue<lc::KnownGameFile>::Override variantDigest{lc::limitAdjusterVariantConfigFile,
                                                              {13933, lc::sha256Bytes(kVariant)}};

    explicit LimitGame(const std::string* config)  // null: no configuration file
    {
        // An empty text writes an empty file, which is a different case from null. The stock copy
        // is written either way.
        if (config) writeFile(ini, *config);
        writeFile(stock, kStock);
    }

    void restore(const lc::TweakSeams& seams = lc::testing::noGame()) const
    {
        lc::restoreLimitAdjusterConfig(folder.path(), stock, seams);
    }

    lc::LauncherModel model(const std::string& profile = "qrdstarter-vorn-v1") const
    {
        lc::LauncherModel m;
        m.settings = {{"launchProfile", profile}};
        m.gamePath = folder.path().native();
        m.executable = (folder / L"gta_sa.exe").native();
        return m;
    }

    std::vector<std::wstring> temporaryFiles() const
    {
        std::vector<std::wstring> names;
        for (const auto& entry : fs::directory_iterator(folder.path()))
            if (entry.path().filename().native().starts_with(L".tvl-")) names.push_back(entry.path().filename());
        return names;
    }
};

TEST(LimitAdjusterConfig, StockIsNeededForBlankStubAndVariantTextsOnly)
{
    // "[MAIN]\r\nauthor=fastman92" as UTF-16 little-endian with its mark.
    std::string utf16Stub = "\xFF\xFE";
    // UTF-16 little-endian puts the low byte first; these characters are ASCII, so the high byte
    // is zero.
    for (const char c : std::string_view("[MAIN]\r\nauthor=fastman92")) {
        utf16Stub += c;
        utf16Stub += '\0';
    }
    struct Case {
        const char* name;
        std::string text;
        // True when the whole text is to be replaced by the stock copy. A text marked false may
        // still get its author entry rewritten.
        bool stock;
    };
    // A stub is recognised in any letter case and spacing, but one byte more, as in fastman92x,
    // makes it a text to keep. The case with the bytes EF BB holds two of the three bytes of a
    // UTF-8 mark, so they count as content. substr(1) leaves 13932 bytes, which no longer match
    // the known variant.
    const Case cases[] = {
        {"empty", "", true},
        {"blanks only", " \t\r\n\r\n", true},
        {"section only", "[MAIN]\r\n", true},
        {"stub in any case and spacing", "  [Main]\n\n AUTHOR =\tFastMan92 \r\n", true},
        {"stub behind a UTF-8 mark", "\xEF\xBB\xBF[MAIN]\r\nauthor=fastman92\r\n", true},
        {"stub in UTF-16", utf16Stub, true},
        {"known variant", kVariant, true},
        {"stock copy", kStock, false},
        {"another author", "[MAIN]\r\nauthor=someone\r\n", false},
        {"stub with one more byte", "[MAIN]\r\nauthor=fastman92x\r\n", false},
        {"other section", "[IDE]\r\n", false},
        {"32 non-blank bytes", std::string(32, 'x'), false},
        {"33 non-blank bytes", std::string(33, 'x'), false},
        {"UTF-8 mark alone is not blank text", "\xEF\xBB", false},
        {"variant text one byte short", kVariant.substr(1), false},
    };
    // This test builds no LimitGame, so it has to set the digest itself for kVariant to be taken
    // as the known variant.
    lc::BuildValue<lc::KnownGameFile>::Override variant{lc::limitAdjusterVariantConfigFile,
                                                        {13933, lc::sha256Bytes(kVariant)}};
    for (const auto& c : cases) EXPECT_EQ(lc::needsStockLimitAdjusterConfig(c.text), c.stock) << c.name;
}

TEST(LimitAdjusterConfig, DamagedConfigurationIsReplacedByTheStockCopyWithAVerifiedBackup)
{
    struct Case {
        const char* name;
        std::string text;
    };
    // These texts are replaced as a whole and not edited entry by entry, so the result equals the
    // stock copy byte for byte.
    const Case cases[] = {
        {"empty", ""},
        {"stub", "[MAIN]\r\nauthor = fastman92\r\n"},
        {"known variant", kVariant},
    };
    for (const auto& c : cases) {
        LimitGame game(&c.text);
        game.restore();
        EXPECT_EQ(readFile(game.ini), kStock) << c.name;
        EXPECT_EQ(readFile(game.backups / backupName(c.text)), c.text) << c.name;
        EXPECT_TRUE(game.temporaryFiles().empty()) << c.name;
        EXPECT_TRUE(lc::limitAdjusterCanReadConfig(game.ini, true)) << c.name;
    }
}

TEST(LimitAdjusterConfig, MissingConfigurationGetsTheStockCopyWithoutABackup)
{
    LimitGame game(nullptr);
    game.restore();
    EXPECT_EQ(readFile(game.ini), kStock);
    // There was no earlier text to save, so even the backup folder is not made.
    EXPECT_FALSE(fs::exists(game.folder / L".launcher-backups"));
}

TEST(LimitAdjusterConfig, WrongAuthorIsRewrittenKeepingEveryOtherEntryAndASecondRunChangesNothing)
{
    // Has an author entry in two sections: the repair has to change the one in [MAIN] and leave
    // the one in [IDE].
    const std::string text = "[MAIN]\r\nauthor=someone\r\nlimit=7\r\n[IDE]\r\nauthor=other\r\n";
    LimitGame game(&text);
    game.restore();
    EXPECT_EQ(authorOf(game.ini), L"fastman92");
    EXPECT_EQ(authorOf(game.ini, L"limit"), L"7");
    wchar_t other[100] = {};
    GetPrivateProfileStringW(L"IDE", L"author", L"", other, 100, game.ini.c_str());
    EXPECT_STREQ(other, L"other");
    EXPECT_EQ(readFile(game.backups / backupName(text)), text);

    const auto after = folderBytes(game.folder.path(), true);
    // The author now reads right, so the second run has nothing to do and makes no further backup.
    game.restore();
    EXPECT_EQ(folderBytes(game.folder.path(), true), after);
}

TEST(LimitAdjusterConfig, ConfigurationThatAlreadyReadsRightIsUntouchedWithoutAStockCopy)
{
    const std::string text = "[MAIN]\r\nauthor = fastman92\r\nlimit = 5000\r\n";
    LimitGame game(&text);
    fs::remove(game.stock);
    const auto before = folderBytes(game.folder.path(), true);
    // The stock path is empty and the game counts as running at the first look. Neither matters
    // here, since a file that already reads right is left alone before the stock copy or the game
    // is asked for.
    lc::restoreLimitAdjusterConfig(game.folder.path(), {}, lc::testing::gameStartsAt(1));
    EXPECT_EQ(folderBytes(game.folder.path(), true), before);
    EXPECT_FALSE(fs::exists(game.folder / L".launcher-backups"));
}

TEST(LimitAdjusterConfig, RefusalsBeforeAnyChangeLeaveTheFolderAsItWas)
{
    const std::string stub = "[MAIN]\r\n";
    struct Case {
        const char* name;
        std::string config;
        std::function<void(LimitGame&)> arrange;
        lc::TweakSeams seams;
        std::string message;
    };
    // 1048577 is 1024 * 1024 + 1. The two bad stock copies fail on different checks: kVariant has
    // the right size and another digest, while kStock with an x is one byte too long.
    const Case cases[] = {
        {"game runs at the first look", stub, [](LimitGame&) {}, lc::testing::gameStartsAt(1),
         "Закройте игру перед восстановлением конфига fastman92."},
        {"configuration above 1 MiB", std::string(1048577, ';'), [](LimitGame&) {}, lc::testing::noGame(),
         "Некорректный размер конфига fastman92. Запустите проверку целостности файлов."},
        {"stock copy of another digest", stub, [](LimitGame& g) { writeFile(g.stock, kVariant); },
         lc::testing::noGame(), kNoStock},
        {"stock copy of another size", stub, [](LimitGame& g) { writeFile(g.stock, kStock + "x"); },
         lc::testing::noGame(), kNoStock},
    };
    for (const auto& c : cases) {
        LimitGame game(&c.config);
        c.arrange(game);
        const auto before = folderBytes(game.folder.path(), true);
        EXPECT_EQ(messageOf([&] { game.restore(c.seams); }), c.message) << c.name;
        EXPECT_EQ(folderBytes(game.folder.path(), true), before) << c.name;
        EXPECT_FALSE(fs::exists(game.folder / L".launcher-backups")) << c.name;
    }
}

TEST(LimitAdjusterConfig, GameRunningFromTheFolderRefusesTheRepairThroughTheRealProcessTest)
{
    const std::string stub = "[MAIN]\r\n";
    LimitGame game(&stub);
    {
        // The test helper copied under the game's name poses as the game.
        const fs::path program = game.folder / L"gta_sa.exe";
        ASSERT_TRUE(CopyFileW(lc::testing::helperProgram().c_str(), program.c_str(), FALSE));
        // Declared in the inner block so that the process is gone before the second call.
        lc::testing::HelperProcess running(program, {L"sleep", L"60000"});
        // No seams are passed, so the real search for the process decides.
        EXPECT_EQ(messageOf([&] { lc::restoreLimitAdjusterConfig(game.folder.path(), game.stock); }),
                  "Закройте игру перед восстановлением конфига fastman92.");
        EXPECT_EQ(readFile(game.ini), stub);
        EXPECT_FALSE(fs::exists(game.folder / L".launcher-backups"));
    }
    // Once it has ended the same call repairs the file.
    lc::restoreLimitAdjusterConfig(game.folder.path(), game.stock);
    EXPECT_EQ(readFile(game.ini), kStock);
}

TEST(LimitAdjusterConfig, BackupThatDoesNotHoldThePreviousTextRefusesTheRepair)
{
    const std::string stub = "[MAIN]\r\n";
    LimitGame game(&stub);
    // The name carries the digest of the stub but the content is another. The repair checks the
    // file it finds there and gives up before changing the configuration.
    writeFile(game.backups / backupName(stub), "something else");
    EXPECT_EQ(messageOf([&] { game.restore(); }), "Не удалось сохранить исходный конфиг fastman92.");
    EXPECT_EQ(readFile(game.ini), stub);
    EXPECT_EQ(readFile(game.backups / backupName(stub)), "something else");  // never overwritten
    EXPECT_TRUE(game.temporaryFiles().empty());
}

TEST(LimitAdjusterConfig, FailureMidwayLeavesTheExactPreviousBytesAndNoTemporaryFile)
{
    const std::string stub = "[MAIN]\r\n";
    const std::string wrongAuthor = "[MAIN]\r\nauthor=someone\r\n";
    struct Case {
        const char* name;
        std::string config;
        // Takes the game because some seams change its files while the repair runs, and the game
        // is built later, in the loop.
        std::function<lc::TweakSeams(LimitGame&)> seams;
        std::string message;
        std::string expected;  // the configuration afterwards
    };
    // The repair looks for the game once before it saves the backup and once more before the move;
    // gameStartsAt(2) hits that second look.
    const Case cases[] = {
        {"game starts before the move (stock)", stub, [](LimitGame&) { return lc::testing::gameStartsAt(2); },
         kFilesChanged, stub},
        {"game starts before the move (author)", wrongAuthor, [](LimitGame&) { return lc::testing::gameStartsAt(2); },
         kFilesChanged, wrongAuthor},
        {"replacing move fails (stock)", stub, [](LimitGame&) { return lc::testing::moveFailsAt(1); },
         "Не удалось сохранить конфиг fastman92.", stub},
        {"replacing move fails (author)", wrongAuthor, [](LimitGame&) { return lc::testing::moveFailsAt(1); },
         "Не удалось сохранить конфиг fastman92.", wrongAuthor},
        {"player edits the configuration meanwhile", stub,
         [](LimitGame& g) {
             return lc::testing::gameStartsAt(0, [&g](int call) {
                 // The edit falls on the second look, after the previous text was read. The file
                 // is compared once more before the move, so the edit is found and kept.
                 if (call == 2) writeFile(g.ini, "[MAIN]\r\nedited=1\r\n");
             });
         },
         kFilesChanged, "[MAIN]\r\nedited=1\r\n"},
        {"stock copy changes after its check", stub,
         [](LimitGame& g) {
             return lc::testing::gameStartsAt(0, [&g](int call) {
                 // The stock copy has passed its check before the first look. Swapping it there
                 // shows that the content is checked again when it is used, with another message
                 // than for a copy that was wrong from the start.
                 if (call == 1) writeFile(g.stock, kVariant);
             });
         },
         "Изменился штатный конфиг fastman92. Повторите проверку файлов.", stub},
    };
    for (const auto& c : cases) {
        LimitGame game(&c.config);
        EXPECT_EQ(messageOf([&] { game.restore(c.seams(game)); }), c.message) << c.name;
        EXPECT_EQ(readFile(game.ini), c.expected) << c.name;
        EXPECT_TRUE(game.temporaryFiles().empty()) << c.name;
        // The backup of the previous text is kept and reused by the next run.
        EXPECT_EQ(readFile(game.backups / backupName(c.config)), c.config) << c.name;
    }

    const std::string text = stub;
    LimitGame game(&text);
    EXPECT_EQ(messageOf([&] { game.restore(lc::testing::gameStartsAt(2)); }), kFilesChanged);
    game.restore();
    EXPECT_EQ(readFile(game.ini), kStock);
    // Both runs saved the same text, so they share one backup file.
    EXPECT_EQ(folderBytes(game.backups).size(), 1u);
}

TEST(LimitAdjusterConfig, ReadOnlyFilesLeaveNoReadOnlyCopyOrTemporaryFileBehind)
{
    const std::string stub = "[MAIN]\r\n";
    const std::string wrongAuthor = "[MAIN]\r\nauthor=someone\r\n";
    constexpr const char* kSaveFailed = "Не удалось сохранить конфиг fastman92.";
    struct Case {
        const char* name;
        const std::string* config;  // null: no configuration file
        bool readOnlyConfig;
        bool readOnlyStock;
        lc::TweakSeams seams;
        const char* message;
        std::string expected;  // the configuration afterwards
    };
    // Windows refuses the final move onto a read-only configuration.
    const Case cases[] = {
        {"read-only configuration with a wrong author", &wrongAuthor, true, false, lc::testing::windowsMoves(),
         kSaveFailed, wrongAuthor},
        {"read-only stub", &stub, true, false, lc::testing::windowsMoves(), kSaveFailed, stub},
        {"read-only stock copy, no configuration", nullptr, false, true, lc::testing::windowsMoves(), "no error",
         kStock},
        {"read-only stock copy, the move fails", &stub, false, true, lc::testing::moveFailsAt(1), kSaveFailed, stub},
    };
    for (const Case& c : cases) {
        LimitGame game(c.config);
        if (c.readOnlyConfig) lc::testing::makeReadOnly(game.ini);
        // The stock copy lies outside the game folder, so its own attribute does not show in the
        // list checked below; a copy that took the attribute over would.
        if (c.readOnlyStock) lc::testing::makeReadOnly(game.stock);
        EXPECT_EQ(messageOf([&] { game.restore(c.seams); }), c.message) << c.name;
        EXPECT_EQ(readFile(game.ini), c.expected) << c.name;
        EXPECT_TRUE(game.temporaryFiles().empty()) << c.name;
        // Just the configuration that a case made read-only may still be so. The backup of it, and
        // a new file copied from a read-only stock, have to be writable.
        const std::vector<std::wstring> readOnly =
            c.readOnlyConfig ? std::vector<std::wstring>{game.ini.filename()} : std::vector<std::wstring>{};
        EXPECT_EQ(lc::testing::readOnlyFiles(game.folder.path()), readOnly) << c.name;
    }
}

TEST(LimitAdjusterConfig, ConfigurationAppearingBeforeTheMoveIsKept)
{
    LimitGame game(nullptr);
    const auto seams = lc::testing::gameStartsAt(0, [&](int call) {
        // The file was missing at the start and appears at the second look. A plain replacing move
        // would lose it, so its absence has to be confirmed again before the move.
        if (call == 2) writeFile(game.ini, "[MAIN]\r\nauthor=player\r\n");
    });
    EXPECT_EQ(messageOf([&] { game.restore(seams); }), kFilesChanged);
    EXPECT_EQ(readFile(game.ini), "[MAIN]\r\nauthor=player\r\n");
    EXPECT_TRUE(game.temporaryFiles().empty());
}

TEST(LimitAdjusterConfig, StockCopyIsTheFirstVerifiedCandidate)
{
    LimitGame game(nullptr);
    lc::testing::TempFolder other;
    const fs::path otherStock = other / L"runtime" / L"assets" / L"fastman92limitAdjuster_BNV.ini";
    const fs::path missing = other / L"missing";
    // Roots are tried in the order given; a missing folder just passes the turn to the next one.
    EXPECT_EQ(lc::findStockLimitAdjusterConfig(missing, game.runtimeRoot.path()), game.stock);
    writeFile(otherStock, kVariant);
    EXPECT_EQ(lc::findStockLimitAdjusterConfig(other.path(), game.runtimeRoot.path()), game.stock);
    writeFile(otherStock, kStock);
    EXPECT_EQ(lc::findStockLimitAdjusterConfig(other.path(), game.runtimeRoot.path()), otherStock);
    fs::remove(otherStock);
    fs::create_directory(otherStock);  // a folder of that name is skipped too
    EXPECT_EQ(messageOf([&] { lc::findStockLimitAdjusterConfig(other.path(), missing); }), kNoStock);

    const fs::path linked = lc::testing::linkedGameFolder();
    // The second root is missing, so the message shows that the root behind a link yielded no
    // copy.
    EXPECT_EQ(messageOf([&] { lc::findStockLimitAdjusterConfig(linked / L"link", missing); }), kNoStock);
}

TEST(LimitAdjusterConfig, LinkedGameFolderIsRefused)
{
    const fs::path linked = lc::testing::linkedGameFolder();
    // Needed for its stock copy and the digests; its own game folder plays no part.
    LimitGame game(nullptr);
    EXPECT_EQ(messageOf([&] { lc::restoreLimitAdjusterConfig(linked / L"link", game.stock, lc::testing::noGame()); }),
              "Ссылки и junction в пути графических файлов не поддерживаются");
}

TEST(LimitAdjusterConfig, AuthorIsReadThroughTheAnsiAndTheWideFunctions)
{
    lc::testing::TempFolder folder;
    struct Case {
        const char* name;
        std::string text;
        bool reads;
    };
    // The section is found in any letter case, while the value is compared exactly: Fastman92 does
    // not read right, although the check for a stub would accept it.
    const Case cases[] = {
        {"plain", "[MAIN]\r\nauthor=fastman92\r\n", true},
        {"blanks around", "[main]\r\n  author =  fastman92  \r\n", true},
        {"other letter case of the value", "[MAIN]\r\nauthor=Fastman92\r\n", false},
        {"other section", "[IDE]\r\nauthor=fastman92\r\n", false},
        {"no entry", "[MAIN]\r\n", false},
    };
    for (const auto& c : cases) {
        const fs::path ini = folder / (lc::utf8ToWide(c.name) + L".ini");
        writeFile(ini, c.text);
        // The flag chooses between the ANSI and the wide functions; both have to give the same
        // answer.
        EXPECT_EQ(lc::limitAdjusterCanReadConfig(ini, false), c.reads) << c.name;
        EXPECT_EQ(lc::limitAdjusterCanReadConfig(ini, true), c.reads) << c.name;
    }
    EXPECT_FALSE(lc::limitAdjusterCanReadConfig(folder / L"missing.ini", true));
}

TEST(LimitAdjusterPaths, AnsiFormIsRefusedForForeignCharactersAndLongPaths)
{
    EXPECT_EQ(lc::ansiPath(L"C:\\Games\\Trevalon Online"), "C:\\Games\\Trevalon Online");
    EXPECT_EQ(lc::ansiPath(L"C:\\" + std::wstring(255, L'a')).size(), 258u);  // 259 bytes with the terminator
    EXPECT_EQ(lc::ansiPath(L"C:\\" + std::wstring(256, L'a')), "");
    EXPECT_EQ(lc::ansiPath(L""), "");
    // With UTF-8 as the ANSI code page these characters do have a form, so the refusal can be
    // checked just under other code pages.
    if (GetACP() != CP_UTF8) {
        EXPECT_EQ(lc::ansiPath(L"C:\\\u6e38\u620f"), "") << "code page " << GetACP();
        // Best fit would turn a Greek alpha into "a" in the Western code page.
        if (GetACP() == 1252) {
            EXPECT_EQ(lc::ansiPath(L"C:\\\u03b1"), "");
        }
    }
}

TEST(LimitAdjusterPaths, LongOrForeignFolderIsReplacedByItsShortForm)
{
    lc::testing::TempFolder root;
    const std::wstring component = L"A long folder name of the game";
    // A step adds 31 characters, the 30 of the name and a separator. The loop stops at 225 or more
    // and, coming from 224 at most, at 255 or less. The result still has an ANSI form but lacks
    // the room for 34 more characters, which is what makes the short form necessary.
    fs::path longFolder = root.path();
    while (longFolder.native().size() + 34 + 1 < 260) longFolder /= component;
    fs::create_directories(longFolder);
    ASSERT_GE(lc::ansiPath(longFolder).size(), 225u);

    const fs::path shortForm = lc::legacyModulePath(longFolder, 34);
    EXPECT_NE(shortForm, longFolder);
    EXPECT_LT(lc::ansiPath(shortForm).size() + 34 + 1, 260u);
    EXPECT_TRUE(lc::sameFileObject(shortForm, longFolder));
    // A path that is short enough stays as it is.
    EXPECT_EQ(lc::legacyModulePath(root.path(), 34), root.path());

    if (GetACP() != CP_UTF8) {
        const fs::path foreign = root / L"\u6e38\u620f game";
        fs::create_directories(foreign);
        const fs::path foreignShort = lc::legacyModulePath(foreign, 34);
        // The short name replaces the foreign characters, so an ANSI form exists where the long
        // name has none.
        EXPECT_FALSE(lc::ansiPath(foreignShort).empty());
        EXPECT_TRUE(lc::sameFileObject(foreignShort, foreign));
    }

    // Short names do not help when every component is already short.
    fs::path deep = root.path();
    while (deep.native().size() < 270) deep /= L"abcdefgh";
    fs::create_directories(deep);
    // Eight letters fit an 8.3 name as they stand, so shortening gains nothing on these parts and
    // the path stays too long.
    EXPECT_EQ(messageOf([&] { lc::legacyModulePath(deep, 34); }), kPathUnusable);
}

TEST(LimitAdjusterPaths, ExecutableInTheGameFolderIsReexpressedUnderTheFolderGiven)
{
    lc::testing::TempFolder root;
    const fs::path game = root / L"A long folder name of the game";
    const fs::path elsewhere = root / L"elsewhere";
    writeFile(game / L"gta_sa.exe", "exe");
    writeFile(elsewhere / L"gta_sa.exe", "other");
    wchar_t buffer[MAX_PATH] = {};
    ASSERT_GT(GetShortPathNameW(game.c_str(), buffer, MAX_PATH), 0u);
    const fs::path shortGame(buffer);
    // Needs a volume that keeps 8.3 names; without them both spellings are the same and the test
    // fails here.
    ASSERT_NE(shortGame, game);

    // Both folders are the same one in two spellings, so the program is given as the short folder
    // plus its file name.
    EXPECT_EQ(lc::legacyExecutablePath(game / L"gta_sa.exe", shortGame), shortGame / L"gta_sa.exe");
    // The file name alone is not enough: this program has the same name in another folder and
    // keeps its path. A program that does not exist keeps it as well.
    EXPECT_EQ(lc::legacyExecutablePath(elsewhere / L"gta_sa.exe", shortGame), elsewhere / L"gta_sa.exe");
    EXPECT_EQ(lc::legacyExecutablePath(game / L"missing.exe", shortGame), game / L"missing.exe");
}

TEST(LimitAdjusterApply, UnknownModuleBuildOrOtherProfileLeavesModelAndFolderAlone)
{
    // A text the repair would replace, so an unchanged folder shows that the repair was not
    // started.
    const std::string broken = "[MAIN]\r\n";
    struct Case {
        const char* name;
        std::string profile;
        std::function<void(LimitGame&)> arrange;
    };
    // moduleBytes('x') has the right size, so there the digest decides. The last two cases have
    // the right module, and the profile name, compared with its letter case, decides.
    const Case cases[] = {
        {"no module", "qrdstarter-vorn-v1", [](LimitGame&) {}},
        {"module of another size", "qrdstarter-vorn-v1", [](LimitGame& g) { writeFile(g.module, "asi"); }},
        {"module of another digest", "qrdstarter-vorn-v1", [](LimitGame& g) { writeFile(g.module, moduleBytes('x')); }},
        {"other launch profile", "other", [](LimitGame& g) { writeFile(g.module, moduleBytes()); }},
        {"profile in another case", "QRDSTARTER-VORN-V1", [](LimitGame& g) { writeFile(g.module, moduleBytes()); }},
    };
    for (const auto& c : cases) {
        LimitGame game(&broken);
        c.arrange(game);
        const auto before = folderBytes(game.folder.path(), true);
        const lc::LauncherModel model = game.model(c.profile);
        const lc::LauncherModel result = lc::applyLimitAdjusterConfig(model, lc::testing::noGame(), game.stock);
        EXPECT_EQ(result.gamePath, model.gamePath) << c.name;
        EXPECT_EQ(result.executable, model.executable) << c.name;
        EXPECT_EQ(result.settings, model.settings) << c.name;
        EXPECT_EQ(folderBytes(game.folder.path(), true), before) << c.name;
    }
}

TEST(LimitAdjusterApply, KnownModuleGetsItsConfigurationRepairedAndReadablePaths)
{
    // Recognised as a stub in spite of the capitals, so the whole file is replaced by the stock
    // copy and not just its author entry.
    const std::string broken = "[MAIN]\r\nauthor = FASTMAN92\r\n";
    LimitGame game(&broken);
    writeFile(game.module, moduleBytes());
    writeFile(game.folder / L"gta_sa.exe", "exe");
    lc::LauncherModel model = game.model();
    model.nickname = L"Ivan_Petrov";
    const lc::LauncherModel result = lc::applyLimitAdjusterConfig(model, lc::testing::noGame(), game.stock);
    EXPECT_EQ(result.gamePath, model.gamePath);
    EXPECT_EQ(result.executable, model.executable);
    EXPECT_EQ(result.nickname, model.nickname);
    EXPECT_EQ(readFile(game.ini), kStock);
    EXPECT_EQ(readFile(game.backups / backupName(broken)), broken);
    EXPECT_EQ(model.gamePath, game.folder.path().native());  // the argument is not changed
}

TEST(LimitAdjusterApply, LongGameFolderIsHandedOnInItsShortForm)
{
    lc::testing::TempFolder root;
    fs::path folder = root.path();
    // Counted on the wide path: the ANSI form is empty once it passes the
    // legacy limit, and a step over it would never end the loop.
    while (folder.native().size() < 230) folder /= L"A long folder name of the game";
    // Empty and not null, so game gets an ini in its own folder. That folder is not used further;
    // game is here for the stock copy and the digests.
    const std::string broken;
    LimitGame game(&broken);
    // Module and program go into the long folder, which has no configuration, so the repair there
    // is the one for a missing file.
    writeFile(folder / L"fastman92limitAdjuster.asi", moduleBytes());
    writeFile(folder / L"gta_sa.exe", "exe");
    lc::LauncherModel model = game.model();
    model.gamePath = folder.native();
    model.executable = (folder / L"gta_sa.exe").native();

    const lc::LauncherModel result = lc::applyLimitAdjusterConfig(model, lc::testing::noGame(), game.stock);
    EXPECT_NE(result.gamePath, model.gamePath);
    EXPECT_TRUE(lc::sameFileObject(result.gamePath, folder));
    // The program has to follow the folder into the short spelling, or it would still carry the
    // long path.
    EXPECT_EQ(fs::path(result.executable), fs::path(result.gamePath) / L"gta_sa.exe");
    EXPECT_EQ(readFile(folder / L"fastman92limitAdjuster_BNV.ini"), kStock);
    EXPECT_TRUE(lc::limitAdjusterCanReadConfig(fs::path(result.gamePath) / L"fastman92limitAdjuster_BNV.ini", true));
}

TEST(LimitAdjusterApply, FailureOfTheRepairEndsTheStart)
{
    const std::string broken = "[MAIN]\r\n";
    LimitGame game(&broken);
    writeFile(game.module, moduleBytes());
    // The message comes through unchanged, so the caller gets no model to start the game with.
    EXPECT_EQ(messageOf([&] { lc::applyLimitAdjusterConfig(game.model(), lc::testing::gameStartsAt(1), game.stock); }),
              "Закройте игру перед восстановлением конфига fastman92.");
    EXPECT_EQ(readFile(game.ini), broken);
}

}  // namespace
