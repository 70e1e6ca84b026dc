#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "core/text.h"
#include "launcher/session/crash_evidence.h"
#include "launcher/session/game_process.h"
#include "launcher/session/known_crash_signatures.h"
#include "launcher/session/tests/evidence_fixture.h"
#include "launcher/session/tests/recorded_event_log.h"
#include "testing/fake_program.h"
#include "testing/helper_process.h"

namespace {

namespace fs = std::filesystem;
using namespace lc::testing;
using nlohmann::json;

constexpr std::uint64_t kSecond = kEvidenceSecond;

// Describes the same fault as the event rows with kDriver and offset 0x33961FA, so event and dump
// agree there. Rows that need a disagreement change the module or the offset.
const json kDump = {{"source", "windows-minidump-metadata"}, {"exceptionCode", "0xc0000005"},
                    {"faultModule", "nvgpucomp32.dll"},      {"faultModuleVersion", "32.0.16.1656"},
                    {"faultModuleOffset", "0x33961fa"},      {"shutdownAfterCleanExit", true}};

std::wstring hexWide(std::uint64_t value)
{
    return lc::utf8ToWide(lc::hexText(value));
}

struct LoggedCrash {
    std::uint32_t code;
    const wchar_t* module;
    std::uint32_t offset;
    // Signed: negative values place the crash before the exit of the process.
    std::int64_t secondsAfterExit;
    DWORD processId = 0;  // 0: the watched process
};

// The position of each string carries its meaning, as in the insertion strings of the Windows
// event, so the order must stay. Creation time and image path are taken from the exit even when
// another process id is given; such a row differs from the watched process by its id alone.
std::vector<std::wstring> dataOf(const LoggedCrash& crash, const lc::GameExit& exit)
{
    return {L"gta_sa.exe",
            L"1.0.0.0",
            crash.module,
            L"32.0.16.1656",
            hexWide(crash.code),
            hexWide(crash.offset),
            hexWide(crash.processId ? crash.processId : exit.processId),
            hexWide(exit.creationTime),
            exit.imagePath};
}

// The events newest first, as the query gives them.
std::vector<lc::RenderedApplicationError> logged(const std::vector<LoggedCrash>& crashes, const lc::GameExit& exit)
{
    std::vector<lc::RenderedApplicationError> events;
    // Rows are written oldest first and walked backwards. A negative offset turns into a large
    // unsigned number in the sum, and the wrap-around yields the right earlier tick: -20 gives
    // exitTime - 20 * kSecond.
    for (auto it = crashes.rbegin(); it != crashes.rend(); ++it)
        events.push_back({dataOf(*it, exit), exit.exitTime + it->secondsAfterExit * std::int64_t(kSecond)});
    return events;
}

// Expected form of a merged event: the bare file name of the module and not its path. For the
// module "other" the offset argument is ignored and the member left out. The name is wrapped in
// std::string because comparing two const char* would compare addresses.
json eventRecord(const char* code, const char* module, const char* offset,
                 const char* source = "windows-application-error")
{
    json record = {{"source", source},
                   {"exceptionCode", code},
                   {"faultModule", module},
                   {"faultModuleVersion", "32.0.16.1656"},
                   {"applicationVersion", "1.0.0.0"}};
    if (std::string(module) != "other") record["faultModuleOffset"] = offset;
    return record;
}

// Earlier crashes differ from the explaining event only in their source value, so the two stay
// distinguishable in the report.
json earlierRecord(const char* code, const char* module, const char* offset)
{
    return eventRecord(code, module, offset, "earlier-windows-application-error");
}

// Full paths as events carry them; the expected records show only the last component.
const wchar_t* kDriver = L"C:\\Windows\\System32\\DriverStore\\FileRepository\\nv\\nvgpucomp32.dll";
const wchar_t* kGame = L"D:\\Games\\GTA San Andreas\\gta_sa.exe";
const wchar_t* kCleo = L"D:\\Games\\GTA San Andreas\\cleo.asi";

TEST(CrashEvidence, EventsAndDumpMergeIntoOneDocument)
{
    const lc::GameExit exit = exitOf(endedGame(L"d:\\games\\gta san andreas\\gta_sa.exe"));
    // The merge withdraws the flag by removing the member, not by setting it to false, so the
    // expected dump lacks the key.
    json flagless = kDump;
    flagless.erase("shutdownAfterCleanExit");
    // The explaining event has the exit code and is no later than the allowed delay; 31 s after
    // the exit is too late. Crashes strictly before it are listed as earlier, at most three,
    // oldest first and without repeats: from -25, -20, -15 and -10 the last three remain. If
    // events with the exit code name different faults, none is chosen, and the one matching the
    // dump marks where "earlier" ends: with a match at -10, the crash at -25 is listed and the one
    // at -5 is not. A crash at cleo.asi is not listed.
    const struct {
        const char* name;
        std::vector<LoggedCrash> crashes;  // oldest first
        // A null dump means that none was found, and a null expected value means that the merge
        // has nothing to report. Earlier crashes alone are not enough for a document.
        json dump;
        json expected;
    } cases[] = {
        {"an event and a dump that agree",
         {{0xC0000005, kDriver, 0x33961FA, 1}},
         kDump,
         {{"event", eventRecord("0xc0000005", "nvgpucomp32.dll", "0x33961fa")}, {"dump", kDump}}},
        {"the event alone",
         {{0xC0000005, kDriver, 0x33961FA, 1}},
         nullptr,
         {{"event", eventRecord("0xc0000005", "nvgpucomp32.dll", "0x33961fa")}}},
        {"the dump alone", {}, kDump, {{"dump", kDump}}},
        {"nothing", {}, nullptr, nullptr},
        {"only earlier crashes, no explaining event and no dump",
         {{0xC0000409, kGame, 0x10, -100}, {0xC0000005, kGame, 0x20, -50}},
         nullptr,
         nullptr},
        {"events of other processes",
         {{0xC0000005, kDriver, 0x33961FA, 1, 4246}, {0xC0000005, kGame, 0x44, 2, 4243}},
         kDump,
         {{"dump", kDump}}},
        {"an event 31 s after the exit", {{0xC0000005, kDriver, 0x33961FA, 31}}, nullptr, nullptr},
        {"an earlier crash of another code before the explaining event",
         {{0xC0000409, kGame, 0x10, -20}, {0xC0000005, kDriver, 0x33961FA, 1}},
         flagless,
         {{"event", eventRecord("0xc0000005", "nvgpucomp32.dll", "0x33961fa")},
          {"dump", flagless},
          {"earlierEvents", json::array({earlierRecord("0xc0000409", "gta_sa.exe", "0x10")})}}},
        {"a crash logged in the same tick as the explaining event is not earlier",
         {{0xC0000409, kGame, 0x10, -10}, {0xC0000005, kDriver, 0x33961FA, -10}},
         nullptr,
         {{"event", eventRecord("0xc0000005", "nvgpucomp32.dll", "0x33961fa")}}},
        {"an earlier event that is not a crash",
         {{0x40000015, kGame, 0x10, -20}, {0xC0000005, kDriver, 0x33961FA, 1}},
         nullptr,
         {{"event", eventRecord("0xc0000005", "nvgpucomp32.dll", "0x33961fa")}}},
        {"four earlier crashes give the three newest, oldest first",
         {{0xC0000409, kGame, 0x1, -25},
          {0xC0000374, kGame, 0x2, -20},
          {0xC00000FD, kGame, 0x3, -15},
          {0xC0000409, kGame, 0x4, -10},
          {0xC0000005, kDriver, 0x33961FA, 0}},
         nullptr,
         {{"event", eventRecord("0xc0000005", "nvgpucomp32.dll", "0x33961fa")},
          {"earlierEvents", json::array({earlierRecord("0xc0000374", "gta_sa.exe", "0x2"),
                                         earlierRecord("0xc00000fd", "gta_sa.exe", "0x3"),
                                         earlierRecord("0xc0000409", "gta_sa.exe", "0x4")})}}},
        {"the same earlier crash twice is listed once",
         {{0xC0000409, kGame, 0x1, -25}, {0xC0000409, kGame, 0x1, -20}, {0xC0000005, kDriver, 0x33961FA, 0}},
         nullptr,
         {{"event", eventRecord("0xc0000005", "nvgpucomp32.dll", "0x33961fa")},
          {"earlierEvents", json::array({earlierRecord("0xc0000409", "gta_sa.exe", "0x1")})}}},
        {"events with the exit code that disagree give no event; the one matching the dump ends the earlier ones",
         {{0xC0000409, kGame, 0x1, -25},
          {0xC0000005, kDriver, 0x33961FA, -10},
          {0xC0000409, kGame, 0x2, -5},
          {0xC0000005, kGame, 0x77, 1}},
         flagless,
         {{"dump", flagless}, {"earlierEvents", json::array({earlierRecord("0xc0000409", "gta_sa.exe", "0x1")})}}},
        {"an exit-code event elsewhere than the dump's fault counts as earlier",
         {{0xC0000005, kGame, 0x77, -30},
          {0xC0000005, kCleo, 0x5, -20},
          {0xC0000005, kDriver, 0x33961FA, -10},
          {0xC0000005, kGame, 0x78, 1}},
         flagless,
         {{"dump", flagless}, {"earlierEvents", json::array({earlierRecord("0xc0000005", "gta_sa.exe", "0x77")})}}},
        {"a crash of another code takes the dump's clean-shutdown flag",
         {{0xC0000409, kGame, 0x10, -20}, {0xC0000005, kDriver, 0x33961FA, 1}},
         kDump,
         {{"event", eventRecord("0xc0000005", "nvgpucomp32.dll", "0x33961fa")},
          {"dump", flagless},
          {"earlierEvents", json::array({earlierRecord("0xc0000409", "gta_sa.exe", "0x10")})}}},
        {"a crash after the explaining event also takes the flag but is not earlier",
         {{0xC0000005, kDriver, 0x33961FA, 1}, {0xC0000409, kGame, 0x10, 2}},
         kDump,
         {{"event", eventRecord("0xc0000005", "nvgpucomp32.dll", "0x33961fa")}, {"dump", flagless}}},
        {"a non-crash event keeps the flag",
         {{0x40000015, kGame, 0x10, -20}, {0xC0000005, kDriver, 0x33961FA, 1}},
         kDump,
         {{"event", eventRecord("0xc0000005", "nvgpucomp32.dll", "0x33961fa")}, {"dump", kDump}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A crash of another code takes shutdownAfterCleanExit from the dump whether it came
        // before or after the explaining event. An event with code 0x40000015 does not count as a
        // crash, and an event of another process changes nothing.
        const json merged = lc::mergeCrashEvidence(logged(c.crashes, exit), exit, c.dump);
        EXPECT_EQ(merged, c.expected) << merged.dump();
    }
}

// The verdict is read from the merged document alone, so whatever contradicts a clean shutdown has
// to be visible there after the merge.
TEST(CrashEvidence, VerdictOnMergedEvidenceFollowsTheMerge)
{
    const lc::GameExit exit = exitOf(endedGame(L"d:\\games\\gta san andreas\\gta_sa.exe"));
    const auto verdict = [&](const std::vector<LoggedCrash>& crashes) {
        return lc::CrashEvidence::shutdownAfterCleanExit(lc::mergeCrashEvidence(logged(crashes, exit), exit, kDump));
    };
    EXPECT_TRUE(verdict({}));
    EXPECT_TRUE(verdict({{0xC0000005, kDriver, 0x33961FA, 1}}));
    // One byte of difference, 0x33961FB against 0x33961FA in the dump, makes it another fault and
    // is enough to lose the verdict.
    EXPECT_FALSE(verdict({{0xC0000005, kDriver, 0x33961FB, 1}})) << "the event names another offset";
    // Two events match the dump, yet the crash at the game between them still overturns the
    // verdict.
    EXPECT_FALSE(verdict(
        {{0xC0000005, kDriver, 0x33961FA, -20}, {0xC0000005, kGame, 0x5, -10}, {0xC0000005, kDriver, 0x33961FA, 1}}))
        << "an earlier crash at the game";
}

// A stand-in game that ended with an access violation, held open as the
// session tracker holds the confirmed exit.
struct EndedFakeGame {
    // Members are destroyed in reverse order, so the process handles are released before the
    // folder that holds the program file.
    TempFolder folder;
    FakePlan plan;
    // Optional because the process can start only after its program and plan are in place, which
    // happens in the constructor body.
    std::optional<HelperProcess> run;
    lc::GameExit exit;
    DumpedProcess process;

    // Errors throw because gtest's ASSERT macros cannot be used in a constructor.
    explicit EndedFakeGame(const wchar_t* name = L"gta_sa.exe")
    {
        const fs::path program = placeFakeProgram(folder / L"GTA San Andreas", name);
        // Has to come before the start: the plan sets the exit code that the wait below checks.
        plan.write(json::array({{{"exitCode", "0xC0000005"}}}));
        run.emplace(program, std::vector<std::wstring>{});
        if (run->wait(60000) != 0xC0000005) throw std::runtime_error("the stand-in game did not crash");
        FILETIME created, ended, kernel, user;
        // Asked only after the wait, since Windows leaves the exit time undefined while a process
        // is running. The open handle keeps the times readable after the end.
        if (!GetProcessTimes(run->handle(), &created, &ended, &kernel, &user))
            throw std::runtime_error("no times of the stand-in game");
        const auto ticks = [](const FILETIME& t) { return (std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
        HANDLE duplicate = nullptr;
        // Gives the exit a handle of its own beside the one in run. As long as one of them is
        // open, Windows does not hand the process id to another process.
        DuplicateHandle(GetCurrentProcess(), run->handle(), GetCurrentProcess(), &duplicate, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
        exit.processId = run->id();
        exit.creationTime = ticks(created);
        exit.imagePath = lc::normalizedPathKey(program);
        exit.exitCode = 0xC0000005;
        exit.exitTime = ticks(ended);
        exit.handle = lc::lease(duplicate);
        // The dump fixtures get the same identity as the exit, so a dump built from it belongs to
        // this process unless a test alters it.
        process = {exit.processId, exit.creationTime, exit.exitTime, exit.imagePath, windowsFolder()};
    }
};

TEST(CrashEvidence, DumpOfTheEndedProcessInItsCrashDumpsFolderIsCollected)
{
    EndedFakeGame game;
    // Collection needs this handle; stopping here keeps a failed duplication from looking like a
    // missing dump.
    ASSERT_TRUE(game.exit.handle);
    const PlacedCrashDump dump(game.process, minidumpBytes(nvidiaShutdownDump(game.process)));
    lc::CrashEvidenceSources sources;
    RecordedEventLog log;
    sources.eventLog = log.source();

    const json evidence = lc::collectWindowsCrashEvidence(game.exit, sources);
    // The placed dump yields two members more than kDump, on the kind of memory access; the rest
    // has to be the same.
    json expected = kDump;
    expected["memoryOperation"] = "write";
    expected["memoryAddressClass"] = "near-null";
    EXPECT_EQ(evidence, json({{"dump", expected}}));
    EXPECT_TRUE(lc::CrashEvidence::shutdownAfterCleanExit(evidence));
    // One collection asks the event log exactly once.
    EXPECT_EQ(log.queries, 1);

    // The real event log of this machine holds nothing and must not end the
    // process.
    EXPECT_EQ(lc::collectWindowsCrashEvidence(game.exit), evidence);

    // An event of the same fault joins it; the verdict stands.
    log.events = {applicationError(dataOf({0xC0000005, kDriver, 0x33961FA, 0}, game.exit), game.exit.exitTime)};
    // A fresh log with the same events, attached in place of the first one, which held no events
    // when it was queried.
    RecordedEventLog withEvent;
    withEvent.events = log.events;
    sources.eventLog = withEvent.source();
    const json both = lc::collectWindowsCrashEvidence(game.exit, sources);
    // value with a null default lets a missing event fail the comparison; operator[] on a const
    // document must not be used for a missing key.
    EXPECT_EQ(both.value("event", json()), eventRecord("0xc0000005", "nvgpucomp32.dll", "0x33961fa"));
    EXPECT_TRUE(lc::CrashEvidence::shutdownAfterCleanExit(both));

    // A dump on a drive that is not fixed is not opened.
    sources.eventLog = RecordedEventLog().source();
    // Reports every drive as remote. No event is supplied either, so the dump that was accepted
    // above is now skipped and the result is null.
    sources.driveType = [](const std::wstring&) -> UINT { return DRIVE_REMOTE; };
    EXPECT_EQ(lc::collectWindowsCrashEvidence(game.exit, sources), json());
}

TEST(CrashEvidence, NothingIsCollectedWithoutTheProcessIdentityOrItsHandle)
{
    EndedFakeGame game;
    // A matching dump is in place throughout, so an empty result below comes from the missing
    // identity and not from a lack of evidence.
    const PlacedCrashDump dump(game.process, minidumpBytes(nvidiaShutdownDump(game.process)));
    lc::GameExit released = game.exit;
    released.handle.reset();
    EXPECT_EQ(lc::collectWindowsCrashEvidence(released), json()) << "without the handle the id may be reused";

    const struct {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*clear)(lc::GameExit&);
    } cases[] = {
        {"no process id", [](lc::GameExit& e) { e.processId = 0; }},
        {"no creation time", [](lc::GameExit& e) { e.creationTime = 0; }},
        {"no exit time", [](lc::GameExit& e) { e.exitTime = 0; }},
        {"no image path", [](lc::GameExit& e) { e.imagePath.clear(); }},
    };
    for (const auto& c : cases) {
        // Works on a copy, so each row lacks one field only and game.exit stays complete for the
        // last check.
        lc::GameExit exit = game.exit;
        c.clear(exit);
        RecordedEventLog log;
        lc::CrashEvidenceSources sources;
        sources.eventLog = log.source();
        EXPECT_EQ(lc::collectWindowsCrashEvidence(exit, sources), json()) << c.name;
        // No query at all: the identity is checked before the event log is asked.
        EXPECT_EQ(log.queries, 0) << c.name;
    }

    // A dump of another run of the game under the same name.
    DumpedProcess otherRun = game.process;
    DumpSpec spec = nvidiaShutdownDump(otherRun);
    // Process id, name and path stay those of the watched game; only the creation time inside the
    // dump moves back by 60. That alone has to make the dump foreign, since ids and file names can
    // repeat between runs.
    spec.processCreateTime -= 60;
    const PlacedCrashDump stale(otherRun, minidumpBytes(spec));
    lc::CrashEvidenceSources sources;
    sources.eventLog = RecordedEventLog().source();
    EXPECT_EQ(lc::collectWindowsCrashEvidence(game.exit, sources), json());
}

}  // namespace
