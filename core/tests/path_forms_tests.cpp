/*
 * Checks the text-level handling of Windows paths: resolving dots, making a path absolute, and
 * splitting off its root. The tables cover drive paths, network shares and the long-path prefixes,
 * since each has a root of a different shape that must survive. The sample servers and folders
 * need not exist, because the expected results follow from the text.
 */
#include <gtest/gtest.h>

#include "core/path_forms.h"
#include "core/text.h"

namespace {

// Slashes become backslashes and dots are resolved, but a long-path prefix and a trailing
// separator are kept. For a share, the server and share name together are the root:
// \\nas\games\..\..\GTA has two steps up and still gives \\nas\games\GTA.
TEST(LexicallyNormalPath, ResolvesDotsBelowTheRootAndKeepsItsForm)
{
    struct Case {
        std::wstring path;
        std::wstring normal;
    } cases[] = {
        {L"C:/Games/./Other/../GTA", L"C:\\Games\\GTA"},
        {L"C:\\Games\\\\GTA\\", L"C:\\Games\\GTA\\"},
        {L".\\gta_sa.exe", L"gta_sa.exe"},
        {L"\\\\?\\C:\\Games\\sub\\..\\gta_sa.exe", L"\\\\?\\C:\\Games\\gta_sa.exe"},
        {L"\\\\server\\share\\gta\\.", L"\\\\server\\share\\gta\\"},
        // ".." stops at the root, as it does for Windows; a share is a root.
        {L"\\\\nas\\games\\..\\..\\GTA", L"\\\\nas\\games\\GTA"},
        {L"//nas/games/GTA/../x", L"\\\\nas\\games\\x"},
        {L"\\\\?\\UNC\\nas\\games\\..\\GTA", L"\\\\?\\UNC\\nas\\games\\GTA"},
        {L"C:\\..\\Games", L"C:\\Games"},
        {L"C:\\", L"C:\\"},
        {L"\\\\nas\\games", L"\\\\nas\\games"},
    };
    for (const auto& c : cases) {
        // The native strings are compared because path equality treats both slash directions as
        // the same and would hide a separator left unconverted.
        EXPECT_EQ(lc::lexicallyNormalPath(c.path).native(), c.normal) << lc::wideToUtf8(c.path);
    }
}

TEST(AbsoluteNormalPath, KeepsTheShareAndLongPathRoots)
{
    // The Windows full-path function is lexical: no share needs to exist.
    struct Case {
        std::wstring path;
        std::wstring absolute;
    } cases[] = {
        {L"\\\\nas\\games\\GTA", L"\\\\nas\\games\\GTA"},
        {L"\\\\nas\\games\\GTA\\..\\x\\.\\y", L"\\\\nas\\games\\x\\y"},
        {L"//nas/games/GTA", L"\\\\nas\\games\\GTA"},
        {L"\\\\?\\UNC\\nas\\games\\GTA", L"\\\\?\\UNC\\nas\\games\\GTA"},
        {L"\\\\?\\C:\\Games\\GTA", L"\\\\?\\C:\\Games\\GTA"},
        {L"C:\\Games\\.\\GTA\\..\\SA", L"C:\\Games\\SA"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lc::absoluteNormalPath(c.path).native(), c.absolute) << lc::wideToUtf8(c.path);
    }
    // A relative path is completed from the current folder, which differs between runs, so only
    // the absoluteness can be checked.
    EXPECT_TRUE(lc::absoluteNormalPath(L"relative\\x").is_absolute());
}

// The root text is cut from the input as written: d:/Games gives d:/ with its slash and letter
// case. It includes the separator after the root only when the path has one, so \\nas\games stays
// without it. UNC must be a whole element, which makes \\?\UNCX\a a device path. C:Games and
// \Games depend on the current folder or drive and therefore count as having no root.
TEST(SplitPathRoot, ReadsEveryWindowsRootAsText)
{
    using lc::PathRootKind;
    struct Case {
        std::wstring path;
        PathRootKind kind;
        std::wstring root;
    } cases[] = {
        {L"C:\\Games\\GTA", PathRootKind::Drive, L"C:\\"},
        {L"d:/Games", PathRootKind::Drive, L"d:/"},
        {L"C:\\", PathRootKind::Drive, L"C:\\"},
        {L"\\\\nas\\games\\GTA", PathRootKind::Network, L"\\\\nas\\games\\"},
        {L"\\\\nas\\games", PathRootKind::Network, L"\\\\nas\\games"},
        {L"//nas/games/GTA", PathRootKind::Network, L"//nas/games/"},
        {L"\\\\?\\C:\\Games\\GTA", PathRootKind::LongDrive, L"\\\\?\\C:\\"},
        {L"\\\\.\\C:\\Games", PathRootKind::LongDrive, L"\\\\.\\C:\\"},
        {L"\\\\?\\UNC\\nas\\games\\GTA", PathRootKind::LongNetwork, L"\\\\?\\UNC\\nas\\games\\"},
        {L"\\\\?\\unc\\nas\\games", PathRootKind::LongNetwork, L"\\\\?\\unc\\nas\\games"},
        {L"\\\\?\\Volume{0}\\Games", PathRootKind::Device, L"\\\\?\\Volume{0}\\"},
        {L"\\\\?\\UNCX\\a", PathRootKind::Device, L"\\\\?\\UNCX\\"},
        {L"Games\\GTA", PathRootKind::None, L""},
        {L"C:Games", PathRootKind::None, L""},
        {L"\\Games", PathRootKind::None, L""},
        {L"", PathRootKind::None, L""},
    };
    for (const auto& c : cases) {
        // Kind and text are checked separately, so a failing row shows which of the two went
        // wrong.
        const lc::PathRoot root = lc::splitPathRoot(c.path);
        EXPECT_EQ(root.kind, c.kind) << lc::wideToUtf8(c.path);
        EXPECT_EQ(root.text, c.root) << lc::wideToUtf8(c.path);
    }
}

}  // namespace
