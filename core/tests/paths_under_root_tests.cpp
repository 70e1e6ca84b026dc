/*
 * Checks how a manifest path is joined to the installation folder and kept inside it. The tests go
 * from the containment check and canonical form to safePathUnder, which makes the final path, and
 * to the per-element checks of attributes and reparse points. Most work on real folders in a
 * temporary folder of their own, because aliases, letter case and existing parts depend on the
 * disk. The last group needs folder links prepared before the run and named by an environment
 * variable.
 */
#include <gtest/gtest.h>
#include "testing/error_message.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "core/fs_error.h"
#include "core/paths_under_root.h"
#include "core/text.h"
#include "testing/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using lc::testing::TempFolder;
using lc::testing::writeFile;

using lc::testing::messageOf;

// Containment is strict: the root itself is not inside, with or without a trailing separator.
// Whole elements are compared, so SAX does not count as inside SA although its name starts with
// the same letters. Dots are resolved first, so SA\..\SA\x is inside and SA\..\SAX\x is not.
TEST(IsPathInside, ComparesWholeElementsOfCanonicalPaths)
{
    TempFolder folder;
    fs::create_directories(folder / L"SA" / L"data");
    fs::create_directories(folder / L"SAX");
    const fs::path root = folder / L"SA";
    struct Case {
        fs::path candidate;
        bool inside;
    } cases[] = {
        {root, false},
        {folder / L"SA\\", false},
        {folder.path(), false},
        {folder / L"SAX" / L"file", false},
        {folder / L"SAX", false},
        {root / L"data" / L"file", true},
        {root / L"data", true},
        {root / L"missing" / L"deeper", true},
        {root / L".." / L"SA" / L"x", true},
        {root / L".." / L"SAX" / L"x", false},
        {root / L"data" / L".." / L"..", false},
    };
    for (const auto& c : cases) EXPECT_EQ(lc::isPathInside(root, c.candidate), c.inside) << c.candidate;
}

// The root may be checked before it has been created; gamex still must not match game by its
// prefix.
TEST(IsPathInside, AMissingRootIsComparedLexically)
{
    TempFolder folder;
    const fs::path root = folder / L"not-yet" / L"game";
    EXPECT_TRUE(lc::isPathInside(root, root / L"a.txt"));
    EXPECT_FALSE(lc::isPathInside(root, folder / L"not-yet" / L"gamex"));
}

// The existing folder is resolved on disk, and the missing rest is appended after its dots are
// resolved: Game\.\new\..\Tail.txt becomes Game\Tail.txt, although new does not exist.
TEST(WeaklyCanonicalPath, ResolvesTheExistingPartAndKeepsTheTail)
{
    TempFolder folder;
    fs::create_directories(folder / L"Game");
    const fs::path canonicalRoot = lc::weaklyCanonicalPath(folder / L"Game");
    EXPECT_TRUE(canonicalRoot.is_absolute());
    EXPECT_EQ(lc::weaklyCanonicalPath(folder / L"Game" / L"." / L"new" / L".." / L"Tail.txt"),
              canonicalRoot / L"Tail.txt");
    EXPECT_EQ(lc::weaklyCanonicalPath(folder / L"Game\\"), canonicalRoot);
    // The result carries no long-path prefix, so paths from both input forms can be compared
    // directly.
    EXPECT_FALSE(canonicalRoot.native().starts_with(L"\\\\?\\"));
    // The long-path form walks up to the same existing part.
    EXPECT_EQ(lc::weaklyCanonicalPath(L"\\\\?\\" + (folder / L"Game" / L"missing" / L"x.dat").native()),
              canonicalRoot / L"missing" / L"x.dat");
}

TEST(SafePathUnder, GivesTheAbsolutePathForExistingAndMissingFolders)
{
    TempFolder folder;
    const fs::path game = folder / L"game";
    fs::create_directories(game / L"data");
    // Expected values start from the canonical folder, because the temporary folder may itself be
    // spelled differently from its canonical form.
    const fs::path canonicalGame = lc::weaklyCanonicalPath(game);
    EXPECT_EQ(lc::safePathUnder(game, "data/file.dat"), canonicalGame / L"data" / L"file.dat");
    EXPECT_EQ(lc::safePathUnder(game, "models\\new\\x.dff"), canonicalGame / L"models" / L"new" / L"x.dff");
    EXPECT_EQ(lc::safePathUnder(game, "модели/Файл.txd"), canonicalGame / L"модели" / L"Файл.txd");
    EXPECT_FALSE(fs::exists(game / L"models"));  // nothing is created on the way
}

// The messages are those of the manifest path check, which shows that its refusals reach the
// caller unchanged.
TEST(SafePathUnder, RefusesWhatThePathCheckRefusesBeforeAnyJoin)
{
    TempFolder folder;
    struct Case {
        const char* relative;
        const char* message;
    } cases[] = {
        {"../outside.txt", "Unsafe path component"},
        {"data/../../outside.txt", "Unsafe path component"},
        {"C:\\Windows\\win.ini", "Absolute manifest path"},
        {"x/CON", "Reserved Windows path"},
        {".launcher-backups/x", "Reserved launcher transaction path"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(messageOf([&] { lc::safePathUnder(folder.path(), c.relative); }), c.message) << c.relative;
    }
}

// The short 8.3 alias Windows (or Wine) gives an existing entry.
std::string shortNameOf(const fs::path& path)
{
    std::wstring buffer(MAX_PATH, L'\0');
    const DWORD length = GetShortPathNameW(path.c_str(), buffer.data(), MAX_PATH);
    // Zero means the call failed. A value of MAX_PATH or more means the buffer was too small, so
    // its content cannot be used; both cases give an empty string.
    if (length == 0 || length >= MAX_PATH) return {};
    // On success the length excludes the terminating NUL, so this cuts off the unused rest of the
    // buffer, which would otherwise become part of the name.
    buffer.resize(length);
    return lc::wideToUtf8(fs::path(buffer).filename().native());
}

// A short alias passes the text check, since its spelling shows nothing of the real name. The
// refusal therefore has to come from comparing the request with the names on disk. An alias of
// .launcher-backups is reported as reserved, the others as an unsafe component, even when the
// alias is the whole path.
TEST(SafePathUnder, RefusesAnAliasThatResolvesToOtherNames)
{
    TempFolder folder;
    const fs::path game = folder / L"game";
    for (const wchar_t* made : {L".launcher-backups", L"trevalon_cef\\storage", L"Data Files"}) {
        fs::create_directories(game / made);
    }
    struct Case {
        const wchar_t* longName;
        std::string tail;
        const char* message;
    } cases[] = {
        {L".launcher-backups", "/x.dat", "Reserved launcher transaction path"},
        {L"trevalon_cef", "/storage/Local Storage/leveldb/CURRENT", "Unsafe path component"},
        {L"Data Files", "/x.dat", "Unsafe path component"},
        {L"Data Files", "", "Unsafe path component"},
    };
    for (const auto& c : cases) {
        const std::string alias = shortNameOf(game / c.longName);
        // Without a distinct alias the row would test the long name itself, so the test stops here
        // instead.
        ASSERT_FALSE(alias.empty() || alias == lc::wideToUtf8(c.longName)) << "no short alias for " << alias;
        EXPECT_EQ(messageOf([&] { lc::safePathUnder(game, alias + c.tail); }), c.message) << alias + c.tail;
    }
}

// The counterpart of the alias test: a difference in letter case or separators still names the
// same folder. Existing folders come back in their canonical spelling, while a missing part such
// as new keeps the spelling of the request.
TEST(SafePathUnder, AcceptsOtherLetterCaseAndSeparatorsOfTheSameNames)
{
    TempFolder folder;
    const fs::path game = folder / L"game";
    fs::create_directories(game / L"Данные" / L"Data Files");
    const fs::path canonical = lc::weaklyCanonicalPath(game / L"Данные" / L"Data Files");
    struct Case {
        const char* relative;
        fs::path expected;
    } cases[] = {
        {"данные/data files/a.dat", canonical / L"a.dat"},
        {"ДАННЫЕ\\\\DATA FILES//new/b.dat", canonical / L"new" / L"b.dat"},
        {"Данные/Data Files", canonical},
    };
    for (const auto& c : cases) EXPECT_EQ(lc::safePathUnder(game, c.relative), c.expected) << c.relative;
}

// The function returns the joined path and fills the attributes through the pointer. A missing
// element, or a missing folder on the way to it, is not an error but is marked with
// INVALID_FILE_ATTRIBUTES. That value has all bits set, so a caller must compare with it before
// testing a single flag such as the directory bit.
TEST(FileAttributesNoFollow, DescribesTheFinalElementOrMarksItMissing)
{
    TempFolder folder;
    writeFile(folder / L"data" / L"file.dat", "12345");
    WIN32_FILE_ATTRIBUTE_DATA data{};
    EXPECT_EQ(lc::fileAttributesNoFollow(folder.path(), L"data/file.dat", &data), folder / L"data/file.dat");
    EXPECT_FALSE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(data.nFileSizeLow, 5u);

    EXPECT_EQ(lc::fileAttributesNoFollow(folder.path(), L"data", &data), folder / L"data");
    EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);

    for (const wchar_t* missing : {L"data/missing.dat", L"nothing/deeper/x.dat"}) {
        // Cleared before each call so that the marker found below must come from this call and not
        // from the previous round.
        data.dwFileAttributes = 0;
        EXPECT_EQ(lc::fileAttributesNoFollow(folder.path(), missing, &data), folder / missing);
        EXPECT_EQ(data.dwFileAttributes, INVALID_FILE_ATTRIBUTES) << missing;
    }
    // The attributes are optional; with a null pointer the path is still returned.
    EXPECT_EQ(lc::fileAttributesNoFollow(folder.path(), L"data/file.dat", nullptr), folder / L"data/file.dat");
}

// Joining with the / operator drops the left side when the right one is absolute, so folder /
// C:\Windows would simply be C:\Windows. The forms \Windows and C:x are not fully absolute but
// carry part of a root, so they are refused as well.
TEST(FileAttributesNoFollow, NeverJoinsAnAbsolutePath)
{
    TempFolder folder;
    for (const wchar_t* relative : {L"C:\\Windows", L"\\Windows", L"C:x"}) {
        EXPECT_EQ(messageOf([&] { lc::fileAttributesNoFollow(folder.path(), relative, nullptr); }),
                  "Path escapes installation root");
    }
}

// The function takes plain attribute and error values, so reparse points can be tested without
// creating any. The reparse flag decides, whatever other flags come with it. The error code
// matters when the attributes are invalid, and the two not-found codes then mean missing.
TEST(ClassifyPathElement, RefusesEveryReparsePointAndReportsUnreadableElements)
{
    using lc::PathElementState;
    struct Case {
        DWORD attributes;
        DWORD error;
        const char* outcome;
    } cases[] = {
        {FILE_ATTRIBUTE_DIRECTORY, 0, "present"},
        {FILE_ATTRIBUTE_NORMAL, 0, "present"},
        {FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY, 0, "present"},
        // A junction or folder symlink, a file symlink, any other reparse tag.
        {FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY, 0, "Installation path contains a reparse point"},
        {FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE, 0, "Installation path contains a reparse point"},
        {FILE_ATTRIBUTE_REPARSE_POINT, 0, "Installation path contains a reparse point"},
        {INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND, "missing"},
        {INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND, "missing"},
    };
    for (const auto& c : cases) {
        std::string outcome;
        try {
            outcome =
                lc::classifyPathElement(c.attributes, c.error) == PathElementState::Present ? "present" : "missing";
        } catch (const std::runtime_error& e) {
            outcome = e.what();
        }
        EXPECT_EQ(outcome, c.outcome) << c.attributes << " " << c.error;
    }
    // Access denied must not be read as missing, or an element that could not be inspected would
    // pass as a new one. It has its own block because std::system_error derives from
    // std::runtime_error: the handler above would keep the text and lose the code and category
    // checked here.
    try {
        lc::classifyPathElement(INVALID_FILE_ATTRIBUTES, ERROR_ACCESS_DENIED);
        // Reached only when the call above returns without throwing.
        ADD_FAILURE() << "an unreadable element was accepted";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ERROR_ACCESS_DENIED);
        EXPECT_EQ(e.code().category(), std::system_category());
        EXPECT_TRUE(std::string(e.what()).starts_with("Не удалось прочитать свойства файла: ")) << e.what();
    }
}

// Folder symlinks made by the run's fixture from the Linux side.
class FolderLinks : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so the tests do not go on with an
    // empty game_.
    void SetUp() override
    {
        const wchar_t* folder = _wgetenv(L"LC_FOLDER_LINKS");
        // The test run always makes these links: without them the tests fail.
        ASSERT_NE(folder, nullptr) << "LC_FOLDER_LINKS is not set: run the tests through tools/test.sh, whose "
                                      "folder-link fixture makes the links";
        game_ = fs::path(folder) / L"game";
        ASSERT_TRUE(GetFileAttributesW((game_ / L"inside").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT)
            << "a Linux folder symlink no longer shows as a reparse point";
    }
    // Set again for each test, because GoogleTest builds a new fixture object for each one.
    fs::path game_;
};

// The target makes no difference: inside leads back into the game folder and is refused just like
// outside. The row inside/new/x.dat shows that a missing tail does not hide a link earlier in the
// path, and the bare names show that the final element is checked too.
TEST_F(FolderLinks, ALinkOnTheWayIsRefusedWhereverItPoints)
{
    for (const char* relative : {"inside/file.dat", "inside/new/x.dat", "outside/secret.txt", "outside", "inside"}) {
        EXPECT_EQ(messageOf([&] { lc::safePathUnder(game_, relative); }), "Installation path contains a reparse point")
            << relative;
    }
    WIN32_FILE_ATTRIBUTE_DATA data{};
    EXPECT_EQ(messageOf([&] { lc::fileAttributesNoFollow(game_, L"outside", &data); }),
              "Installation path contains a reparse point");
}

// A link in the game folder does not block its siblings; what counts is the elements on the
// requested path.
TEST_F(FolderLinks, RealFoldersBesideALinkStayUsable)
{
    EXPECT_EQ(lc::safePathUnder(game_, "real/file.dat"), lc::weaklyCanonicalPath(game_) / L"real" / L"file.dat");
}

// Unlike safePathUnder, isPathInside resolves links and judges where they end. A true result
// therefore does not mean that the path is free of links: inside/file.dat passes here but is
// refused above.
TEST_F(FolderLinks, ContainmentFollowsTheLinkToItsTarget)
{
    EXPECT_FALSE(lc::isPathInside(game_, game_ / L"outside" / L"secret.txt"));
    EXPECT_TRUE(lc::isPathInside(game_, game_ / L"inside" / L"file.dat"));
}

}  // namespace
