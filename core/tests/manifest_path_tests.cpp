/*
 * Checks which manifest paths are accepted, which message each refused form gets, and how
 * different spellings of one file reduce to one key. The refusal table goes through checkMessage,
 * which turns an exception into its text, while accepted paths are compared with the wide string
 * that checkManifestPath returns. The last test compares manifestPathKey results with each other,
 * pins one key literally and shows that the key function refuses a climbing path too.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/manifest_path.h"

namespace {

// Only std::runtime_error is turned into text; another exception type would leave the helper and
// fail the test. The word "accepted" equals none of the expected messages, so a path that gets
// through fails its row.
std::string checkMessage(const std::string& path)
{
    try {
        lc::checkManifestPath(path);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "accepted";
}

// The rows also fix which refusal wins when several could apply. One letter before a colon counts
// as a drive, so a:b is absolute, while ab:c and 1:x are bad components. "CON." fails for its
// trailing dot, not as a device name, but "nul .txt" is reserved because the space before the
// extension does not hide the name.
TEST(CheckManifestPath, RefusesEveryHostileFormWithItsMessage)
{
    // The length 3 keeps the NUL inside a\0b. Some literals are split because a hex escape
    // swallows the hex digits after it: \xFF followed directly by b would be read as one escape.
    // The bytes C2 B9 and C2 B3 are superscript one and three in UTF-8, which Windows also accepts
    // as device digits.
    struct Case {
        std::string path;
        const char* message;
    } cases[] = {
        {"", "Unsafe manifest path"},
        {std::string("a\0b", 3), "Unsafe manifest path"},
        {"a\xFF"
         "b",
         "Invalid UTF-8"},
        {"/etc/passwd", "Absolute manifest path"},
        {"\\Windows\\system32", "Absolute manifest path"},
        {"C:\\Windows", "Absolute manifest path"},
        {"c:/x", "Absolute manifest path"},
        {"C:x.dll", "Absolute manifest path"},
        {"\\\\server\\share\\x", "Absolute manifest path"},
        {"\\\\?\\C:\\x", "Absolute manifest path"},
        {"//./PhysicalDrive0", "Absolute manifest path"},
        {"..", "Unsafe path component"},
        {"../x", "Unsafe path component"},
        {"data/../../x", "Unsafe path component"},
        {".", "Unsafe path component"},
        {"data/./x", "Unsafe path component"},
        {"data/", "Unsafe path component"},
        {"data\\", "Unsafe path component"},
        {"data//", "Unsafe path component"},
        {"file.", "Unsafe path component"},
        {"file ", "Unsafe path component"},
        {"dir./x", "Unsafe path component"},
        {"a:b", "Absolute manifest path"},
        {"data/file.txt:stream", "Unsafe path component"},
        {"ab:c", "Unsafe path component"},
        {"1:x", "Unsafe path component"},
        {"gta_sa.exe::$DATA", "Unsafe path component"},
        {"a<b", "Unsafe path component"},
        {"a>b", "Unsafe path component"},
        {"a\"b", "Unsafe path component"},
        {"a|b", "Unsafe path component"},
        {"a?b", "Unsafe path component"},
        {"a*b", "Unsafe path component"},
        {"a\tb", "Unsafe path component"},
        {"a\x1f"
         "b",
         "Unsafe path component"},
        {".launcher-downloads", "Reserved launcher transaction path"},
        {"x/.Launcher-downloads/y", "Reserved launcher transaction path"},
        {".LAUNCHER-installed.json", "Reserved launcher transaction path"},
        {"a/b/.launcher-", "Reserved launcher transaction path"},
        {"CON", "Reserved Windows path"},
        {"con.txt", "Reserved Windows path"},
        {"x/nul", "Reserved Windows path"},
        {"x/NUL.tar.gz", "Reserved Windows path"},
        {"Prn", "Reserved Windows path"},
        {"aux.dat", "Reserved Windows path"},
        {"x/COM1.txt", "Reserved Windows path"},
        {"com0", "Reserved Windows path"},
        {"LPT9.log", "Reserved Windows path"},
        {"nul .txt", "Reserved Windows path"},
        {"con  .x", "Reserved Windows path"},
        {"COM\xC2\xB9", "Reserved Windows path"},
        {"lpt\xC2\xB3.txt", "Reserved Windows path"},
        {"CON.", "Unsafe path component"},
        {"NUL ", "Unsafe path component"},
        {"con..", "Unsafe path component"},
    };
    for (const auto& c : cases) EXPECT_EQ(checkMessage(c.path), c.message) << c.path;
}

// These are near misses of the refused forms: com10 has two digits, COM has none, console merely
// begins with a device name, and .launcher lacks the hyphen. An empty component is allowed between
// names, as in a//b, though not at the end, as in data//. The result is only widened; separators
// and letter case stay as given.
TEST(CheckManifestPath, AcceptsOrdinaryPathsUnchanged)
{
    struct Case {
        std::string path;
        std::wstring wide;
    } cases[] = {
        {"gta_sa.exe", L"gta_sa.exe"},
        {"data/Maps/LA.ipl", L"data/Maps/LA.ipl"},
        {"data\\x.dat", L"data\\x.dat"},
        {"a//b", L"a//b"},
        {"com10", L"com10"},
        {"COM", L"COM"},
        {"console.txt", L"console.txt"},
        {"lptx", L"lptx"},
        {"nulx.dat", L"nulx.dat"},
        {".launcher", L".launcher"},
        {"x.launcher-a", L"x.launcher-a"},
        {".hidden", L".hidden"},
        {"a b/c d.txt", L"a b/c d.txt"},
        {"модели/Файл.txd", L"модели/Файл.txd"},
    };
    for (const auto& c : cases) EXPECT_EQ(lc::checkManifestPath(c.path), c.wide) << c.path;
}

// The key ignores letter case, the direction of slashes and repeated separators, so two manifest
// entries for one file can be found by comparing keys. For example, A\\b.TXT and a//b.txt both
// become A/B.TXT.
TEST(ManifestPathKey, GivesEverySpellingOfOneFileOneKey)
{
    // Each row: spellings that Windows opens as one file.
    const std::vector<std::vector<std::string>> files = {
        {"a/B.txt", "A\\b.TXT", "a//b.txt", "a\\\\B.txt", "a/\\b.TXT"},
        {"Data\\\\Maps//X", "data/maps/x", "DATA\\MAPS\\X"},
        {"Данные/a.dat", "данные/a.dat", "ДАННЫЕ\\A.DAT"},
        {"Ärger/Ω.txt", "ärger/ω.txt"},
        {"trevalon_cef//storage/Local Storage/leveldb/CURRENT", "trevalon_cef/storage/local storage/leveldb/current"},
    };
    // Comparing each spelling with the first of its row is enough, because equality carries over
    // to the other pairs.
    for (const auto& spellings : files) {
        for (const auto& spelling : spellings) {
            EXPECT_EQ(lc::manifestPathKey(spelling), lc::manifestPathKey(spellings.front())) << spelling;
        }
    }
    // Names that differ by more than case stay apart.
    EXPECT_NE(lc::manifestPathKey("данные/a.dat"), lc::manifestPathKey("данныe/a.dat"));  // Latin e
    // Pins the form of the key: upper case with single forward slashes. The comparisons above
    // would also pass with another consistent form.
    EXPECT_EQ(lc::manifestPathKey("Data\\\\Maps//X"), L"DATA/MAPS/X");
    EXPECT_THROW(lc::manifestPathKey("../x"), std::runtime_error);
}

}  // namespace
