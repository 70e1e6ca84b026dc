/*
 * Plays scripted launches against a game session, with a real crashlog.log in a temporary folder,
 * and checks what the session makes of that log and of crash evidence once the game has ended. A
 * story fixes when the starter and the game live and with which codes they exit, while the log's
 * file time is set relative to the snapshot time. The hooks in the session's seams are set before
 * begin(), and run() then polls through the story. Afterwards the tests read the session's state,
 * report and exit facts, where state 3 is a normal end and 4 a failure.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <stdexcept>

#include "core/text.h"
#include "core/unique_handle.h"
#include "launcher/session/game_session.h"
#include "launcher/session/tests/session_story.h"
#include "testing/temp_folder.h"

namespace {

using lc::testing::kNever;
using lc::testing::Story;
using lc::testing::StoryProcess;
using lc::testing::StoryRun;
using lc::testing::TempFolder;
using nlohmann::json;

// File times count units of 100 ns, so ten million of them make one second.
constexpr std::uint64_t kSecond = 10'000'000;
// The report checks rely on this text: its version line is what clientVersion "1.2.3" comes from,
// and its module names lead to gta_sa.exe as the first module in the stack.
constexpr const char* kAcceptedLog =
    "Assembly version: 1.2.3\r\n"
    "Crashed in: gta_sa.exe\r\n"
    "Stacktrace:\n"
    "1# 0x00401000 (GTA_SA.EXE + 0x5F)\n";

// The game appears at 2000 ms, one second before its starter exits, so the two overlap and the
// game is seen as the starter's child. A gameEndMs below 2000 gives a game that is over before it
// could be seen, as the case ending at 1000 uses.
Story endingWith(std::uint64_t gameEndMs, DWORD gameCode)
{
    return {
        {StoryProcess{.id = 100, .name = L"tvlstarter.exe", .endMs = 3000},
         StoryProcess{
             .id = 200, .name = L"gta_sa.exe", .parent = 100, .appearMs = 2000, .endMs = gameEndMs, .code = gameCode}}};
}
const Story kNormalEnd = endingWith(20000, 0);
const Story kStarterTimeOut = {{StoryProcess{.id = 100, .name = L"tvlstarter.exe", .endMs = 3000}}};

// Sets the file time by hand after writing, because the write itself stamps the current time. An
// ASSERT that fails here leaves only this helper, so the calling test carries on.
void writeLog(const std::filesystem::path& path, std::uint64_t lastWrite)
{
    lc::testing::writeFile(path, kAcceptedLog);
    const lc::UniqueHandle file(
        CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    // FILETIME holds the 64-bit count as a low and a high half; the first cast keeps the low 32
    // bits.
    FILETIME time{static_cast<DWORD>(lastWrite), static_cast<DWORD>(lastWrite >> 32)};
    ASSERT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &time));
}

// A session without a report holds JSON null, on which value() would throw, so that case reads as
// an empty string.
std::string textMember(const json& report, const char* key)
{
    return report.is_object() ? report.value(key, std::string()) : std::string();
}

// The two old logs carry the same file time, 5 s before the snapshot. They differ in what begin()
// is told: FromBeforeTheLaunch passes that time on as already known, while OlderThanTheSnapshot
// passes 0, so only the comparison with the snapshot can reject the log.
enum class Log { None, FromBeforeTheLaunch, OlderThanTheSnapshot, WrittenDuringTheSession };

TEST(GameSessionCrashLog, IsReadAtTheEndAndAcceptedOnlyWhenWrittenDuringTheSession)
{
    const struct {
        const char* what;
        Story story;
        Log log;
        int state;
        std::string textEnd;  // end of crashLogText; empty: none accepted
        const char* reportKind;
        const char* reportExitCode;
        // The hook below says yes to any log, so a false here means that no log was accepted or
        // that the exit code outweighed it, as 0xC0000409 does.
        bool startupCrash;
    } cases[] = {
        // Without an exit record nothing contradicts the log's start-up crash.
        {"a normal end with a new log fails with the log's text", kNormalEnd, Log::WrittenDuringTheSession, 4,
         "\nПервый модуль в стеке: gta_sa.exe", "", "", true},
        {"a crash gains its exit code in the log's text", endingWith(20000, 0xC0000409), Log::WrittenDuringTheSession,
         4, "\nКод выхода Windows: 0xC0000409", "gameExit", "0xC0000409", false},
        {"an access violation with the start-up crash in the log", endingWith(20000, 0xC0000005),
         Log::WrittenDuringTheSession, 4, "\nКод выхода Windows: 0xC0000005", "gameExit", "0xC0000005", true},
        {"a log left from before the launch is not this session's", kNormalEnd, Log::FromBeforeTheLaunch, 3, "", "", "",
         false},
        {"a log older than the snapshot is not this session's", kNormalEnd, Log::OlderThanTheSnapshot, 3, "", "", "",
         false},
        {"a crash without a log keeps the exit record as the report", endingWith(20000, 0xC0000005), Log::None, 4, "",
         "gameExit", "0xC0000005", false},
        {"a start that timed out does not read the log", kStarterTimeOut, Log::WrittenDuringTheSession, 4, "", "", "",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::wstring key = lc::normalizedPathKey(folder.path());
        const std::uint64_t snapshotTime = lc::testing::recentFileTime();
        std::uint64_t recorded = 0;
        if (c.log == Log::FromBeforeTheLaunch) recorded = snapshotTime - 5 * kSecond;
        if (c.log == Log::FromBeforeTheLaunch || c.log == Log::OlderThanTheSnapshot)
            writeLog(folder / L"crashlog.log", snapshotTime - 5 * kSecond);
        // 909 * kSecond / 10 is 90.9 s after the snapshot; multiplying first keeps the tenths in
        // integer arithmetic.
        if (c.log == Log::WrittenDuringTheSession)
            writeLog(folder / L"crashlog.log", snapshotTime + 909 * kSecond / 10);

        StoryRun run(c.story, key, snapshotTime);
        run.session.seams.startupCrashTest = [](std::string_view) { return true; };
        run.begin(recorded);
        EXPECT_EQ(run.run().state, c.state);
        const std::string text = lc::wideToUtf8(run.session.crashLogText);
        if (c.textEnd.empty()) {
            EXPECT_EQ(text, "");
        } else {
            EXPECT_TRUE(text.starts_with("Клиент сохранил crashlog.log в папке игры.")) << text;
            EXPECT_TRUE(text.ends_with(c.textEnd)) << text;
        }
        const json& report = run.session.report;
        // A report is due from either source: an accepted log, or an exit record when there is no
        // log. The normal end with a new log has an empty reportKind but still expects a report.
        const bool expectReport = !c.textEnd.empty() || *c.reportKind;
        // Has to stop the test on a mismatch, since the const lookup by key further down is not
        // valid on a null report.
        ASSERT_EQ(report.is_object(), expectReport) << report.dump();
        if (expectReport) {
            // With no crash exit to build on, the log alone makes the report, and its kind is then
            // "nativeGameReport".
            EXPECT_EQ(textMember(report, "failureKind"), *c.reportKind ? c.reportKind : "nativeGameReport");
            EXPECT_EQ(textMember(report, "windowsExitCode"), c.reportExitCode);
            EXPECT_EQ(report["gameProcessPreviouslyObserved"], true);
            if (!c.textEnd.empty()) {
                EXPECT_EQ(textMember(report, "exceptionEvidence"), "native-client-report");
                EXPECT_EQ(textMember(report, "clientVersion"), "1.2.3");
            }
        }
        EXPECT_EQ(run.session.startupCrashRecognised, c.startupCrash);
        EXPECT_EQ(run.session.startupCrashFolder(), c.startupCrash ? key : L"");
    }
}

// The session takes its final state before it reads the log, so an exception from that work cannot
// leave it running or make it try again.
TEST(GameSessionCrashLog, AnErrorOfTheEndWorkReachesTheCallerOnceAndTheEndStands)
{
    TempFolder folder;
    const std::uint64_t snapshotTime = lc::testing::recentFileTime();
    writeLog(folder / L"crashlog.log", snapshotTime + 30 * kSecond);
    StoryRun run(kNormalEnd, lc::normalizedPathKey(folder.path()), snapshotTime);
    int reads = 0;
    run.session.seams.startupCrashTest = [&](std::string_view) -> bool {
        ++reads;
        throw std::runtime_error("disk gone");
    };
    run.begin();
    // The game is gone from 20000 ms on. At 20500 it has been missing for only 500 ms, short of
    // the 750 ms needed, so the poll at 21000 is the one that ends the session and can be called
    // inside EXPECT_THROW.
    EXPECT_EQ(run.run(20500).state, 2);
    // poll() takes an absolute tick, whereas story times count from kStartTick.
    EXPECT_THROW(run.session.poll(lc::testing::kStartTick + 21000), std::runtime_error);
    EXPECT_EQ(run.session.state, 3);
    for (std::uint64_t later : {21500, 22000}) EXPECT_EQ(run.session.poll(lc::testing::kStartTick + later), 3);
    EXPECT_EQ(reads, 1) << "the end work is not repeated on later polls";
}

// An access violation becomes a normal end only if the game was seen, no new log exists and the
// evidence carries the verdict with no earlier events. One missing condition leaves state 4.
TEST(GameSessionCrashLog, TheDriverFaultAfterACleanExitIsANormalEndOnlyWithItsWholeEvidence)
{
    const json recognised = {{"dump", {{"shutdownAfterCleanExit", true}}}};
    const struct {
        const char* what;
        Story story;
        Log log;
        json evidence;
        bool throws;
        int state;
        // Zero shows that the evidence was not even asked for: a new log, another crash code or an
        // unseen game settles the matter first.
        int evidenceReads;
    } cases[] = {
        {"the recognised fault ends the session normally", endingWith(20000, 0xC0000005), Log::None, recognised, false,
         3, 1},
        {"evidence without the verdict stays a crash", endingWith(20000, 0xC0000005), Log::None,
         {{"dump", {{"faultModule", "other"}}}}, false, 4, 1},
        {"an earlier crash of the process denies the verdict", endingWith(20000, 0xC0000005), Log::None,
         {{"dump", {{"shutdownAfterCleanExit", true}}}, {"earlierEvents", json::array({json::object()})}}, false, 4,
         1},
        {"evidence that cannot be read stays a crash", endingWith(20000, 0xC0000005), Log::None, recognised, true, 4, 1},
        {"a log the game wrote tells the crash instead", endingWith(20000, 0xC0000005), Log::WrittenDuringTheSession,
         recognised, false, 4, 0},
        {"a log left from before the launch still counts as unchanged", endingWith(20000, 0xC0000005),
         Log::FromBeforeTheLaunch, recognised, false, 3, 1},
        {"another crash code is never the driver fault", endingWith(20000, 0xC0000409), Log::None, recognised, false,
         4, 0},
        {"a game that never ran is not asked about", endingWith(1000, 0xC0000005), Log::None, recognised, false, 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::uint64_t snapshotTime = lc::testing::recentFileTime();
        std::uint64_t recorded = 0;
        if (c.log == Log::FromBeforeTheLaunch) {
            // The same time goes to the file and to begin(), so the log counts as unchanged and
            // does not stand in the way of the verdict.
            recorded = snapshotTime - 5 * kSecond;
            writeLog(folder / L"crashlog.log", recorded);
        }
        if (c.log == Log::WrittenDuringTheSession) writeLog(folder / L"crashlog.log", snapshotTime + 909 * kSecond / 10);
        StoryRun run(c.story, lc::normalizedPathKey(folder.path()), snapshotTime);
        run.session.seams.startupCrashTest = [](std::string_view) { return false; };
        int reads = 0;
        run.session.seams.crashEvidence = [&](const lc::GameExit& exit) {
            ++reads;
            EXPECT_EQ(exit.exitCode, 0xC0000005u);
            // The session has to absorb this error: run() returns normally and the crash stands,
            // unlike an error from the log's own test, which reaches the caller.
            if (c.throws) throw std::runtime_error("event log gone");
            return c.evidence;
        };
        run.begin(recorded);
        EXPECT_EQ(run.run().state, c.state);
        EXPECT_EQ(reads, c.evidenceReads);
        // Once the fault is taken for a normal end, no trace of the crash may remain for a later
        // report.
        if (c.state == 3) {
            EXPECT_TRUE(run.session.report.is_null());
            EXPECT_FALSE(run.session.lastExit);
        }
    }
}

}  // namespace
