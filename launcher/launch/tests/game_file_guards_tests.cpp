/*
 * Tests the rules that decide whether the launcher may work on a path in the game folder: no link
 * in it, and no missing part unless the caller allows that. The tests climb in layers, from the
 * verdict on one attribute value, through the walk over the prefixes of a path, to real files and
 * a folder with real links. The walk gets its attributes through a query function, so FakeTree can
 * play network shares, access errors and links that a test machine may not have. Refusals arrive
 * as exceptions, and messageOf turns them into text to compare, with "no error" for a call that
 * returned.
 */
#include <gtest/gtest.h>
#include "testing/error_message.h"

#include <windows.h>

#include <functional>
#include <map>

#include "core/text.h"
#include "launcher/launch/game_file_guards.h"
#include "launcher/launch/startup_backup.h"
#include "core/path_forms.h"
#include "testing/linked_game.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using lc::PathAttributes;
using lc::PrefixVerdict;
using lc::testing::TempFolder;

// Spelled out here instead of read from kGraphicsPathMessages, so a changed wording fails the
// tests. The second text is a beginning: the refused prefix follows it.
const std::string kLinkMessage = "Ссылки и junction в пути графических файлов не поддерживаются";
const std::string kUnreachable = "Путь графических файлов недоступен: ";

using lc::testing::messageOf;

// kInvalid has all bits set, the directory and reparse bits among them. Code that looks at single
// bits before it compares with kInvalid would take a missing file for a link.
constexpr DWORD kFolder = FILE_ATTRIBUTE_DIRECTORY;
constexpr DWORD kFile = FILE_ATTRIBUTE_ARCHIVE;
constexpr DWORD kHostLink = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY;  // as Wine shows ln -s
constexpr DWORD kInvalid = INVALID_FILE_ATTRIBUTES;

// A link is refused whatever allowMissing says. The flag forgives just the two "not found" errors;
// a denied access or a dead network path says nothing about whether the file exists, so it stays
// Unreachable.
TEST(JudgePathPrefix, RefusesLinksAlwaysAndMissingOnlyWhenNotAllowed)
{
    struct Case {
        PathAttributes attributes;
        bool allowMissing;
        PrefixVerdict verdict;
    } cases[] = {
        {{kFolder, 0}, false, PrefixVerdict::Passes},
        {{kFile, 0}, false, PrefixVerdict::Passes},
        {{kFolder | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, 0}, false, PrefixVerdict::Passes},
        {{kHostLink, 0}, false, PrefixVerdict::Link},
        {{kHostLink, 0}, true, PrefixVerdict::Link},
        {{FILE_ATTRIBUTE_REPARSE_POINT, 0}, true, PrefixVerdict::Link},  // a file symlink
        {{kInvalid, ERROR_FILE_NOT_FOUND}, true, PrefixVerdict::Passes},
        {{kInvalid, ERROR_PATH_NOT_FOUND}, true, PrefixVerdict::Passes},
        {{kInvalid, ERROR_FILE_NOT_FOUND}, false, PrefixVerdict::Unreachable},
        {{kInvalid, ERROR_PATH_NOT_FOUND}, false, PrefixVerdict::Unreachable},
        {{kInvalid, ERROR_ACCESS_DENIED}, true, PrefixVerdict::Unreachable},
        {{kInvalid, ERROR_BAD_NETPATH}, true, PrefixVerdict::Unreachable},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lc::judgePathPrefix(c.attributes, c.allowMissing), c.verdict)
            << c.attributes.attributes << " " << c.attributes.error << " " << c.allowMissing;
    }
}

// A file system of attribute values, as the check sees it.
struct FakeTree {
    // Keys are compared as exact native strings: backslashes, and a trailing one for a root alone.
    // The asked list keeps the order of the queries, repeats included.
    std::map<std::wstring, PathAttributes> entries;
    std::vector<std::wstring> asked;
    // The returned function holds a pointer to this tree, so the tree must stay alive and in place
    // while the query is in use. A path without an entry answers as missing with
    // ERROR_PATH_NOT_FOUND, which lets a test list just the folders that exist.
    lc::AttributeQuery query()
    {
        return [this](const fs::path& p) {
            asked.push_back(p.native());
            const auto found = entries.find(p.native());
            return found == entries.end() ? PathAttributes{kInvalid, ERROR_PATH_NOT_FOUND} : found->second;
        };
    }
};

// Puts the link on each of the five prefixes in turn, with missing paths allowed and not, which
// makes ten walks. Checking just the last component would miss a linked parent folder that leads
// the whole path elsewhere.
TEST(CheckPathComponents, LinkOnAnyComponentIsRefused)
{
    const std::vector<std::wstring> prefixes = {L"C:\\", L"C:\\Games", L"C:\\Games\\GTA", L"C:\\Games\\GTA\\data",
                                                L"C:\\Games\\GTA\\data\\timecyc.dat"};
    for (size_t linked = 0; linked < prefixes.size(); ++linked) {
        for (bool allowMissing : {false, true}) {
            FakeTree tree;
            // With linked = 1, C:\Games becomes the link, C:\, GTA and data are plain folders and
            // timecyc.dat is a file.
            for (size_t i = 0; i < prefixes.size(); ++i)
                tree.entries[prefixes[i]] = {i == linked ? kHostLink : (i + 1 == prefixes.size() ? kFile : kFolder), 0};
            EXPECT_EQ(messageOf([&] {
                          lc::checkPathComponents(prefixes.back(), allowMissing, lc::kGraphicsPathMessages,
                                                  tree.query());
                      }),
                      kLinkMessage)
                << lc::wideToUtf8(prefixes[linked]);
        }
    }
}

// The bare "C:" must not be asked about, since Windows reads it as the current folder of that
// drive and not as its root.
TEST(CheckPathComponents, WalksFromTheRootAndSkipsTheBareDrive)
{
    FakeTree tree;
    for (const wchar_t* p : {L"C:\\", L"C:\\Games", L"C:\\Games\\GTA"}) tree.entries[p] = {kFolder, 0};
    // The path is normalised before the walk: slashes turn, "." and "Other/.." vanish and the
    // trailing slash goes. Other has no entry in the tree, so asking about it would end in a
    // refusal here.
    lc::checkPathComponents(L"C:/Games/./Other/../GTA/", false, lc::kGraphicsPathMessages, tree.query());
    EXPECT_EQ(tree.asked, (std::vector<std::wstring>{L"C:\\", L"C:\\Games", L"C:\\Games\\GTA"}));
}

TEST(CheckPathComponents, WalksFromTheShareOrLongPathRootOfEveryForm)
{
    struct Case {
        std::wstring path;
        std::vector<std::wstring> prefixes;
    } cases[] = {
        {L"\\\\nas\\games\\GTA\\data", {L"\\\\nas\\games\\", L"\\\\nas\\games\\GTA", L"\\\\nas\\games\\GTA\\data"}},
        {L"//nas/games/GTA/", {L"\\\\nas\\games\\", L"\\\\nas\\games\\GTA"}},
        {L"\\\\?\\C:\\Games\\GTA", {L"\\\\?\\C:\\", L"\\\\?\\C:\\Games", L"\\\\?\\C:\\Games\\GTA"}},
        {L"\\\\?\\UNC\\nas\\games\\GTA", {L"\\\\?\\UNC\\nas\\games\\", L"\\\\?\\UNC\\nas\\games\\GTA"}},
        {L"D:\\GTA", {L"D:\\", L"D:\\GTA"}},
    };
    for (const auto& c : cases) {
        FakeTree tree;
        for (const auto& prefix : c.prefixes) tree.entries[prefix] = {kFolder, 0};
        EXPECT_EQ(messageOf([&] { lc::checkPathComponents(c.path, false, lc::kGraphicsPathMessages, tree.query()); }),
                  "no error")
            << lc::wideToUtf8(c.path);
        // Comparing the whole list proves the order and also that no shorter prefix, such as the
        // server name alone, was asked about.
        EXPECT_EQ(tree.asked, c.prefixes) << lc::wideToUtf8(c.path);
    }
}

// ERROR_BAD_NETPATH is not a missing file. Letting it pass would treat a share that is offline as
// an empty place to write to.
TEST(CheckPathComponents, AnUnreachableShareIsRefusedEvenWhenMissingPathsAreAllowed)
{
    FakeTree tree;
    tree.entries[L"\\\\nas\\games\\"] = {kInvalid, ERROR_BAD_NETPATH};
    for (bool allowMissing : {false, true}) {
        EXPECT_EQ(messageOf([&] {
                      lc::checkPathComponents(L"\\\\nas\\games\\GTA\\gta_sa.set", allowMissing,
                                              lc::kGraphicsPathMessages, tree.query());
                  }),
                  kUnreachable + "\\\\nas\\games\\")
            << allowMissing;
    }
}

// The tree ends at C:\Games, so GTA, data and file.dat are missing. One target is then checked
// under changing rules, messages and attributes.
TEST(CheckPathComponents, MissingComponentsPassOnlyWhenAllowed)
{
    FakeTree tree;
    for (const wchar_t* p : {L"C:\\", L"C:\\Games"}) tree.entries[p] = {kFolder, 0};
    const fs::path target = L"C:\\Games\\GTA\\data\\file.dat";
    EXPECT_EQ(messageOf([&] { lc::checkPathComponents(target, true, lc::kGraphicsPathMessages, tree.query()); }),
              "no error");
    // The message names the first prefix that failed, GTA, and not the file at the end of the
    // path.
    EXPECT_EQ(messageOf([&] { lc::checkPathComponents(target, false, lc::kGraphicsPathMessages, tree.query()); }),
              kUnreachable + "C:\\Games\\GTA");
    // The same refusal with the other set of messages: the F1 wording carries no path.
    EXPECT_EQ(messageOf([&] { lc::checkPathComponents(target, false, lc::kHelpImagePathMessages, tree.query()); }),
              "Не удалось прочитать путь изображения F1");

    // From here missing paths are allowed, and the walk still stops at C:\Games: first for an
    // error other than "not found", then for a link.
    tree.entries[L"C:\\Games"] = {kInvalid, ERROR_ACCESS_DENIED};
    EXPECT_EQ(messageOf([&] { lc::checkPathComponents(target, true, lc::kGraphicsPathMessages, tree.query()); }),
              kUnreachable + "C:\\Games");
    tree.entries[L"C:\\Games"] = {kHostLink, 0};
    EXPECT_EQ(messageOf([&] { lc::checkPathComponents(target, true, lc::kHelpImagePathMessages, tree.query()); }),
              "Для изображения F1 нужен обычный файл без ссылок");
}

// The same rules against the real disk. The expected text goes through absoluteNormalPath because
// the message shows the normalised form of the path, which may differ from the spelling of the
// temporary folder.
TEST(CheckGraphicsPath, MissingSubfolderOfARealFolder)
{
    TempFolder temp;
    const fs::path file = temp / L"Папка" / L"file.dat";
    EXPECT_EQ(messageOf([&] { lc::checkGraphicsPath(file, true); }), "no error");
    EXPECT_EQ(messageOf([&] { lc::checkGraphicsPath(file, false); }),
              kUnreachable + lc::wideToUtf8(lc::absoluteNormalPath(temp / L"Папка").native()));
    fs::create_directories(temp / L"Папка");
    lc::testing::writeFile(file, "x");
    EXPECT_EQ(messageOf([&] { lc::checkGraphicsPath(file, false); }), "no error");
}

// There are three outcomes: true for a plain file, false for a missing one, and an exception for
// the rest. A file that is locked or denied must not pass for a missing one, so its error number
// ends up in the message, 5 or 32 here.
TEST(IsRegularGameFile, DecidesOnAttributes)
{
    struct Case {
        PathAttributes attributes;
        std::string outcome;
    } cases[] = {
        {{kFile, 0}, "true"},
        {{FILE_ATTRIBUTE_NORMAL, 0}, "true"},
        {{kInvalid, ERROR_FILE_NOT_FOUND}, "false"},
        {{kInvalid, ERROR_PATH_NOT_FOUND}, "false"},
        {{kInvalid, ERROR_ACCESS_DENIED}, "Не удалось проверить графический файл (5)"},
        {{kInvalid, ERROR_SHARING_VIOLATION}, "Не удалось проверить графический файл (32)"},
        {{kFolder, 0}, "Вместо графического файла обнаружена ссылка или папка"},
        {{kHostLink, 0}, "Вместо графического файла обнаружена ссылка или папка"},
        {{FILE_ATTRIBUTE_REPARSE_POINT, 0}, "Вместо графического файла обнаружена ссылка или папка"},
    };
    for (const auto& c : cases) {
        std::string outcome;
        // Folds the answer and the exception into one string, so that a single table covers both.
        try {
            outcome = lc::isRegularGameFile(c.attributes) ? "true" : "false";
        } catch (const std::exception& e) {
            outcome = e.what();
        }
        EXPECT_EQ(outcome, c.outcome) << c.attributes.attributes << " " << c.attributes.error;
    }
}

TEST(IsRegularGameFile, RealFileFolderAndMissingEntry)
{
    TempFolder temp;
    lc::testing::writeFile(temp / L"file.dat", "x");
    fs::create_directories(temp / L"folder");
    EXPECT_TRUE(lc::isRegularGameFile(temp / L"file.dat"));
    EXPECT_FALSE(lc::isRegularGameFile(temp / L"missing.dat"));
    // Here the parent folder is missing too, which Windows reports with a different error than a
    // missing file in an existing folder.
    EXPECT_FALSE(lc::isRegularGameFile(temp / L"missing" / L"file.dat"));
    EXPECT_EQ(messageOf([&] { lc::isRegularGameFile(temp / L"folder"); }),
              "Вместо графического файла обнаружена ссылка или папка");
}

fs::path linkedGame()
{
    return lc::testing::linkedGameFolder();
}

// Every prefix with its attributes, for a failure message.
std::string describePrefixes(const fs::path& path)
{
    // A prefix that cannot be read shows as 4294967295, the decimal form of
    // INVALID_FILE_ATTRIBUTES.
    std::string text;
    fs::path prefix;
    for (const auto& component : path) {
        prefix /= component;
        text += lc::wideToUtf8(prefix.native()) + "=" + std::to_string(GetFileAttributesW(prefix.c_str())) + " ";
    }
    return text;
}

TEST(CheckGraphicsPath, HostFolderLinkIsRefusedOnEveryComponent)
{
    const fs::path game = linkedGame();
    // The unlinked path must pass first. If the temporary folder itself lay behind a link, all the
    // refusals below would hold for the wrong reason.
    ASSERT_EQ(messageOf([&] { lc::checkGraphicsPath(game / L"real" / L"inner", false); }), "no error")
        << describePrefixes(game / L"real" / L"inner");
    const fs::path refused[] = {
        game / L"link",                                    // the link itself
        game / L"link" / L"inner",                         // a link above the folder
        game / L"link" / L"inner" / L"missing.dat",        // above a missing file
        game / L"real" / L"inner" / L"up",                 // a link deeper down
        game / L"real" / L"inner" / L"up" / L"real",       // and below it
        game / L"real" / L".launcher-backups" / L"x.ini",  // a link as the backup folder
    };
    // Links are refused before the question of missing files matters, so both values of
    // allowMissing must give the same text, even for missing.dat.
    for (const auto& path : refused) {
        for (bool allowMissing : {false, true}) {
            EXPECT_EQ(messageOf([&] { lc::checkGraphicsPath(path, allowMissing); }), kLinkMessage)
                << lc::wideToUtf8(path.native()) << " " << allowMissing;
        }
    }
    EXPECT_EQ(messageOf([&] { lc::isRegularGameFile(game / L"link"); }),
              "Вместо графического файла обнаружена ссылка или папка");
    // The backup folder refuses the same links before it creates anything.
    EXPECT_EQ(messageOf([&] { lc::startupBackupFolder(game / L"real", L"x.ini"); }), kLinkMessage);
    EXPECT_EQ(messageOf([&] { lc::startupBackupFolder(game / L"link", L"x.ini"); }), kLinkMessage);
    // Both refused calls must leave the disk as it was, so no startup folder may turn up in
    // real\inner.
    EXPECT_FALSE(fs::exists(game / L"real" / L"inner" / L"startup"));
}

}  // namespace
