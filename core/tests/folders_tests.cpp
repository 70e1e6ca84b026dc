#include <gtest/gtest.h>
#include "testing/error_message.h"

#include <windows.h>

#include <cstring>
#include <functional>

#include "core/file_version.h"
#include "core/folders.h"
#include "core/launcher_log.h"
#include "core/unique_handle.h"
#include "testing/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using lc::testing::TempFolder;

using lc::testing::messageOf;

lc::KnownFolderLookup lookupIn(const fs::path& root)
{
    return [root](lc::KnownFolder folder) {
        return root / (folder == lc::KnownFolder::Desktop ? L"Desktop" : L"LocalAppData");
    };
}

const lc::KnownFolderLookup kUnresolvable = [](lc::KnownFolder) { return fs::path(); };

TEST(UserDataFolder, FirstCallCreatesTheChainAndLaterCallsFindIt)
{
    TempFolder profile;
    const fs::path expected = profile / L"LocalAppData" / L"TREVALON" / L"Quillard";
    EXPECT_EQ(lc::userDataFolder(lookupIn(profile.path())), expected);
    EXPECT_TRUE(fs::is_directory(expected));
    EXPECT_EQ(lc::userDataFolder(lookupIn(profile.path())), expected);
}

TEST(UserDataFolder, TheRealProfileFolderIsUnderLocalAppData)
{
    const fs::path folder = lc::userDataFolder();
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(folder, lc::shellKnownFolder(lc::KnownFolder::LocalAppData) / L"TREVALON" / L"Quillard");
}

TEST(Folders, UnresolvableProfileFolderIsReported)
{
    EXPECT_EQ(messageOf([] { lc::userDataFolder(kUnresolvable); }), "Windows profile folder unavailable");
    EXPECT_EQ(messageOf([] { lc::defaultInstallFolder(kUnresolvable); }), "Windows profile folder unavailable");
    EXPECT_TRUE(lc::desktopLauncherPath(kUnresolvable).empty());
}

TEST(Folders, InstallAndDesktopPathsAreBuiltWithoutCreatingAnything)
{
    TempFolder profile;
    EXPECT_EQ(lc::defaultInstallFolder(lookupIn(profile.path())),
              profile / L"LocalAppData" / L"Programs" / L"TREVALON Launcher");
    EXPECT_EQ(lc::desktopLauncherPath(lookupIn(profile.path())), profile / L"Desktop" / L"TrevalonLauncher.exe");
    EXPECT_FALSE(fs::exists(profile / L"LocalAppData"));
    EXPECT_EQ(lc::desktopLauncherPath().filename(), L"TrevalonLauncher.exe");
}

TEST(Folders, LauncherPathIsTheRunningProgram)
{
    EXPECT_EQ(lc::launcherExecutablePath().filename(), L"core_tests.exe");
    EXPECT_EQ(lc::launcherFolder(), lc::testing::programFolder());
}

TEST(LogLine, FormatsLocalTimeWithoutLeadingZerosAndTextVerbatim)
{
    struct Case {
        SYSTEMTIME time;
        std::string text, line;
    } cases[] = {
        {{2026, 1, 1, 5, 9, 4, 7, 0}, "started", "2026-1-5 9:4:7 started\n"},
        {{2026, 12, 4, 31, 23, 59, 59, 999}, "два\nlines", "2026-12-31 23:59:59 два\nlines\n"},
        {{2027, 10, 0, 10, 0, 0, 0, 0}, "", "2027-10-10 0:0:0 \n"},
    };
    for (const auto& c : cases) EXPECT_EQ(lc::formatLogLine(c.time, c.text), c.line);
}

TEST(LogLine, AppendsOneLineToTheSharedLog)
{
    const std::string marker =
        "log test " + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64()) + " ключ";
    lc::logLine(marker);
    lc::logLine(marker + " second");
    const std::string log = lc::testing::readFile(lc::userDataFolder() / L"launcher.log");
    const auto first = log.find(" " + marker + "\n");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(log.find(" " + marker + " second\n", first), std::string::npos);
}

TEST(LogLine, AnOpenLogDoesNotStopOtherWriters)
{
    // Another program holding the log with full sharing must not lose lines.
    const auto path = lc::userDataFolder() / L"launcher.log";
    lc::UniqueHandle held(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    const std::string marker = "shared log " + std::to_string(GetTickCount64());
    lc::logLine(marker);
    EXPECT_NE(lc::testing::readFile(path).find(marker + "\n"), std::string::npos);
}

// A version-information block as GetFileVersionInfoW fills it: the root
// VS_VERSIONINFO header with its key, then the fixed file information.
std::vector<unsigned char> versionBlock(DWORD ms, DWORD ls, DWORD signature = VS_FFI_SIGNATURE)
{
    constexpr wchar_t kKey[] = L"VS_VERSION_INFO";
    constexpr std::size_t kValueOffset = 40;  // 6 header bytes + 32 key bytes, aligned to 4
    std::vector<unsigned char> block(kValueOffset + sizeof(VS_FIXEDFILEINFO), 0);
    const WORD header[] = {static_cast<WORD>(block.size()), sizeof(VS_FIXEDFILEINFO), 0};
    std::memcpy(block.data(), header, sizeof header);
    std::memcpy(block.data() + 6, kKey, sizeof kKey);
    VS_FIXEDFILEINFO fixed{};
    fixed.dwSignature = signature;
    fixed.dwStrucVersion = 0x10000;
    fixed.dwFileVersionMS = ms;
    fixed.dwFileVersionLS = ls;
    std::memcpy(block.data() + kValueOffset, &fixed, sizeof fixed);
    return block;
}

TEST(FileVersion, PacksTheFourPartsInVersionOrder)
{
    EXPECT_EQ(lc::fileVersionFromInfo(versionBlock(0x00020000, 0x00750000).data()), (2ull << 48) | (117ull << 16));
    EXPECT_EQ(lc::fileVersionFromInfo(versionBlock(0x00010002, 0x00030004).data()),
              (1ull << 48) | (2ull << 32) | (3ull << 16) | 4ull);
    EXPECT_EQ(lc::fileVersionFromInfo(versionBlock(0x00020000, 0, 0x12345678).data()), 0u);
}

TEST(FileVersion, FilesWithoutAVersionGiveZero)
{
    TempFolder folder;
    lc::testing::writeFile(folder / L"plain.exe", "MZ not really a program");
    EXPECT_EQ(lc::fileVersion(folder / L"plain.exe"), 0u);
    EXPECT_EQ(lc::fileVersion(folder / L"missing.exe"), 0u);
}

TEST(FileVersion, ReadsASystemLibrary)
{
    wchar_t system[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    EXPECT_GT(lc::fileVersion(fs::path(system) / L"kernel32.dll"), 0u);
}

}  // namespace
