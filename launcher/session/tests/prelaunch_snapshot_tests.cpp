/*
 * Tests the record of what was running before a launch and the two questions asked of it: whether
 * another session is in the way, and whether a given process was already there. The rules are
 * first checked on hand-made snapshots with chosen ids and times. The later tests start helper
 * processes under game names in temporary folders and go through the real enumeration. Times are
 * FILETIME ticks as 64-bit numbers, with 0 meaning unknown.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>

#include "core/text.h"
#include "launcher/session/prelaunch_snapshot.h"
#include "launcher/session/tests/fake_game.h"
#include "testing/error_message.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using lc::testing::HelperProcess;
using lc::testing::messageOf;
using lc::testing::startFakeGame;
using lc::testing::TempFolder;

lc::GameProcess record(DWORD id, uint64_t creationTime, std::wstring exeName = L"gta_sa.exe",
                       std::wstring imagePath = L"")
{
    lc::GameProcess p;
    p.processId = id;
    p.creationTime = creationTime;
    p.exeName = std::move(exeName);
    p.imagePath = std::move(imagePath);
    // Tests the member, since the parameter has been moved from by now. An empty path therefore
    // means that the image could not be determined.
    p.imageKnown = !p.imagePath.empty();
    return p;
}

uint64_t systemTimeNow()
{
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    // Windows hands the time over in two 32-bit halves; joined, they compare directly with the
    // creation times and the snapshot time.
    return (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

TEST(PreLaunchSnapshot, DefaultIsEmptyAndOk)
{
    const lc::PreLaunchSnapshot snapshot;
    EXPECT_TRUE(snapshot.gameFolder.empty());
    EXPECT_TRUE(snapshot.processes.ok);
    EXPECT_TRUE(snapshot.processes.processes.empty());
    EXPECT_EQ(snapshot.snapshotTime, 0u);
    EXPECT_EQ(snapshot.crashLogWriteTime, 0u);
    EXPECT_FALSE(snapshot.otherSessionRunning());
}

// A process is ignored only if its name is that of a browser helper, its image is known and that
// image is not directly in the game folder. A subfolder such as cef counts as another folder.
// Whatever is uncertain, an unknown image or a failed enumeration, counts as a running session.
TEST(PreLaunchSnapshot, OtherSessionIgnoresOnlyBrowserHelpersOfOtherFolders)
{
    struct Case {
        const char* what;
        bool ok;
        lc::GameProcess process;
        bool running;
    } cases[] = {
        {"game of another folder", true, record(1, 5, L"gta_sa.exe", L"c:\\other\\gta_sa.exe"), true},
        {"starter with unknown image", true, record(1, 5, L"tvlstarter.exe"), true},
        {"helper of another folder", true, record(1, 5, L"brenovahelper.exe", L"c:\\other\\brenovahelper.exe"), true},
        {"browser helper of another folder", true, record(1, 5, L"trevalon_cef.exe", L"c:\\other\\trevalon_cef.exe"),
         false},
        {"browser helper in a subfolder", true,
         record(1, 5, L"brenova_cef.exe", L"c:\\games\\gta\\cef\\brenova_cef.exe"), false},
        {"browser helper with unknown image", true, record(1, 5, L"trevalon_cef.exe"), true},
        {"browser helper of the game folder", true,
         record(1, 5, L"brenova_cef.exe", L"c:\\games\\gta\\brenova_cef.exe"), true},
        {"failed enumeration", false, record(1, 5, L"trevalon_cef.exe", L"c:\\other\\trevalon_cef.exe"), true},
    };
    for (const auto& c : cases) {
        lc::PreLaunchSnapshot snapshot;
        // Lower case without a trailing backslash, the same form as the image paths in the cases.
        snapshot.gameFolder = L"c:\\games\\gta";
        snapshot.processes.ok = c.ok;
        snapshot.processes.processes = {c.process};
        EXPECT_EQ(snapshot.otherSessionRunning(), c.running) << c.what;
    }
}

TEST(PreLaunchSnapshot, ContainsByCreationBeforeTheSnapshotOrByConfirmedId)
{
    lc::PreLaunchSnapshot snapshot;
    snapshot.snapshotTime = 1000;
    // The three entries differ in their times: known and before the snapshot at 1000, unknown, and
    // known but after it.
    snapshot.processes.processes = {record(10, 500), record(11, 0), record(12, 2000)};
    // Creation before the snapshot is enough without a listed id. Otherwise the id must be listed
    // and the times must not contradict it: 10 at 1500 against the listed 500 is a reused id,
    // while a 0 on either side leaves the id to decide.
    struct Case {
        const char* what;
        lc::GameProcess process;
        bool contained;
    } cases[] = {
        {"created before, id not listed", record(99, 900), true},
        {"new process reusing a listed id", record(10, 1500), false},
        {"listed id with unknown time in the snapshot", record(11, 1500), true},
        {"listed id with equal time", record(12, 2000), true},
        {"listed id, time of the process unknown", record(10, 0), true},
        {"new id with unknown time", record(99, 0), false},
        {"new id created after", record(99, 1500), false},
    };
    for (const auto& c : cases) EXPECT_EQ(snapshot.contains(c.process), c.contained) << c.what;

    // The same process was contained while the time was 1000. With 0 the age rule drops out, and
    // its id is not listed.
    snapshot.snapshotTime = 0;
    EXPECT_FALSE(snapshot.contains(record(99, 900))) << "no snapshot time, nothing is older";
}

TEST(TakePreLaunchSnapshot, RefusesAMissingFolderOrAFile)
{
    TempFolder temp;
    lc::testing::writeFile(temp / L"file", "x");
    for (const fs::path& folder : {temp / L"missing", temp / L"file"}) {
        EXPECT_EQ(messageOf([&] { lc::takePreLaunchSnapshot(folder); }), "Game directory is unavailable")
            << lc::wideToUtf8(folder.native());
    }
}

TEST(TakePreLaunchSnapshot, RecordsFolderKeyTimeAndCrashLogTime)
{
    TempFolder temp;
    const fs::path game = temp / L"Game";
    fs::create_directories(game);

    const uint64_t before = systemTimeNow();
    // The trailing backslash must not change the key, or image folders would no longer compare
    // equal to the game folder.
    lc::PreLaunchSnapshot snapshot = lc::takePreLaunchSnapshot(game.native() + L"\\");
    EXPECT_EQ(snapshot.gameFolder, lc::normalizedPathKey(game));
    EXPECT_TRUE(snapshot.processes.ok);
    // The snapshot time is not known in advance, so it is held between a clock reading before the
    // call and one after it.
    EXPECT_GE(snapshot.snapshotTime, before);
    EXPECT_LE(snapshot.snapshotTime, systemTimeNow());
    EXPECT_EQ(snapshot.crashLogWriteTime, 0u) << "no crash log";

    lc::testing::writeFile(game / L"crashlog.log", "old crash");
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // The expected value comes from the file system itself, so the comparison can be exact with no
    // allowance for clock differences.
    ASSERT_TRUE(GetFileAttributesExW((game / L"crashlog.log").c_str(), GetFileExInfoStandard, &data));
    const uint64_t written =
        (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    EXPECT_EQ(lc::takePreLaunchSnapshot(game).crashLogWriteTime, written);

    fs::remove(game / L"crashlog.log");
    // A folder has a write time too, so asking for attributes alone would give a value other than
    // 0 here.
    fs::create_directories(game / L"crashlog.log");
    EXPECT_EQ(lc::takePreLaunchSnapshot(game).crashLogWriteTime, 0u) << "a folder is no crash log";
}

// Other tests start stand-ins of their own at the same time, so the answer
// is judged on this test's processes as the real enumeration recorded them.
lc::PreLaunchSnapshot keepOnly(lc::PreLaunchSnapshot snapshot, DWORD processId)
{
    auto& listed = snapshot.processes.processes;
    // remove_if only moves the kept entries to the front; erase then cuts off the rest. The
    // enumeration's ok flag stays as it was.
    listed.erase(std::remove_if(listed.begin(), listed.end(),
                                [&](const lc::GameProcess& p) { return p.processId != processId; }),
                 listed.end());
    return snapshot;
}

TEST(TakePreLaunchSnapshot, GameOfAnotherFolderIsAnOtherSessionButItsBrowserHelperIsNot)
{
    TempFolder temp;
    const fs::path game = temp / L"Game";
    fs::create_directories(game);
    struct Case {
        const wchar_t* folder;
        const wchar_t* name;
        bool running;
    } cases[] = {
        {L"Other", L"trevalon_cef.exe", false},
        {L"Game", L"trevalon_cef.exe", true},
        {L"Other", L"gta_sa.exe", true},
        {L"Other", L"tvlstarter.exe", true},
    };
    for (const auto& c : cases) {
        HelperProcess running = startFakeGame(temp / c.folder, c.name);
        const auto snapshot = keepOnly(lc::takePreLaunchSnapshot(game), running.id());
        // Stops here if the helper was not listed, because the next line reads element 0.
        ASSERT_EQ(snapshot.processes.processes.size(), 1u) << lc::wideToUtf8(c.name);
        EXPECT_TRUE(snapshot.processes.processes[0].imageKnown);
        EXPECT_EQ(snapshot.otherSessionRunning(), c.running)
            << lc::wideToUtf8(c.folder) << " " << lc::wideToUtf8(c.name);
    }
}

TEST(TakePreLaunchSnapshot, ContainsWhatRanBeforeButNotWhatStartedAfter)
{
    TempFolder temp;
    fs::create_directories(temp / L"Game");
    HelperProcess before = startFakeGame(temp / L"Other", L"gta_sa.exe");
    // Taken between the two starts: the first helper is in its list, the second is created after
    // its time.
    const auto snapshot = lc::takePreLaunchSnapshot(temp / L"Game");
    HelperProcess after = startFakeGame(temp / L"Later", L"gta_sa.exe");

    // A new enumeration supplies both processes with their recorded creation times, which contains
    // needs besides the id.
    const auto list = lc::listGameProcesses();
    auto find = [&](DWORD id) {
        return std::find_if(list.processes.begin(), list.processes.end(),
                            [&](const lc::GameProcess& p) { return p.processId == id; });
    };
    // Both iterators are dereferenced below, so a missing process has to end the test here.
    ASSERT_NE(find(before.id()), list.processes.end());
    ASSERT_NE(find(after.id()), list.processes.end());
    EXPECT_TRUE(snapshot.contains(*find(before.id())));
    EXPECT_FALSE(snapshot.contains(*find(after.id()))) << "started after the snapshot";
}

TEST(IsGameExecutableRunningIn, OnlyAGameExecutableDirectlyInTheFolderCounts)
{
    TempFolder temp;
    const fs::path game = temp / L"Game";
    fs::create_directories(game);
    EXPECT_FALSE(lc::isGameExecutableRunningIn(game));
    // An empty path matches no folder and gives false without an error.
    EXPECT_FALSE(lc::isGameExecutableRunningIn(fs::path()));
    {
        // Three near misses at once: a starter in the folder itself, a game executable one level
        // below, and one in a folder beside it.
        HelperProcess starter = startFakeGame(game, L"tvlstarter.exe");
        HelperProcess below = startFakeGame(game / L"bin", L"gta_sa.exe");
        HelperProcess elsewhere = startFakeGame(temp / L"Other", L"trevalon.exe");
        EXPECT_FALSE(lc::isGameExecutableRunningIn(game));
    }
    // Each name is started alone, so one that was not recognised could not hide behind another.
    for (const wchar_t* name : {L"gta_sa.exe", L"Brenova.exe", L"trevalon.exe"}) {
        HelperProcess running = startFakeGame(game, name);
        EXPECT_TRUE(lc::isGameExecutableRunningIn(game)) << lc::wideToUtf8(name);
    }
}

}  // namespace
