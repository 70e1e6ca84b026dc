/*
 * Checks how the end of a game process becomes the record that goes into a failure report. Small
 * conversions of exit codes and file times come first. Then a session on faked processes records
 * an exit, which shows the times it writes and whether it accepts the process as confirmed. Last,
 * such a record is merged into a client crash report, its text and the start-up crash verdict.
 */
#include <gtest/gtest.h>

#include "core/text.h"
#include "launcher/session/game_session.h"
#include "launcher/session/session_failure_records.h"
#include "launcher/session/tests/fake_processes.h"

namespace {

using lc::testing::FakeProcesses;
using lc::testing::FakeProcessFacts;
using nlohmann::json;

constexpr std::uint64_t kSnapshotTime = 134'000'000'000'000'000ull;
// Times here are in FILETIME units of 100 ns, so one second is ten million.
constexpr std::uint64_t kSecond = 10'000'000;
const std::wstring kFolder = L"c:\\games\\trevalon";

// Small codes are padded with zeros, as in 577 to 0x00000241, and the full unsigned range fits, so
// 3221225477 gives 0xC0000005 and not a negative number.
TEST(ExitCodeText, IsEightUpperCaseHexDigits)
{
    const struct {
        std::uint32_t code;
        const wchar_t* text;
    } cases[] = {
        {0, L"0x00000000"},     {1, L"0x00000001"},           {577, L"0x00000241"},
        {20002, L"0x00004E22"}, {3221225477u, L"0xC0000005"}, {4294967295u, L"0xFFFFFFFF"},
    };
    for (const auto& c : cases) EXPECT_EQ(lc::exitCodeText(c.code), c.text) << c.code;
}

TEST(UnixMsOfFileTime, CountsFrom1970AndRefusesEarlierTimes)
{
    // FILETIME counts from 1601; this is the distance to 1970, so it must convert to 0. One unit
    // less has no unsigned result and yields no value instead of wrapping around.
    constexpr std::uint64_t kEpoch = 116444736000000000ull;
    EXPECT_EQ(lc::unixMsOfFileTime(kEpoch), 0u);
    EXPECT_EQ(lc::unixMsOfFileTime(kEpoch + 1'767'225'600'000ull * 10000), 1'767'225'600'000ull);  // 2026-01-01
    EXPECT_FALSE(lc::unixMsOfFileTime(kEpoch - 1).has_value());
}

// One ended process and the session around it; only the facts that a case
// changes are named.
struct ExitCase {
    const char* what;
    FakeProcessFacts facts;
    std::uint64_t exitTime;
    json expected;
    bool confirmed;
};

// The baseline for the exit cases: a starter inside the game folder, created 0.3 s after the
// snapshot.
FakeProcessFacts starterFacts()
{
    return {.id = 42,
            .exeName = L"tvlstarter.exe",
            .imagePath = kFolder + L"\\tvlstarter.exe",
            .creationTime = kSnapshotTime + 3 * kSecond / 10};
}

// The members present in each expected record, whatever is known about the process. The code
// matches the exit code 1 that the test gives every process.
json fourMembers(const char* kind = "starterExit", const char* name = "tvlstarter.exe")
{
    return {{"failureKind", kind},
            {"exceptionEvidence", "unconfirmed"},
            {"windowsExitCode", "0x00000001"},
            {"processName", name}};
}

// The seconds count from the snapshot. The lifetime and start delay are added only in cases where
// the process is confirmed.
json withTimes(json record, std::uint64_t seconds, bool lifetime)
{
    record["secondsAfterLaunch"] = seconds;
    if (lifetime) {
        record["processLifetimeMs"] = 12500;
        record["processStartDelayMs"] = 300;
    }
    return record;
}

TEST(GameSessionRecordExit, WritesTheTimesThatFitAndConfirmsOnlyTheSameProcess)
{
    const std::uint64_t created = kSnapshotTime + 3 * kSecond / 10;
    // From these numbers come the expected values: 12.8 s after the snapshot is cut to 12 whole
    // seconds, the lifetime is 12500 ms and the start delay 300 ms.
    const std::uint64_t ended = created + 125 * kSecond / 10;  // 12.5 s later, 12.8 s after the snapshot
    // Applies a change to a fresh copy of the baseline, so no case inherits the change of another.
    const auto facts = [](auto change) {
        FakeProcessFacts f = starterFacts();
        change(f);
        return f;
    };
    // The cases fall into three groups. A process whose image, id and creation time all agree gets
    // every time and is confirmed. A wrong or unknown identity keeps only the seconds. With no
    // handle, a creation before the snapshot or an exit before the creation, no time is written at
    // all.
    const ExitCase cases[] = {
        {"a starter that ran 12.5 s", starterFacts(), ended, withTimes(fourMembers(), 12, true), true},
        {"a game executable", facts([](auto& f) {
             f.exeName = L"gta_sa.exe";
             f.imagePath = kFolder + L"\\gta_sa.exe";
         }),
         ended, withTimes(fourMembers("gameExit", "gta_sa.exe"), 12, true), true},
        {"an image that was never known", facts([](auto& f) { f.imagePath.clear(); }), ended,
         withTimes(fourMembers(), 12, false), false},
        {"an image of another folder", facts([](auto& f) { f.imagePath = L"c:\\other\\tvlstarter.exe"; }), ended,
         withTimes(fourMembers(), 12, false), false},
        {"a handle that names another id", facts([](auto& f) { f.idByHandle = 43; }), ended,
         withTimes(fourMembers(), 12, false), false},
        {"a handle whose process was created at another time",
         facts([&](auto& f) { f.creationByHandle = created + 1; }), ended, withTimes(fourMembers(), 12, false), false},
        {"no handle", facts([](auto& f) { f.withHandle = false; }), ended, fourMembers(), false},
        {"created before the snapshot", facts([](auto& f) { f.creationTime = kSnapshotTime - 1; }), ended,
         fourMembers(), false},
        {"an exit before the creation", starterFacts(), created - 1, fourMembers(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeProcesses world;
        const std::size_t key = world.add(c.facts);
        world.end(key, 1, c.exitTime);
        lc::GameSession session;
        session.seams = world.seams([] { return lc::GameProcessList{}; });
        session.snapshot.gameFolder = kFolder;
        session.snapshot.snapshotTime = session.snapshotTime = kSnapshotTime;
        // An earlier exit with id 7 is planted so that the checks below can tell a replaced value
        // from a kept one.
        session.lastExit = lc::GameExit{7, 1, L"earlier", 3, 2, {}};

        // The return value says whether the exit was confirmed; the record itself is written in
        // either case.
        EXPECT_EQ(session.recordExit(world.record(key), 1), c.confirmed);
        EXPECT_EQ(session.exitRecord, c.expected);
        ASSERT_TRUE(session.lastExit.has_value());
        if (c.confirmed) {
            EXPECT_EQ(session.lastExit->processId, 42u);
            EXPECT_EQ(session.lastExit->creationTime, created);
            EXPECT_EQ(session.lastExit->exitTime, c.exitTime);
            EXPECT_EQ(session.lastExit->exitCode, 1u);
            EXPECT_EQ(session.lastExit->imagePath, c.facts.imagePath);
            EXPECT_TRUE(session.lastExit->handle);
        } else {
            EXPECT_EQ(session.lastExit->processId, 7u) << "an unconfirmed exit keeps the earlier one";
        }
    }
}

TEST(AddExitRecordToReport, ExitMembersWinAndTheClientReportStaysMarked)
{
    const json exitRecord = {{"failureKind", "gameExit"},
                             {"exceptionEvidence", "unconfirmed"},
                             {"windowsExitCode", "0xC0000005"},
                             {"processName", "gta_sa.exe"},
                             {"secondsAfterLaunch", 40}};
    const json clientReport = {{"failureKind", "nativeGameReport"},
                               {"nativeReportAvailable", true},
                               {"exceptionEvidence", "native-client-report"},
                               {"clientVersion", "1.2.3"},
                               {"secondsAfterLaunch", 38},
                               {"stack", json::array()}};
    // The expected merge: members of the exit record overwrite those of the client report, so
    // secondsAfterLaunch turns from 38 to 40, and members found only in the report, such as
    // clientVersion, stay. The evidence marker is then put back, since the exit record's
    // "unconfirmed" must not win.
    json merged = clientReport;
    for (const auto& [key, value] : exitRecord.items()) merged[key] = value;
    merged["exceptionEvidence"] = "native-client-report";
    json otherCode = exitRecord;
    otherCode["windowsExitCode"] = "0xC0000409";

    // The code line is added only to a text that is not empty and does not name the code yet. The
    // start-up crash verdict outlasts a missing exit record and 0xC0000005, but not 0xC0000409.
    const struct {
        const char* what;
        json report;
        json exitRecord;
        std::wstring text;
        json expectedReport;
        std::wstring expectedText;
        bool startupCrashKept;
    } cases[] = {
        {"no exit record leaves everything", nullptr, nullptr, L"", nullptr, L"", true},
        {"no crash log: the report is the exit record", nullptr, exitRecord, L"", exitRecord, L"", true},
        {"a crash log without the code gains it", clientReport, exitRecord, L"Клиент сохранил crashlog.log.", merged,
         L"Клиент сохранил crashlog.log.\nКод выхода Windows: 0xC0000005", true},
        {"a crash log naming the code is left", clientReport, exitRecord, L"Код ошибки: 0xC0000005", merged,
         L"Код ошибки: 0xC0000005", true},
        {"another crash code drops the start-up crash verdict", nullptr, otherCode, L"", otherCode, L"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The call changes the report, the text and the flag in place, so each case works on
        // copies and starts with the verdict set.
        json report = c.report;
        std::wstring text = c.text;
        bool startupCrash = true;
        lc::addExitRecordToReport(report, c.exitRecord, text, startupCrash);
        EXPECT_EQ(report, c.expectedReport);
        EXPECT_EQ(lc::wideToUtf8(text), lc::wideToUtf8(c.expectedText));
        EXPECT_EQ(startupCrash, c.startupCrashKept);
    }
}

}  // namespace
