/*
 * Covers where the launcher keeps its data, how its shared log is written and how file versions
 * are read. Folder tests pass a KnownFolderLookup that points into a temporary profile, while the
 * log tests and a few others use the real user profile. Since that log outlives a run and has
 * other writers, the log tests tag their lines with unique markers and look only for those. The
 * concurrency test combines threads with helper processes that start on one named event.
 */
#include <gtest/gtest.h>
#include "testing/error_message.h"

#include <windows.h>

#include <cstring>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "core/file_version.h"
#include "core/folders.h"
#include "core/launcher_log.h"
#include "core/text.h"
#include "core/unique_handle.h"
#include "testing/helper_process.h"
#include "testing/log_watch.h"
#include "testing/temp_folder.h"
#include "testing/versioned_program.h"

namespace fs = std::filesystem;

namespace {

using lc::testing::TempFolder;

using lc::testing::messageOf;

// Stands in for the shell's folder lookup. The root is captured by value, so the returned function
// stays valid after the argument is gone; kinds other than Desktop map to LocalAppData.
lc::KnownFolderLookup lookupIn(const fs::path& root)
{
    return [root](lc::KnownFolder folder) {
        return root / (folder == lc::KnownFolder::Desktop ? L"Desktop" : L"LocalAppData");
    };
}

// An empty path is how a lookup says that the folder could not be resolved.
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
    // Without a lookup this uses the profile of the user running the tests, and the folder stays
    // there afterwards.
    const fs::path folder = lc::userDataFolder();
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(folder, lc::shellKnownFolder(lc::KnownFolder::LocalAppData) / L"TREVALON" / L"Quillard");
}

TEST(Folders, UnresolvableProfileFolderIsReported)
{
    EXPECT_EQ(messageOf([] { lc::userDataFolder(kUnresolvable); }), "Windows profile folder unavailable");
    EXPECT_EQ(messageOf([] { lc::defaultInstallFolder(kUnresolvable); }), "Windows profile folder unavailable");
    // Unlike the two calls above, this one reports an unresolvable folder through an empty path
    // and does not throw.
    EXPECT_TRUE(lc::desktopLauncherPath(kUnresolvable).empty());
}

TEST(Folders, InstallAndDesktopPathsAreBuiltWithoutCreatingAnything)
{
    TempFolder profile;
    EXPECT_EQ(lc::defaultInstallFolder(lookupIn(profile.path())),
              profile / L"LocalAppData" / L"Programs" / L"TREVALON Launcher");
    EXPECT_EQ(lc::desktopLauncherPath(lookupIn(profile.path())), profile / L"Desktop" / L"TrevalonLauncher.exe");
    // Building the paths must leave the disk alone; userDataFolder is the one that creates its
    // chain.
    EXPECT_FALSE(fs::exists(profile / L"LocalAppData"));
    EXPECT_EQ(lc::desktopLauncherPath().filename(), L"TrevalonLauncher.exe");
}

TEST(Folders, LauncherPathIsTheRunningProgram)
{
    // Tied to the name of the test program, so renaming that program means changing this line.
    EXPECT_EQ(lc::launcherExecutablePath().filename(), L"core_tests.exe");
    EXPECT_EQ(lc::launcherFolder(), lc::testing::programFolder());
}

TEST(LogLine, FormatsLocalTimeWithoutLeadingZerosAndTextVerbatim)
{
    // SYSTEMTIME lists year, month, weekday, day, so {2026, 1, 1, 5, ...} is 5 January and the
    // third number never reaches the text. Milliseconds are dropped, not rounded: 23:59:59 with
    // 999 ms stays 23:59:59. A newline inside the text is kept as it is.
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
    // Process id and tick count make the marker unique, so lines from earlier runs in the same log
    // cannot match.
    const std::string marker =
        "log test " + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64()) + " ключ";
    lc::logLine(marker);
    lc::logLine(marker + " second");
    const std::string log = lc::testing::readFile(lc::userDataFolder() / L"launcher.log");
    const auto first = log.find(" " + marker + "\n");
    ASSERT_NE(first, std::string::npos);
    // The search starts at the first line's position, so this also checks that the second line
    // comes after it.
    EXPECT_NE(log.find(" " + marker + " second\n", first), std::string::npos);
}

TEST(LogLine, AnOpenLogDoesNotStopOtherWriters)
{
    // Another program holding the log with full sharing must not lose lines.
    const auto path = lc::userDataFolder() / L"launcher.log";
    // OPEN_ALWAYS creates the log if no line has been written yet. The handle stays open while
    // logLine runs, which is the point of the case.
    lc::UniqueHandle held(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    const std::string marker = "shared log " + std::to_string(GetTickCount64());
    lc::logLine(marker);
    EXPECT_NE(lc::testing::readFile(path).find(marker + "\n"), std::string::npos);
}

TEST(LogLine, SimultaneousWritersInThreadsAndProcessesLoseNoLineAndSplitNone)
{
    // 16 threads and 2 programs with 200 lines each give 18 * 200 = 3600 different lines, all
    // aimed at one file.
    constexpr int kThreads = 16;
    constexpr int kProcesses = 2;
    constexpr int kLines = 200;
    const std::string marker =
        "concurrent log " + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64());
    // Long lines: a write that lands over another writer's shows as a cut line.
    const std::string padding(300, 'x');
    // The event has a name so that the helper programs can open it from their own processes.
    const std::wstring goName =
        L"lc-log-go-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
    // Manual reset: one SetEvent releases all waiters and the event stays set. With automatic
    // reset only a single waiter would get through.
    lc::UniqueHandle go(CreateEventW(nullptr, TRUE, FALSE, goName.c_str()));
    ASSERT_TRUE(go);

    std::set<std::string> expected;
    // Made before the writers start, so that their lines fall into the added part of the log.
    const lc::testing::LogWatch log;
    std::vector<lc::testing::HelperProcess> programs;
    programs.reserve(kProcesses);
    for (int p = 0; p < kProcesses; ++p) {
        const std::string text = marker + " p" + std::to_string(p) + " " + padding;
        programs.emplace_back(lc::testing::helperProgram(),
                              std::vector<std::wstring>{L"log", lc::utf8ToWide(text), std::to_wstring(kLines), goName});
        // Must match what the helper program writes: the text, a space and the line number counted
        // from 0.
        for (int n = 0; n < kLines; ++n) expected.insert(text + " " + std::to_string(n));
    }
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        const std::string text = marker + " t" + std::to_string(t) + " " + padding;
        for (int n = 0; n < kLines; ++n) expected.insert(text + " " + std::to_string(n));
        // The event is captured by reference because it outlives the threads; the text is copied
        // because it ends with this loop pass.
        writers.emplace_back([&go, text] {
            WaitForSingleObject(go.get(), INFINITE);
            for (int n = 0; n < kLines; ++n) lc::logLine(text + " " + std::to_string(n));
        });
    }
    // A helper that is still starting up finds the event already set and goes straight on.
    SetEvent(go.get());
    // The threads are joined before the ASSERT below, which can leave the function; destroying a
    // joinable std::thread would end the whole program.
    for (auto& writer : writers) writer.join();
    for (auto& program : programs) ASSERT_EQ(program.wait(60000), 0u);

    // Every line of ours is one time stamp followed by one whole text.
    const std::regex stamp(R"(\d+-\d+-\d+ \d+:\d+:\d+ )");
    std::istringstream added(log.added());
    // A multiset keeps repeats, so a line written twice is noticed as well as a lost one.
    std::multiset<std::string> found;
    std::size_t damaged = 0;
    for (std::string line; std::getline(added, line);) {
        const auto at = line.find(marker);
        // Other programs and tests may write to the same log; their lines are not judged.
        if (at == std::string::npos) continue;
        // regex_match has to cover the whole prefix, so the remains of another line in front of
        // the stamp count as damage, just like a text that was cut or run together.
        if (!std::regex_match(line.substr(0, at), stamp) || !expected.contains(line.substr(at))) ++damaged;
        found.insert(line.substr(at));
    }
    EXPECT_EQ(damaged, 0u);
    EXPECT_EQ(found.size(), expected.size());
    std::size_t missing = 0;
    // Exactly one copy is right; none and two both count as missing.
    for (const auto& line : expected) missing += found.count(line) != 1;
    EXPECT_EQ(missing, 0u);
}

// A version-information block as GetFileVersionInfoW fills it.
std::vector<unsigned char> versionBlock(DWORD ms, DWORD ls, DWORD signature = VS_FFI_SIGNATURE)
{
    // Widened to 64 bits before the shift, which would otherwise be undefined for a 32-bit value.
    // For example 0x00020000 and 0x00750000 give 0x0002000000750000.
    return lc::testing::versionInfoBlock(std::uint64_t{ms} << 32 | ls, signature);
}

TEST(FileVersion, PacksTheFourPartsInVersionOrder)
{
    EXPECT_EQ(lc::fileVersionFromInfo(versionBlock(0x00020000, 0x00750000).data()), (2ull << 48) | (117ull << 16));
    EXPECT_EQ(lc::fileVersionFromInfo(versionBlock(0x00010002, 0x00030004).data()),
              (1ull << 48) | (2ull << 32) | (3ull << 16) | 4ull);
    // With a wrong signature the block is not believed and gives 0, although it holds version 2.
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
    // The number depends on the system, so only its presence is checked.
    EXPECT_GT(lc::fileVersion(fs::path(system) / L"kernel32.dll"), 0u);
}

}  // namespace
