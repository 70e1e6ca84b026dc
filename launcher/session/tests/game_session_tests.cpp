/*
 * Runs a game session through scripted process lists and checks when it decides, with which state
 * and message, and which record it leaves. The small builders make a starter, a game and a second
 * starter whose ids and parents fit together, and the Outcome builders state the expected end.
 * StoryRun feeds the story to the session in polls on a simulated clock, so a minute of waiting
 * takes no real time. The later tests look at single facts of such runs and at what begin(),
 * clearTracking() and reset() do to the session's state.
 */
#include <gtest/gtest.h>

#include "core/text.h"
#include "launcher/session/game_session.h"
#include "launcher/session/tests/session_story.h"

namespace {

using lc::testing::kNever;
using lc::testing::Story;
using lc::testing::StoryProcess;
using lc::testing::StoryRun;
using lc::testing::Where;

// A fixed file time is enough here, since these stories involve no real files whose times would
// have to fit it.
constexpr std::uint64_t kSnapshotTime = 134'000'000'000'000'000ull;
// Written in lower case because startupCrashFolder() is compared with it character by character.
const std::wstring kFolder = L"c:\\games\\trevalon";
// This and the other sentences that begin with a space are appended to an exit message, so the
// space is the separator.
const std::wstring kAskForReport = L" Нажмите «Отправить в поддержку» или «Сохранить отчёт».";
const std::wstring kNotStarted = L"Клиент не запустился. Закройте окно загрузки, если оно открыто, и попробуйте снова.";
const std::wstring kCannotWatch = L"Windows не позволяет проверить состояние игры. Лаунчер восстановлен.";
const std::wstring kUnconfirmed = L" Причина завершения пока не подтверждена.";
const std::wstring kNoGameSeen = L" Лаунчер не обнаружил запущенную игру.";

// Id 100 is the parent that the other builders refer to. By default the starter never ends.
StoryProcess starter(std::uint64_t endMs = kNever, DWORD code = 0)
{
    return {.id = 100, .name = L"tvlstarter.exe", .endMs = endMs, .code = code};
}

// A child of the starter with id 100. Its appearMs should lie within that starter's life if the
// launch is to be recognised through the parent.
StoryProcess game(std::uint64_t appearMs, std::uint64_t endMs = kNever, DWORD code = 0)
{
    return {.id = 200, .name = L"gta_sa.exe", .parent = 100, .appearMs = appearMs, .endMs = endMs, .code = code};
}

// Appears at 1000 ms, while the first starter of the stories using it still runs until 2000, so
// both exits belong to the same launch.
StoryProcess secondStarter(std::uint64_t endMs, DWORD code)
{
    return {.id = 101, .name = L"tvlstarter_r.exe", .parent = 100, .appearMs = 1000, .endMs = endMs, .code = code};
}

// An unwritten record is JSON null, on which value() would throw. Returning an empty string lets
// the expected "" mean that no such record was made.
std::string memberOf(const nlohmann::json& record, const char* key)
{
    return record.is_object() ? record.value(key, std::string()) : std::string();
}

// How a story ends: the state, the poll that returned it, the player's
// message, and which record was written.
struct Outcome {
    int state;
    // Milliseconds of the story, not the absolute tick that poll() receives.
    std::uint64_t atMs;
    std::wstring message;
    const char* observation = "";  // "launcherObservation" of the observation record
    const char* exitKind = "";     // "failureKind" of the exit record
};

// A normal end leaves the message empty and both record kinds at "", so the test also proves that
// nothing was recorded.
Outcome ended(std::uint64_t atMs)
{
    return {3, atMs, L""};
}
// The observation is set to "" explicitly only to reach the last member of the aggregate.
Outcome failedWithExit(std::uint64_t atMs, std::wstring message, const char* exitKind)
{
    return {4, atMs, std::move(message), "", exitKind};
}
// Leaves exitKind empty: when the launcher only observed a failure, no exit record may claim to
// explain it.
Outcome failedWithObservation(std::uint64_t atMs, std::wstring message, const char* observation)
{
    return {4, atMs, std::move(message), observation};
}
// For failures told by their message alone, as when Windows refuses a signature: neither record is
// expected.
Outcome failed(std::uint64_t atMs, std::wstring message)
{
    return {4, atMs, std::move(message)};
}

// Polls fall on multiples of 500 ms. A game gone at 20000 is missed at 20000 and 20500, but the
// misses are 750 ms apart only at 21000, which ends the story. A crash code needs no second miss
// and is decided at 20000.
TEST(GameSessionWatch, EndsEachStoryAtTheRightPollWithItsMessageAndRecord)
{
    struct Case {
        const char* what;
        // After the processes come the switch for the starter's status option and the times
        // between which listing the processes fails. Without the last time the failure goes on to
        // the end of the story.
        Story story;
        Outcome outcome;
    };
    // A failing process list is tolerated for 30 s once nothing of the launch is alive: failing
    // from 5000 with the starter gone gives 35000. A live starter stretches this to 60000, and a
    // live game bridges even 45 s. If the game ends at 45000 after 40 s of failure, the tolerance
    // is already used up and that poll fails. A failure from 9000 to 30000 lasts only 21 s, so the
    // misses are counted from 30000 and the end comes at 31000.
    const std::vector<Case> cases = {
        {"game runs and exits with 0: two misses 750 ms apart end it",
         {{starter(3000), game(2000, 20000)}},
         ended(21000)},
        {"game exits with 1 after running: a normal end", {{starter(3000), game(2000, 20000, 1)}}, ended(21000)},
        {"game crashes with an access violation",
         {{starter(3000), game(2000, 20000, 0xC0000005)}},
         failedWithExit(20000, L"gta_sa.exe завершился с кодом 0xC0000005." + kUnconfirmed + kAskForReport,
                        "gameExit")},
        {"game ends with the stack-overrun crash code",
         {{starter(3000), game(2000, 20000, 0xC0000409)}},
         failedWithExit(20000, L"gta_sa.exe завершился с кодом 0xC0000409." + kUnconfirmed + kAskForReport,
                        "gameExit")},
        {"0x80000003 is no crash code: a normal end", {{starter(3000), game(2000, 20000, 0x80000003)}}, ended(21000)},
        {"Windows refuses the game's signature (577)",
         {{starter(3000), game(2000, 20000, 577)}},
         failed(20000, L"signature refused")},
        {"a code-integrity status is told as such, not as a crash",
         {{starter(3000), game(2000, 20000, 0xC0000428)}},
         failed(20000, L"signature refused")},
        {"a refused starter fails while starting", {{starter(1000, 577)}}, failed(1000, L"signature refused")},
        {"starter gone early with 1 and no game: decided at 30 s",
         {{starter(3000, 1)}},
         failedWithExit(30000, L"tvlstarter.exe завершился с кодом 0x00000001." + kNoGameSeen + kAskForReport,
                        "starterExit")},
        {"starter gone early with 0 and no game: timed out at 30 s",
         {{starter(3000)}},
         failedWithObservation(30000, kNotStarted, "gameStartupTimedOut")},
        {"starter keeps running without a game: timed out at 60 s",
         {{starter()}},
         failedWithObservation(60000, kNotStarted, "gameStartupTimedOut")},
        {"route failure with the status option fails at once",
         {{starter(3000, 20002)}, true},
         failedWithExit(3000, L"Не удалось подключиться к SELTIS. Попробуйте войти снова.", "starterExit")},
        {"route failure without the status option waits for 30 s",
         {{starter(3000, 20002)}},
         failedWithExit(30000, L"tvlstarter.exe завершился с кодом 0x00004E22." + kAskForReport, "starterExit")},
        {"a crashed starter is replaced only by another crash",
         {{starter(2000, 0xC0000005), secondStarter(4000, 1)}},
         failedWithExit(30000, L"tvlstarter.exe завершился с кодом 0xC0000005." + kAskForReport, "starterExit")},
        {"otherwise the last starter to exit explains the start",
         {{starter(2000, 1), secondStarter(4000, 5)}},
         failedWithExit(30000, L"tvlstarter_r.exe завершился с кодом 0x00000005." + kAskForReport, "starterExit")},
        {"another process's exit is named in the time-out",
         {{starter(3000),
           StoryProcess{
               .id = 400, .name = L"brenovahelper.exe", .parent = 100, .appearMs = 1000, .endMs = 2500, .code = 3}}},
         failedWithObservation(30000, L"brenovahelper.exe завершился с кодом 0x00000003." + kAskForReport,
                               "gameStartupTimedOut")},
        {"a starter of unknown image holds the decision until 60 s",
         {{starter(3000), StoryProcess{.id = 300,
                                       .name = L"qrdstarter.exe",
                                       .parent = 100,
                                       .appearMs = 1000,
                                       .where = Where::Unknown,
                                       .handle = false}}},
         failedWithObservation(60000, kNotStarted, "gameStartupTimedOut")},
        {"a child game of unknown image counts as the game",
         {{starter(3000), StoryProcess{.id = 200,
                                       .name = L"gta_sa.exe",
                                       .parent = 100,
                                       .appearMs = 2000,
                                       .endMs = 10000,
                                       .where = Where::Unknown,
                                       .handle = false}}},
         ended(11000)},
        {"a game of another folder is never tracked",
         {{starter(), StoryProcess{.id = 200, .name = L"gta_sa.exe", .appearMs = 2000, .where = Where::OtherFolder}}},
         failedWithObservation(60000, kNotStarted, "gameStartupTimedOut")},
        {"a game that ran before the snapshot is never tracked",
         {{starter(3000), StoryProcess{.id = 200, .name = L"gta_sa.exe", .beforeSnapshot = true}}},
         failedWithObservation(30000, kNotStarted, "gameStartupTimedOut")},
        {"a child of a reused parent id is not ours",
         {{starter(1000),
           StoryProcess{.id = 100, .name = L"trevalon_cef.exe", .appearMs = 1500, .where = Where::OtherFolder},
           StoryProcess{.id = 200,
                        .name = L"gta_sa.exe",
                        .parent = 100,
                        .appearMs = 2000,
                        .where = Where::Unknown,
                        .handle = false}}},
         failedWithObservation(30000, kNotStarted, "gameStartupTimedOut")},
        {"enumeration failing within the tolerance while starting",
         {{starter(), game(25000, 40000)}, false, 1000, 20000},
         ended(41000)},
        {"enumeration failing 30 s after the starter is gone",
         {{starter(2000)}, false, 5000},
         failedWithObservation(35000, kCannotWatch, "processSnapshotUnavailable")},
        {"a live starter carries a failing enumeration to 60 s",
         {{starter()}, false, 5000},
         failedWithObservation(60000, kCannotWatch, "processSnapshotUnavailable")},
        {"a live game carries a failing enumeration of 45 s",
         {{starter(3000), game(2000, 60000)}, false, 5000, 50000},
         ended(61000)},
        {"a failing enumeration past the tolerance once the game ended",
         {{starter(3000), game(2000, 45000)}, false, 5000},
         failedWithObservation(45000, kCannotWatch, "processSnapshotUnavailable")},
        {"a failing enumeration shorter than the tolerance after the game ended",
         {{starter(3000), game(2000, 10000)}, false, 9000, 30000},
         ended(31000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new session for each story, so that no tracked process or record carries over into the
        // next one.
        StoryRun run(c.story, kFolder, kSnapshotTime);
        run.begin();
        const auto end = run.run();
        EXPECT_EQ(end.state, c.outcome.state);
        // The time matters as much as the state: a session that decides one poll too early or too
        // late fails here.
        EXPECT_EQ(end.atMs, c.outcome.atMs);
        // Converted to UTF-8 so that a mismatch prints the Russian text legibly.
        EXPECT_EQ(lc::wideToUtf8(run.session.message), lc::wideToUtf8(c.outcome.message));
        // Both records are checked in each story, so one that is written when it should not be is
        // caught as well.
        EXPECT_EQ(memberOf(run.session.observation, "launcherObservation"), c.outcome.observation);
        EXPECT_EQ(memberOf(run.session.exitRecord, "failureKind"), c.outcome.exitKind);
    }
}

// With the status option on, code 20002 is understood as a route failure. The exit record carries
// that mark next to the ordinary starter exit, so the cause is not lost behind the generic
// "starterExit".
TEST(GameSessionWatch, RouteFailureIsMarkedOnTheConfirmedStarterExit)
{
    StoryRun run({{starter(3000, 20002)}, true}, kFolder, kSnapshotTime);
    run.begin();
    ASSERT_EQ(run.run().state, 4);
    EXPECT_EQ(memberOf(run.session.exitRecord, "starterFailure"), "vornRouteUnavailable");
    ASSERT_TRUE(run.session.lastExit.has_value());
    EXPECT_EQ(run.session.lastExit->exitCode, 20002u);
    EXPECT_EQ(run.session.lastExit->processId, 100u);
}

// The game is seen from 2000 until the list starts failing at 5000. When it ends at 45000, the
// failure has lasted 40 s and the session gives up at once, so the observation holds 45000 ms and
// still remembers the game.
TEST(GameSessionWatch, ObservationSaysWhetherTheGameHadBeenSeen)
{
    StoryRun run({{starter(3000), game(2000, 45000)}, false, 5000}, kFolder, kSnapshotTime);
    run.begin();
    ASSERT_EQ(run.run().state, 4);
    EXPECT_EQ(run.session.observation["gameProcessPreviouslyObserved"], true);
    EXPECT_EQ(run.session.observation["millisecondsSinceTrackingBegan"], 45000);
}

TEST(GameSessionWatch, TracksTheStarterFirstThenTheProcessesOfTheLaunch)
{
    StoryRun run({{starter(3000), game(2000, 20000),
                   StoryProcess{.id = 500, .name = L"trevalon_cef.exe", .parent = 200, .appearMs = 2500}}},
                 kFolder, kSnapshotTime);
    run.begin();
    // Stops at 5000 ms, when the starter has been gone for two seconds. It stays in the list,
    // which is why two processes are expected and the starter is still the first.
    run.run(5000);
    ASSERT_EQ(run.session.tracked.size(), 2u);  // the browser helper is no game-related process
    EXPECT_EQ(run.session.tracked[0].processId, 100u);
    EXPECT_EQ(run.session.tracked[1].processId, 200u);
    EXPECT_EQ(run.session.state, 2);
}

// Id 0 means that no starter process is known, so begin() itself fails the session and there is
// nothing to poll.
TEST(GameSessionBegin, MissingStarterIdFailsAtOnceWithAnObservation)
{
    // The first number is the file time of the Unix epoch. Adding the milliseconds times 10000,
    // the number of 100 ns units in one, makes the snapshot convert back to exactly the
    // preLaunchSnapshotUnixMs expected below.
    StoryRun run({{StoryProcess{.id = 0, .name = L"tvlstarter.exe"}}}, kFolder,
                 116444736000000000ull + 1'767'225'600'000ull * 10000);
    run.begin();
    EXPECT_EQ(run.session.state, 4);
    EXPECT_TRUE(run.session.tracked.empty());
    EXPECT_EQ(lc::wideToUtf8(run.session.message), "Не удалось получить процесс запуска игры.");
    // Compared as a whole, so an additional or missing member fails the test too.
    const nlohmann::json expected = {
        {"failureKind", "launcherObservation"},
        {"launcherObservation", "missingStarterProcessId"},
        {"millisecondsSinceTrackingBegan", 0},
        {"gameProcessPreviouslyObserved", false},
        {"preLaunchSnapshotUnixMs", 1'767'225'600'000ull},  // 2026-01-01 00:00 UTC
    };
    EXPECT_EQ(run.session.observation, expected);
    // A failed session stays failed; a poll does not start tracking after all.
    EXPECT_EQ(run.session.poll(lc::testing::kStartTick + 500), 4);
}

// The hook is emptied before begin(), which has to refuse with an exception at once rather than
// call an empty function at some later poll.
TEST(GameSessionBegin, RefusesASessionWithoutTheLaunchRoomsTests)
{
    StoryRun run({{starter()}}, kFolder, kSnapshotTime);
    run.session.seams.codeIntegrityMessage = nullptr;
    EXPECT_THROW(run.begin(), std::logic_error);
}

// The crash-log facts outlive the tracking because the report and the start-up crash folder are
// still needed once the processes are dropped. Only reset() forgets both groups.
TEST(GameSessionReset, ClearTrackingKeepsTheCrashLogFactsAndResetDropsThem)
{
    StoryRun run({{starter(3000), game(2000, 20000, 0xC0000005)}}, kFolder, kSnapshotTime);
    // 77 is an arbitrary log time, chosen to be recognisable again in crashLogWriteTime after
    // clearTracking().
    run.begin(77);
    run.run();
    // The story has no log file, so the facts a log would leave are put in by hand.
    run.session.crashLogText = L"log";
    run.session.report = {{"failureKind", "gameExit"}};
    run.session.startupCrashRecognised = true;

    run.session.clearTracking();
    EXPECT_EQ(run.session.state, 0);
    EXPECT_TRUE(run.session.tracked.empty());
    EXPECT_TRUE(run.session.exitRecord.is_null());
    EXPECT_FALSE(run.session.lastExit.has_value());
    EXPECT_FALSE(run.session.crashed);
    EXPECT_EQ(run.session.crashLogText, L"log");
    EXPECT_EQ(run.session.crashLogWriteTime, 77u);
    // Needs both the recognised flag and the folder, so it shows that clearTracking() kept the two
    // together.
    EXPECT_EQ(run.session.startupCrashFolder(), kFolder);

    run.session.reset();
    EXPECT_TRUE(run.session.crashLogText.empty());
    EXPECT_TRUE(run.session.report.is_null());
    EXPECT_TRUE(run.session.crashLogPath.empty());
    EXPECT_EQ(run.session.snapshotTime, 0u);
    // With the flag dropped, the folder is reported as empty.
    EXPECT_EQ(run.session.startupCrashFolder(), L"");
}

}  // namespace
