// The stand-in program as the launcher meets it in a real start: one copy as
// the starter that starts another copy as the game, which shows a window,
// writes the client's crash log and ends with a crash code. The starter is
// given no arguments of the test's own, as the launcher's command line leaves
// no room for them: the plan alone tells each copy its part.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "core/text.h"
#include "launcher/session/game_process.h"
#include "launcher/session/game_session.h"
#include "launcher/session/prelaunch_snapshot.h"
#include "testing/fake_program.h"
#include "testing/helper_process.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using lc::testing::FakePlan;
using lc::testing::HelperProcess;
using lc::testing::placeFakeProgram;
using lc::testing::ReadyEvent;
using lc::testing::TempFolder;
using nlohmann::json;

// Milliseconds. Far shorter than the 120000 the game is told to stay, so an end seen within this
// wait comes from the close message and not from the stay running out.
constexpr DWORD kWait = 20000;
// Line endings are mixed, and the file is later compared with this text byte for byte, so the text
// must pass through the plan and onto disk unchanged.
constexpr const char* kCrashLog =
    "Assembly version: 1.2.3\r\n"
    "Crashed in: gta_sa.exe\r\n"
    "Stacktrace:\n"
    "1# 0x00401000 (GTA_SA.EXE + 0x5F)\n";

// The session gets a duplicate because both sides close what they own: one shared handle would be
// closed twice, and the test still waits on the starter through its own.
lc::StarterProcess handOver(const HelperProcess& starter)
{
    HANDLE copy = nullptr;
    DuplicateHandle(GetCurrentProcess(), starter.handle(), GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
    return {lc::UniqueHandle(copy), starter.id(), false};
}

// The result points into the list, so the list must outlive it. Asking for the folder too keeps
// out a game that happens to run elsewhere on the machine.
const lc::GameProcess* gameIn(const lc::GameProcessList& list, const std::wstring& folderKey)
{
    for (const auto& p : list.processes)
        if (p.exeName == L"gta_sa.exe" && p.runsInFolder(folderKey)) return &p;
    return nullptr;
}

TEST(FakeStarterChain, TheStarterStartsTheGameWhoseCloseCrashAndLogTheSessionSees)
{
    TempFolder temp;
    const fs::path folder = temp / L"Game";
    // Declared after temp and so destroyed before it, while the folder still exists.
    const lc::testing::ProgramsOfFolderEnd leftovers(folder);
    const fs::path starterPath = placeFakeProgram(folder, L"tvlstarter.exe");
    placeFakeProgram(folder, L"gta_sa.exe");
    const FakePlan plan;
    const ReadyEvent gameReady;
    // Both parts are written before anything starts. The ready event belongs to the game's entry,
    // so waiting for it covers the whole chain, and the starter ends with 0 while the game stays.
    plan.write(json::array({
        {{"when", "tvlstarter.exe"},
         {"startProgram", "gta_sa.exe"},
         {"startDelayMs", 300},
         {"startArguments", "-c -n maxim_orlov"},
         {"exitCode", 0}},
        {{"when", "gta_sa.exe"},
         {"window", "obey"},
         {"readyEvent", gameReady.name()},
         {"sleepMs", 120000},
         {"write", json::object({{"crashlog.log", kCrashLog}})},
         {"exitCode", "0xC0000005"}},
    }));

    // Taken while the folder holds two programs and no crash log, so the log that appears later
    // belongs to this run.
    lc::PreLaunchSnapshot snapshot = lc::takePreLaunchSnapshot(folder);
    // Copied now because the snapshot is moved into the session below.
    const std::wstring folderKey = snapshot.gameFolder;
    HelperProcess starter(starterPath, {});
    lc::GameSession session;
    // These two answers are fixed so that the outcome does not hang on them; the other seams are
    // left as they are, and the session watches real processes.
    session.seams.startupCrashTest = [](std::string_view) { return false; };
    session.seams.codeIntegrityMessage = [](std::uint32_t) { return std::wstring(); };
    session.begin(handOver(starter), std::move(snapshot), 0);
    // The session's clock is the test's own: it advances 500 with each poll, however long the real
    // waits take.
    std::uint64_t now = 0;

    // Must come before the listing, which could otherwise run before the game exists.
    ASSERT_TRUE(gameReady.wait(kWait)) << "the starter started no game";
    const lc::GameProcessList list = lc::listGameProcesses();
    const lc::GameProcess* game = gameIn(list, folderKey);
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->parentProcessId, starter.id());
    EXPECT_EQ(starter.wait(kWait), 0u);
    // The starter has ended with 0 and the game is alive, so this answer shows that the session
    // has passed from one to the other.
    EXPECT_EQ(session.poll(now += 500), lc::kSessionRunning);

    // Stays null unless a run carries the game's process id, which the assertion after the loop
    // relies on.
    json gameRun;
    for (const json& run : plan.runs())
        if (run["pid"] == game->processId) gameRun = run;
    ASSERT_FALSE(gameRun.is_null()) << "the game recorded no run";
    EXPECT_EQ(lc::utf8ToWide(gameRun["commandLine"].get<std::string>()),
              L"\"" + (folder / L"gta_sa.exe").native() + L"\" -c -n maxim_orlov");
    EXPECT_EQ(lc::utf8ToWide(gameRun["folder"].get<std::string>()), folder.native());

    // Closing its window ends the stay; the crash log is written on the way out.
    const std::vector<HWND> windows = lc::testing::topLevelWindowsOf(game->processId);
    ASSERT_EQ(windows.size(), 1u);
    PostMessageW(windows[0], WM_CLOSE, 0, 0);
    // The list still holds this handle, so the exit code can be read after the process is gone.
    ASSERT_EQ(WaitForSingleObject(game->handle.get(), kWait), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(game->handle.get(), &code);
    EXPECT_EQ(code, 0xC0000005u);
    EXPECT_EQ(lc::testing::readFile(folder / L"crashlog.log"), kCrashLog);

    EXPECT_EQ(session.poll(now += 500), lc::kSessionFailed);
    EXPECT_NE(session.crashLogText.find(L"Код выхода Windows: 0xC0000005"), std::wstring::npos)
        << lc::wideToUtf8(session.crashLogText);
    ASSERT_TRUE(session.lastExit.has_value());
    EXPECT_EQ(session.lastExit->exitCode, 0xC0000005u);
}

TEST(FakeStarterChain, ExitCodesArriveUnchangedWhetherWrittenAsNumberOrText)
{
    // 3221225477 is 0xC0000005 in decimal and too large for a signed 32-bit number; the rows with
    // the high bit set would show a lossy conversion on the way.
    const struct {
        json code;
        DWORD expected;
    } cases[] = {
        {0, 0},
        {1, 1},
        {577, 577},
        {3221225477u, 0xC0000005},
        {"0xC0000005", 0xC0000005},
        {"0xC0000409", 0xC0000409},
        {"0xFFFFFFFF", 0xFFFFFFFF},
    };
    TempFolder temp;
    const fs::path program = placeFakeProgram(temp.path(), L"gta_sa.exe");
    const FakePlan plan;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code.dump());
        // One copied program serves all rows, so the plan must be rewritten before each start.
        plan.write(json::array({{{"exitCode", c.code}}}));
        HelperProcess run(program, {});
        EXPECT_EQ(run.wait(kWait), c.expected);
    }
}

TEST(FakeStarterChain, AWindowThatObeysCloseEndsAndOneThatIgnoresItStays)
{
    const struct {
        const char* mode;
        bool ends;
    } cases[] = {{"obey", true}, {"ignore", false}};
    TempFolder temp;
    const fs::path program = placeFakeProgram(temp.path(), L"gta_sa.exe");
    const FakePlan plan;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // A new event for each row: one already set by the previous copy would end the wait before
        // this copy has its window.
        const ReadyEvent ready;
        plan.write(json::array(
            {{{"window", c.mode}, {"readyEvent", ready.name()}, {"sleepMs", 120000}, {"exitCode", 7}}}));
        HelperProcess run(program, {});
        ASSERT_TRUE(ready.wait(kWait));
        const std::vector<HWND> windows = lc::testing::topLevelWindowsOf(run.id());
        ASSERT_EQ(windows.size(), 1u);
        wchar_t title[64] = {};
        GetWindowTextW(windows[0], title, 64);
        EXPECT_STREQ(title, L"gta_sa.exe");
        // Sent, not posted: the window has answered once the call returns.
        DWORD_PTR answer = 0;
        ASSERT_NE(SendMessageTimeoutW(windows[0], WM_CLOSE, 0, 0, SMTO_BLOCK, kWait, &answer), 0);
        if (c.ends) {
            EXPECT_EQ(run.wait(kWait), 7u);
        } else {
            EXPECT_TRUE(IsWindow(windows[0]));
            // A wait of 0 only looks. STILL_ACTIVE means the copy has not ended, and the planned
            // code 7 cannot be mistaken for it.
            EXPECT_EQ(run.wait(0), static_cast<DWORD>(STILL_ACTIVE));
        }
    }
}

}  // namespace
