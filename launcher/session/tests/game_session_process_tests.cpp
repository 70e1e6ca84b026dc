// The tracker over real processes: the test helper program posing as the
// starter and the game in a folder of the test's own, so that processes of
// other tests, which live in other folders, are never tracked.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/text.h"
#include "core/unique_handle.h"
#include "launcher/session/game_session.h"
#include "launcher/session/prelaunch_snapshot.h"
#include "launcher/session/tests/fake_game.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using lc::testing::HelperProcess;
using lc::testing::placeFakeGame;
using lc::testing::TempFolder;

// A named event the helper processes wait for; set on destruction, so a
// failed test lets them end.
class GoSignal {
public:
    // The process id and the counter keep names apart between test programs running side by side
    // and between signals of one program. The event is manual-reset, so it stays set and a helper
    // that starts waiting late still gets through.
    GoSignal()
        : name_(L"lc-session-go-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter_)),
          event_(CreateEventW(nullptr, TRUE, FALSE, name_.c_str()))
    {
    }
    // The body runs before the members are destroyed, so the handle is still open here. Setting an
    // event that is already set changes nothing.
    ~GoSignal() { give(); }
    const std::wstring& name() const { return name_; }
    void give() const { SetEvent(event_.get()); }

private:
    static inline std::atomic<int> counter_{0};
    // Must stay declared before event_: members are initialised in this order, and the event is
    // created from this name.
    std::wstring name_;
    lc::UniqueHandle event_;
};

// The session gets a duplicate handle of its own, so it and the HelperProcess can each close
// theirs without affecting the other.
lc::StarterProcess handOver(const HelperProcess& starter)
{
    HANDLE copy = nullptr;
    DuplicateHandle(GetCurrentProcess(), starter.handle(), GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
    return {lc::UniqueHandle(copy), starter.id(), false};
}

// Neutral answers for the hooks that begin() insists on: no log is a start-up crash, and no exit
// code has a code-integrity message, so exit codes are judged by the session's own rules.
lc::GameSession sessionWithoutLaunchTests()
{
    lc::GameSession session;
    session.seams.startupCrashTest = [](std::string_view) { return false; };
    session.seams.codeIntegrityMessage = [](std::uint32_t) { return std::wstring(); };
    return session;
}

// Returns the first match or null. The pointer leads into session.tracked, so it must not be used
// after a poll that may change that list.
const lc::GameProcess* trackedGame(const lc::GameSession& session)
{
    for (const auto& p : session.tracked)
        if (p.exeName == L"gta_sa.exe") return &p;
    return nullptr;
}

TEST(GameSessionProcesses, TheStartedGamesExitCodeDecidesTheEnd)
{
    const struct {
        const char* code;
        // A crash is told by the first poll after the exit. Other codes need the game to be
        // missing for 750 ms: the polls come at 1500, 2000 and 2500, so the misses span 0, 500 and
        // 1000 ms and the third one ends the session.
        std::vector<int> statesAfterExit;  // polls 500 ms apart once the game has ended
        const char* message;
    } cases[] = {
        {"0xC0000005",
         {4},
         "gta_sa.exe завершился с кодом 0xC0000005. Причина завершения пока не подтверждена. Нажмите «Отправить в "
         "поддержку» или «Сохранить отчёт»."},
        {"0", {2, 2, 3}, ""},
        {"1", {2, 2, 3}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        TempFolder temp;
        const fs::path folder = temp / L"Game";
        const fs::path gamePath = placeFakeGame(folder, L"gta_sa.exe");
        const fs::path starterPath = placeFakeGame(folder, L"tvlstarter.exe");
        HelperProcess stray = lc::testing::startFakeGame(temp / L"Other", L"gta_sa.exe");
        // Taken before the starter runs, because processes that already exist at the snapshot are
        // not tracked.
        lc::PreLaunchSnapshot snapshot = lc::takePreLaunchSnapshot(folder);
        const GoSignal startGame, endGame;
        // The starter waits for startGame, launches the game with the remaining arguments and
        // exits with 0; the game in turn waits for endGame and exits with the code of the case.
        HelperProcess starter(starterPath, {L"start", startGame.name(), L"0", gamePath.native(), L"exit",
                                            lc::utf8ToWide(c.code), endGame.name()});

        lc::GameSession session = sessionWithoutLaunchTests();
        session.begin(handOver(starter), std::move(snapshot), 0);
        ASSERT_EQ(session.tracked.size(), 1u);
        EXPECT_EQ(session.tracked[0].exeName, L"tvlstarter.exe") << "named from its image";
        // The session's clock is only this number, so half-second steps and deadlines cost no real
        // waiting.
        std::uint64_t now = 500;
        EXPECT_EQ(session.poll(now), 1);

        startGame.give();
        // The starter exits after launching the game, so waiting for it guarantees that the next
        // poll has a game to find.
        ASSERT_EQ(starter.wait(20000), 0u);
        EXPECT_EQ(session.poll(now += 500), 2);
        const lc::GameProcess* game = trackedGame(session);
        ASSERT_NE(game, nullptr);
        EXPECT_EQ(game->parentProcessId, starter.id());
        EXPECT_EQ(session.tracked.size(), 2u) << "the game of the other folder is not tracked";

        endGame.give();
        // Without this wait the next poll could still find the game alive and the expected states
        // would shift.
        ASSERT_EQ(WaitForSingleObject(game->handle.get(), 20000), WAIT_OBJECT_0);
        // Copied now, since game may no longer be valid after the polls below.
        const DWORD gameId = game->processId;
        for (int expected : c.statesAfterExit) EXPECT_EQ(session.poll(now += 500), expected);
        EXPECT_EQ(lc::wideToUtf8(session.message), c.message);
        if (c.statesAfterExit.back() == 4) {
            ASSERT_TRUE(session.lastExit.has_value());
            EXPECT_EQ(session.lastExit->processId, gameId);
            EXPECT_EQ(session.lastExit->exitCode, 0xC0000005u);
            EXPECT_TRUE(session.report.contains("processLifetimeMs")) << session.report.dump();
            EXPECT_EQ(session.report["gameProcessPreviouslyObserved"], true);
        } else {
            EXPECT_TRUE(session.report.is_null());
        }
    }
}

// Exit code 1 from the starter alone is not decisive, as a game might still appear; the session
// stays in state 1 until 30 s and only then blames the starter.
TEST(GameSessionProcesses, AStarterThatExitsWithoutAGameFailsAtTheDeadlineWithItsConfirmedExit)
{
    TempFolder temp;
    const fs::path folder = temp / L"Game";
    const fs::path starterPath = placeFakeGame(folder, L"tvlstarter.exe");
    lc::PreLaunchSnapshot snapshot = lc::takePreLaunchSnapshot(folder);
    const GoSignal end;
    HelperProcess starter(starterPath, {L"exit", L"1", end.name()});

    lc::GameSession session = sessionWithoutLaunchTests();
    session.begin(handOver(starter), std::move(snapshot), 0);
    EXPECT_EQ(session.poll(500), 1);
    EXPECT_TRUE(session.starterAlive());
    end.give();
    ASSERT_EQ(starter.wait(20000), 1u);
    // Follows the real process at once, without a poll in between.
    EXPECT_FALSE(session.starterAlive());
    EXPECT_EQ(session.poll(1000), 1) << "nothing is decided before 30 s";
    EXPECT_EQ(session.poll(30000), 4);
    EXPECT_EQ(lc::wideToUtf8(session.message),
              "tvlstarter.exe завершился с кодом 0x00000001. Лаунчер не обнаружил запущенную игру. Нажмите «Отправить "
              "в поддержку» или «Сохранить отчёт».");
    ASSERT_TRUE(session.lastExit.has_value());
    EXPECT_EQ(session.lastExit->processId, starter.id());
    EXPECT_EQ(session.exitRecord["failureKind"], "starterExit");
    EXPECT_TRUE(session.exitRecord.contains("processStartDelayMs")) << session.exitRecord.dump();
}

}  // namespace
