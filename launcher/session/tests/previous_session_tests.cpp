/*
 * Exercises the closing of an earlier game session at two levels. The single decisions (which
 * windows to ask, in which order to terminate, whether a process is still the one that was listed)
 * run on hand-built records or on windows of this process. The whole sequence runs against real
 * helper processes started in temporary folders. Its outcome is read from their exit codes: 0
 * after termination by the code under test, 7 after quitting on request, STILL_ACTIVE when left
 * alone.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <vector>

#include "core/text.h"
#include "core/unique_resource.h"
#include "launcher/session/previous_session.h"
#include "launcher/session/tests/fake_game.h"
#include "testing/error_message.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using lc::testing::HelperProcess;
using lc::testing::messageOf;
using lc::testing::startFakeGame;
using lc::testing::TempFolder;

// Leaves the handle, creation time and image path at their defaults, so the record suits only
// checks that go by name or id. The default id serves cases where the id plays no part.
lc::GameProcess named(std::wstring exeName, DWORD id = 1)
{
    lc::GameProcess p;
    p.processId = id;
    p.exeName = std::move(exeName);
    return p;
}

lc::GameProcess ownProcess()
{
    // GetCurrentProcess returns a pseudo handle, a constant that means "the calling process".
    // Duplicating it yields a real handle, which the record can hold through its lease like that
    // of any other process.
    HANDLE self = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    return lc::identifyGameProcess(GetCurrentProcessId(), 0, L"gta_sa.exe", lc::lease(self));
}

// Joins the two 32-bit halves into one count of 100 ns units, so that two exit times compare as
// plain integers. The value has meaning only once the process has ended; 0 means the times could
// not be read.
uint64_t exitTimeOf(HANDLE process)
{
    FILETIME creation{}, exit{}, kernel{}, user{};
    if (!GetProcessTimes(process, &creation, &exit, &kernel, &user)) return 0;
    return (static_cast<uint64_t>(exit.dwHighDateTime) << 32) | exit.dwLowDateTime;
}

// A hidden top-level window of this thread standing in for a game window.
struct OwnWindow {
    const lc::UniqueWindow window{
        CreateWindowExW(0, L"STATIC", L"game", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr)};
    HWND hwnd() const { return window.get(); }
    // PeekMessageW sees only windows of the calling thread, so the window has to be created on the
    // thread that asks. PM_REMOVE takes the message out of the queue, so one posted close is
    // reported once and does not leak into the next check.
    bool receivedClose() const
    {
        MSG msg{};
        return PeekMessageW(&msg, hwnd(), WM_CLOSE, WM_CLOSE, PM_REMOVE) != 0;
    }
};

TEST(PostCloseToProcessWindows, AsksOnlyWindowsOfLiveTargets)
{
    TempFolder temp;
    HelperProcess ended = startFakeGame(temp / L"Game", L"gta_sa.exe");
    HANDLE endedHandle = nullptr;
    // The record gets a handle of its own, because the helper keeps using the original for
    // terminating and waiting.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), ended.handle(), GetCurrentProcess(), &endedHandle, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    TerminateProcess(ended.handle(), 0);
    // TerminateProcess only starts the termination. Without this wait the process could still
    // count as live when the windows are asked.
    ended.wait(5000);
    // Pairs the id of this process, which owns the test window, with the handle of a process that
    // has ended. The id alone would match, so only a look at the handle can keep the window from
    // being asked.
    lc::GameProcess endedWithOurId = named(L"gta_sa.exe", GetCurrentProcessId());
    endedWithOurId.handle = lc::lease(endedHandle);

    struct Case {
        const char* what;
        std::vector<lc::GameProcess> targets;
        bool asked;
    } cases[] = {
        {"live target owning the window", {named(L"tvlstarter.exe", 4), ownProcess()}, true},
        {"no target owns the window", {named(L"gta_sa.exe", 4)}, false},
        {"the owner has ended", {endedWithOurId}, false},
        {"no targets", {}, false},
    };
    OwnWindow window;
    ASSERT_NE(window.hwnd(), nullptr);
    for (const auto& c : cases) {
        // The call has the shape of an EnumWindows callback, with the target list travelling as a
        // pointer in the LPARAM. TRUE is expected even when nothing matches, because FALSE would
        // end the enumeration before later windows are seen.
        EXPECT_TRUE(lc::postCloseToProcessWindows(window.hwnd(), reinterpret_cast<LPARAM>(&c.targets))) << c.what;
        EXPECT_EQ(window.receivedClose(), c.asked) << c.what;
    }
}

// Two windows of one process must both get the message, so the search may not stop at its first
// match.
TEST(PostCloseToProcessWindows, EveryTopLevelWindowOfATargetIsAsked)
{
    OwnWindow first, second;
    lc::postCloseToAllProcessWindows({ownProcess()});
    EXPECT_TRUE(first.receivedClose());
    EXPECT_TRUE(second.receivedClose());
}

// Of the seven names, the first, third and sixth move to the end in their own order, and the other
// four keep theirs in front. Names such as trevalon_cef.exe and brenovahelper.exe show that
// sharing a prefix with a game executable is not enough.
TEST(TerminationOrder, EverythingElseBeforeTheGameExecutablesInListOrder)
{
    std::vector<lc::GameProcess> targets;
    for (const wchar_t* name : {L"gta_sa.exe", L"trevalon_cef.exe", L"trevalon.exe", L"tvlstarter.exe",
                                L"brenovahelper.exe", L"brenova.exe", L"qrdstarter_r.exe"})
        targets.push_back(named(name));
    std::vector<std::wstring> order;
    for (const auto& p : lc::terminationOrder(targets)) order.push_back(p.exeName);
    EXPECT_EQ(order, (std::vector<std::wstring>{L"trevalon_cef.exe", L"tvlstarter.exe", L"brenovahelper.exe",
                                                L"qrdstarter_r.exe", L"gta_sa.exe", L"trevalon.exe", L"brenova.exe"}));
}

TEST(ConfirmsTarget, NeedsTheSameKnownCreationTimeAndTheFolder)
{
    const std::wstring folder = L"c:\\games\\gta";
    auto with = [](uint64_t creationTime, std::wstring image) {
        lc::GameProcess p = named(L"gta_sa.exe");
        p.creationTime = creationTime;
        p.imagePath = std::move(image);
        // An empty path stands for an image that could not be read, which the last case relies on.
        p.imageKnown = !p.imagePath.empty();
        return p;
    };
    // The target was created at 500. A fresh record at 900 is a later process with the same id,
    // and 0 is an unknown time, which counts as a mismatch here. A matching time is still refused
    // when the image lies outside the folder or is unknown.
    const lc::GameProcess target = with(500, L"c:\\games\\gta\\gta_sa.exe");
    struct Case {
        const char* what;
        lc::GameProcess fresh;
        bool confirmed;
    } cases[] = {
        {"same process", with(500, L"c:\\games\\gta\\gta_sa.exe"), true},
        {"id reused by a newer process", with(900, L"c:\\games\\gta\\gta_sa.exe"), false},
        {"creation time unreadable", with(0, L"c:\\games\\gta\\gta_sa.exe"), false},
        {"id reused by a program elsewhere", with(500, L"c:\\windows\\notepad.exe"), false},
        {"image unknown", with(500, L""), false},
    };
    for (const auto& c : cases) EXPECT_EQ(lc::confirmsTarget(target, c.fresh, folder), c.confirmed) << c.what;
}

TEST(ClosePreviousGameSession, FreeFolderReturnsWithoutAskingAnyWindow)
{
    TempFolder temp;
    fs::create_directories(temp / L"Game");
    // Neither helper occupies the folder: one has the right name in another folder, the other runs
    // in a subfolder. Both must survive, and the callback must not run at all.
    HelperProcess elsewhere = startFakeGame(temp / L"Other", L"gta_sa.exe");
    HelperProcess below = startFakeGame(temp / L"Game" / L"cef", L"trevalon_cef.exe");
    std::atomic<bool> cancel{false};
    int asked = 0;
    lc::closePreviousGameSession(temp / L"Game", cancel, [&](const std::vector<lc::GameProcess>&) { ++asked; });
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(elsewhere.wait(0), static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(below.wait(0), static_cast<DWORD>(STILL_ACTIVE));
}

TEST(ClosePreviousGameSession, GameThatClosesWhenAskedIsNotTerminated)
{
    TempFolder temp;
    HelperProcess game = startFakeGame(temp / L"Game", L"gta_sa.exe");
    std::atomic<bool> cancel{false};
    std::vector<DWORD> asked;
    // Stands in for a game that quits on WM_CLOSE with its own exit code.
    lc::closePreviousGameSession(temp / L"Game", cancel, [&](const std::vector<lc::GameProcess>& targets) {
        for (const auto& t : targets) asked.push_back(t.processId);
        // Exit code 7 differs from the 0 that a forced termination leaves, so the final check can
        // tell who ended the process.
        TerminateProcess(game.handle(), 7);
    });
    EXPECT_EQ(asked, std::vector<DWORD>{game.id()});
    EXPECT_EQ(game.wait(5000), 7u);
}

TEST(ClosePreviousGameSession, ProcessesIgnoringCloseAreTerminatedStarterFirst)
{
    TempFolder temp;
    // The folder is passed below with a trailing backslash, so the processes must be found despite
    // that spelling.
    const fs::path folder = temp / L"Game";
    HelperProcess game = startFakeGame(folder, L"gta_sa.exe");
    HelperProcess starter = startFakeGame(folder, L"tvlstarter.exe");
    HelperProcess browser = startFakeGame(folder, L"trevalon_cef.exe");
    HelperProcess elsewhere = startFakeGame(temp / L"Other", L"gta_sa.exe");
    std::atomic<bool> cancel{false};
    // The real window step: the windowless stand-ins have nothing to close.
    lc::closePreviousGameSession(folder.native() + L"\\", cancel);
    EXPECT_EQ(game.wait(5000), 0u);
    EXPECT_EQ(starter.wait(5000), 0u);
    EXPECT_EQ(browser.wait(5000), 0u);
    // Equality is allowed because both exits may fall on the same clock reading.
    EXPECT_LE(exitTimeOf(starter.handle()), exitTimeOf(game.handle()));
    EXPECT_EQ(elsewhere.wait(0), static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_FALSE(lc::isGameRunningIn(folder));
}

TEST(ClosePreviousGameSession, RefusesAnUnresolvableFolderAndStopsWhenCancelled)
{
    std::atomic<bool> cancel{false};
    // An empty path has to fail with a message of its own, before any process is looked for.
    EXPECT_EQ(messageOf([&] { lc::closePreviousGameSession(fs::path(), cancel); }), "Не удалось определить папку игры");

    TempFolder temp;
    HelperProcess game = startFakeGame(temp / L"Game", L"gta_sa.exe");
    cancel = true;
    EXPECT_EQ(messageOf([&] { lc::closePreviousGameSession(temp / L"Game", cancel); }), "Cancelled");
    // Cleared again so that the next call gets as far as the callback, which then cancels in the
    // middle of the run.
    cancel = false;
    // Cancelled while waiting for the windows to close: nothing is terminated.
    EXPECT_EQ(messageOf([&] {
                  lc::closePreviousGameSession(temp / L"Game", cancel,
                                               [&](const std::vector<lc::GameProcess>&) { cancel = true; });
              }),
              "Cancelled");
    // Covers both cancelled calls: neither may have ended the game.
    EXPECT_EQ(game.wait(0), static_cast<DWORD>(STILL_ACTIVE));
}

}  // namespace
