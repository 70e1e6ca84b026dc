/*
 * Checks how entries of the Windows Application log become crash evidence:
 * queryApplicationErrorEvents reads and renders events, and readApplicationErrorEvent accepts one
 * only if it belongs to the watched process. Most cases start from crashData, which matches
 * watchedExit, and alter a detail, so that a refusal can be traced to that change.
 * RecordedEventLog stands in for the log, counting the calls made and tracking the handles still
 * open. The last case asks the real log instead.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/text.h"
#include "launcher/session/application_error_events.h"
#include "launcher/session/evidence_text.h"
#include "launcher/session/tests/evidence_fixture.h"
#include "launcher/session/tests/recorded_event_log.h"

namespace {

using namespace lc::testing;
using nlohmann::json;

constexpr std::uint64_t kSecond = kEvidenceSecond;

// The game's process as the session tracker confirmed it: its image path in
// key form.
lc::GameExit watchedExit()
{
    // The path is lower case here while crashData spells it in mixed case, so even the unaltered
    // event matches only if the reader brings both to one form.
    return exitOf(endedGame(L"d:\\games\\gta san andreas\\gta_sa.exe"));
}

std::wstring hexWide(std::uint64_t value)
{
    return lc::utf8ToWide(lc::hexText(value));
}

// The nine data values of the watched game's crash, as Windows writes them.
std::vector<std::wstring> crashData(const lc::GameExit& exit)
{
    // Position gives each value its meaning, so the order must stay that of the enum and the
    // numeric indexes used below. Process id and creation time come from the exit itself, which
    // makes the event match by default.
    return {L"gta_sa.exe",
            L"1.0.0.0",
            L"C:\\Windows\\System32\\NTDLL.DLL",
            L"10.0.22621.3527",
            L"c0000005",
            L"0x0005a8b3",
            hexWide(exit.processId),
            hexWide(exit.creationTime),
            L"D:\\Games\\GTA San Andreas\\gta_sa.exe"};
}

lc::RenderedApplicationError rendered(std::vector<std::wstring> values, std::uint64_t time)
{
    // Builds the event directly, so the matching rules are tested without any log.
    return {std::move(values), time};
}

TEST(ApplicationErrorEvents, EventOfTheWatchedProcessGivesItsRecord)
{
    const lc::GameExit exit = watchedExit();
    const auto evidence = lc::readApplicationErrorEvent(rendered(crashData(exit), exit.exitTime + kSecond), exit);
    ASSERT_TRUE(evidence);
    // The record is compared whole, so an extra member fails as well. The code gains its "0x", the
    // module path shrinks to a lower-case file name, and the offset loses its leading zeros:
    // 0x0005a8b3 becomes 0x5a8b3.
    const json expected = {
        {"source", "windows-application-error"},   {"exceptionCode", "0xc0000005"},   {"faultModule", "ntdll.dll"},
        {"faultModuleVersion", "10.0.22621.3527"}, {"applicationVersion", "1.0.0.0"}, {"faultModuleOffset", "0x5a8b3"},
    };
    EXPECT_EQ(evidence->record, expected);
    EXPECT_EQ(evidence->eventTime, exit.exitTime + kSecond);
    EXPECT_EQ(evidence->exceptionCode, 0xC0000005u);
}

TEST(ApplicationErrorEvents, EventMatchesOnlyTheVeryProcessNearItsExit)
{
    const lc::GameExit exit = watchedExit();
    // Unscoped, so that the names can index the vector directly; their order is that of crashData.
    enum { AppName, AppVersion, ModuleName, ModuleVersion, Code, Offset, ProcessId, Created, AppPath };
    // The two time limits cut the exit time down to a whole second before adding 30 or 31. The
    // outcome then does not depend on the fraction of a second at which the process ended.
    const struct {
        const char* name;
        std::function<void(std::vector<std::wstring>&, std::uint64_t&)> change;
        bool matches;
    } cases[] = {
        {"as written", [](auto&, auto&) {}, true},
        {"30 whole seconds after the exit", [&](auto&, auto& t) { t = (exit.exitTime / kSecond + 30) * kSecond; },
         true},
        {"31 whole seconds after the exit", [&](auto&, auto& t) { t = (exit.exitTime / kSecond + 31) * kSecond; },
         false},
        {"before the creation", [&](auto&, auto& t) { t = exit.creationTime - 1; }, false},
        {"path in other letter case", [](auto& v, auto&) { v[AppPath] = L"D:\\GAMES\\gta san andreas\\GTA_SA.EXE"; },
         true},
        {"path with slashes", [](auto& v, auto&) { v[AppPath] = L"D:/Games/GTA San Andreas/gta_sa.exe"; }, true},
        {"path with the long prefix",
         [](auto& v, auto&) { v[AppPath] = L"\\\\?\\D:\\Games\\GTA San Andreas\\gta_sa.exe"; }, true},
        {"another folder", [](auto& v, auto&) { v[AppPath] = L"D:\\Games\\GTA\\gta_sa.exe"; }, false},
        {"another application name", [](auto& v, auto&) { v[AppName] = L"brenova.exe"; }, false},
        {"application name in capitals", [](auto& v, auto&) { v[AppName] = L"GTA_SA.EXE"; }, true},
        {"another process id", [&](auto& v, auto&) { v[ProcessId] = hexWide(exit.processId + 4); }, false},
        {"process id without prefix", [&](auto& v, auto&) { v[ProcessId] = L"1092"; }, true},
        {"another creation time", [&](auto& v, auto&) { v[Created] = hexWide(exit.creationTime + 1); }, false},
        {"creation time not hexadecimal", [](auto& v, auto&) { v[Created] = L"yesterday"; }, false},
        {"code written 0xC0000005", [](auto& v, auto&) { v[Code] = L"0xC0000005"; }, true},
        {"code of more than 32 bits", [](auto& v, auto&) { v[Code] = L"0x1c0000005"; }, false},
        {"code missing", [](auto& v, auto&) { v[Code] = L""; }, false},
        {"offset not hexadecimal", [](auto& v, auto&) { v[Offset] = L"5a8b3h"; }, false},
        {"eight values", [](auto& v, auto&) { v.pop_back(); }, false},
        {"ten values", [](auto& v, auto&) { v.push_back(L""); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so no change carries over into the next one.
        std::vector<std::wstring> values = crashData(exit);
        std::uint64_t time = exit.exitTime;
        c.change(values, time);
        const auto evidence = lc::readApplicationErrorEvent(rendered(values, time), exit);
        EXPECT_EQ(evidence.has_value(), c.matches);
        if (evidence) {
            // The input spells the code both as c0000005 and as 0xC0000005; the record must hold a
            // single spelling.
            EXPECT_EQ(evidence->record["exceptionCode"], "0xc0000005");
        }
    }

    lc::GameExit unknown = exit;
    unknown.imagePath.clear();
    EXPECT_FALSE(lc::readApplicationErrorEvent(rendered(crashData(exit), exit.exitTime), unknown));
    unknown = exit;
    unknown.processId = 0;
    // The event is rebuilt from the altered exit, so both sides carry process id 0 and agree. The
    // refusal must then come from the zero itself, not from a mismatch.
    EXPECT_FALSE(lc::readApplicationErrorEvent(rendered(crashData(unknown), exit.exitTime), unknown));
}

TEST(ApplicationErrorEvents, RecordNamesOnlyKnownModulesAndPlainVersions)
{
    const lc::GameExit exit = watchedExit();
    // An unlisted or empty module name becomes "other" and loses its offset, while d3d9.dll keeps
    // both. Versions with letters or brackets, and the one of 33 characters, become empty text but
    // stay in the record.
    const struct {
        const wchar_t* module;
        const wchar_t* moduleVersion;
        const wchar_t* appVersion;
        json expected;  // faultModule, faultModuleVersion, applicationVersion, faultModuleOffset (null: absent)
    } cases[] = {
        {L"C:\\WINDOWS\\SYSTEM32\\NTDLL.DLL",
         L"10.0.22621.3527",
         L"1.0.0.0",
         {"ntdll.dll", "10.0.22621.3527", "1.0.0.0", "0x5a8b3"}},
        {L"D:\\Users\\Ivan\\mods\\cleo.asi", L"4.4.0.0", L"1.0", {"other", "4.4.0.0", "1.0", nullptr}},
        {L"d3d9.dll", L"10.0 (WinBuild)", L"1.0a", {"d3d9.dll", "", "", "0x5a8b3"}},
        {L"", L"123456789012345678901234567890123", L"", {"other", "", "", nullptr}},
    };
    for (const auto& c : cases) {
        std::vector<std::wstring> values = crashData(exit);
        values[2] = c.module;
        values[3] = c.moduleVersion;
        values[1] = c.appVersion;
        const auto evidence = lc::readApplicationErrorEvent(rendered(values, exit.exitTime), exit);
        ASSERT_TRUE(evidence);
        const json& record = evidence->record;
        EXPECT_EQ(record["faultModule"], c.expected[0]);
        EXPECT_EQ(record["faultModuleVersion"], c.expected[1]);
        EXPECT_EQ(record["applicationVersion"], c.expected[2]);
        // An offset that is not reported must be missing as a member, not present as null or empty
        // text.
        EXPECT_EQ(record.contains("faultModuleOffset"), !c.expected[3].is_null());
        if (!c.expected[3].is_null()) {
            EXPECT_EQ(record["faultModuleOffset"], c.expected[3]);
        }
        // Searches the whole serialized record, so a folder name from the module path is caught in
        // whichever member it might turn up.
        EXPECT_EQ(record.dump().find("Ivan"), std::string::npos);
    }
}

TEST(ApplicationErrorEvents, QueryAsksForApplicationErrorsNewestFirst)
{
    const lc::GameExit exit = watchedExit();
    RecordedEventLog log;
    // Listed newest first, the order a reverse-direction query delivers; the flags checked below
    // show that this direction was asked for.
    log.events = {applicationError(crashData(exit), exit.exitTime + 2 * kSecond),
                  applicationError(crashData(exit), exit.exitTime)};
    const auto events = lc::queryApplicationErrorEvents(exit, log.source());
    EXPECT_EQ(log.channel, L"Application");
    EXPECT_EQ(log.query, L"*[System[(EventID=1000) and Provider[@Name='Application Error']]]");
    EXPECT_EQ(log.flags, DWORD(EvtQueryChannelPath | EvtQueryReverseDirection));
    // Nine data values and, at index 9, the time of the event. The rendered values come back in
    // the order of these paths, so a moved path would shift every value after it.
    ASSERT_EQ(log.paths.size(), 10u);
    EXPECT_EQ(log.paths[0], L"Event/EventData/Data[@Name='AppName']");
    EXPECT_EQ(log.paths[8], L"Event/EventData/Data[@Name='AppPath']");
    EXPECT_EQ(log.paths[9], L"Event/System/TimeCreated/@SystemTime");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].eventTime, exit.exitTime + 2 * kSecond);
    EXPECT_EQ(events[0].values, crashData(exit));
    EXPECT_TRUE(log.open.empty()) << "every handle is closed";
}

TEST(ApplicationErrorEvents, LogWithoutAQueryHandleIsNotAskedAnythingElse)
{
    // As under Wine: the query gives no handle, and the render calls would
    // end the process.
    const lc::GameExit exit = watchedExit();
    RecordedEventLog log;
    log.queryAnswers = false;
    log.events = {applicationError(crashData(exit), exit.exitTime)};
    EXPECT_TRUE(lc::queryApplicationErrorEvents(exit, log.source()).empty());
    EXPECT_EQ(log.queries, 1);
    // The counters are summed because none of the three calls may happen; one of any kind makes
    // the sum non-zero.
    EXPECT_EQ(log.contexts + log.nexts + log.renders, 0);

    // One stage further: the query succeeds but the render context does not. No event may be
    // fetched, yet a query handle now exists and has to be released.
    RecordedEventLog noContext;
    noContext.contextAnswers = false;
    noContext.events = log.events;
    EXPECT_TRUE(lc::queryApplicationErrorEvents(exit, noContext.source()).empty());
    EXPECT_EQ(noContext.nexts + noContext.renders, 0);
    EXPECT_TRUE(noContext.open.empty()) << "the query handle is closed";
}

TEST(ApplicationErrorEvents, EventsThatCannotBeRenderedAreSkipped)
{
    const lc::GameExit exit = watchedExit();
    const RecordedEvent good = applicationError(crashData(exit), exit.exitTime);
    // EvtRender is first called for the size alone and normally fails with
    // ERROR_INSUFFICIENT_BUFFER. Success or another error gives no size to rely on, so either one
    // skips the event. The size limit is overstepped by a single byte, and nine values are one
    // short of the ten asked for.
    const struct {
        const char* name;
        std::function<void(RecordedEvent&)> change;
    } cases[] = {
        {"larger than 64 KiB", [](RecordedEvent& e) { e.renderedBytes = 65537; }},
        {"sizing call succeeds", [](RecordedEvent& e) { e.sizingError = ERROR_SUCCESS; }},
        {"sizing call fails otherwise", [](RecordedEvent& e) { e.sizingError = ERROR_INVALID_PARAMETER; }},
        {"nine values", [](RecordedEvent& e) { e.values.erase(e.values.begin()); }},
        {"time not a file time",
         [](RecordedEvent& e) {
             // Slot 9 carries the time; a value of string type is refused there, however much its
             // text looks like a date.
             e.values[9] = {EvtVarTypeString, L"2026-12-01"};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedEventLog log;
        RecordedEvent bad = good;
        c.change(bad);
        // The bad event comes first, so a reader that gave up on it would return nothing instead
        // of one event.
        log.events = {bad, good};
        const auto events = lc::queryApplicationErrorEvents(exit, log.source());
        EXPECT_EQ(events.size(), 1u) << "the skipped event does not end the reading";
        EXPECT_TRUE(log.open.empty());
    }
    RecordedEventLog exactly;
    RecordedEvent largest = good;
    // The other side of the limit: 65536 bytes are read, 65537 in the case above are not.
    largest.renderedBytes = 65536;
    exactly.events = {largest};
    EXPECT_EQ(lc::queryApplicationErrorEvents(exit, exactly.source()).size(), 1u) << "64 KiB exactly";
}

TEST(ApplicationErrorEvents, RenderedValuesBecomeText)
{
    const lc::GameExit exit = watchedExit();
    RecordedEvent event = applicationError(crashData(exit), exit.exitTime);
    event.values[3] = {EvtVarTypeString, L"ignored", true};  // a null string
    event.values[1] = {EvtVarTypeUInt32, L"", false, 7};
    // The process id may arrive as a number instead of text; it must end up as the same
    // hexadecimal text that crashData uses.
    event.values[6] = {EvtVarTypeHexInt32, L"", false, exit.processId};
    event.values[7] = {EvtVarTypeUInt64, L"", false, exit.creationTime};
    RecordedEvent hex = event;
    hex.values[6] = {EvtVarTypeUInt32, L"", false, 0x1A2C};
    hex.values[7] = {EvtVarTypeHexInt64, L"", false, 0x1DB4F0E12345678};
    // The number types are swapped here: a 64-bit process id and a 32-bit creation time. Small as
    // the values are, the wrong type alone turns both into empty text.
    RecordedEvent wrongWidth = event;
    wrongWidth.values[6] = {EvtVarTypeUInt64, L"", false, 5};
    wrongWidth.values[7] = {EvtVarTypeUInt32, L"", false, 5};
    RecordedEventLog log;
    log.events = {event, hex, wrongWidth};
    const auto events = lc::queryApplicationErrorEvents(exit, log.source());
    // A value that cannot be converted is blanked, but its event stays in the list, unlike the
    // events that fail to render.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].values[3], L"");
    EXPECT_EQ(events[0].values[1], L"") << "a number where text is expected";
    EXPECT_EQ(events[0].values[6], hexWide(exit.processId));
    EXPECT_EQ(events[0].values[7], hexWide(exit.creationTime));
    EXPECT_EQ(events[1].values[6], L"0x1a2c");
    EXPECT_EQ(events[1].values[7], L"0x1db4f0e12345678");
    EXPECT_EQ(events[2].values[6], L"");
    EXPECT_EQ(events[2].values[7], L"");
    // The application and module versions of this event are blank, which does not stop it from
    // matching.
    EXPECT_TRUE(lc::readApplicationErrorEvent(events[0], exit)) << "numbers compare as their text does";
}

TEST(ApplicationErrorEvents, ReadingStopsBeforeTheProcessStartAndAfterSixtyFourEventsOrTheDeadline)
{
    const lc::GameExit exit = watchedExit();
    std::vector<std::wstring> otherProgram = crashData(exit);
    otherProgram[0] = L"notepad.exe";

    RecordedEventLog older;
    // The third event would match, but it lies behind one from before the process start. As the
    // log is read newest first, whatever follows such an event is older still, so reading may stop
    // there.
    older.events = {applicationError(crashData(exit), exit.exitTime),
                    applicationError(otherProgram, exit.creationTime - 1),
                    applicationError(crashData(exit), exit.exitTime)};
    EXPECT_EQ(lc::queryApplicationErrorEvents(exit, older.source()).size(), 1u);
    // Two events are fetched and one is returned: the old event ends the reading and is not handed
    // over itself.
    EXPECT_EQ(older.nexts, 2) << "nothing is read after the first event from before the start";
    EXPECT_TRUE(older.open.empty());

    RecordedEventLog many;
    many.events.assign(70, applicationError(otherProgram, exit.exitTime));
    many.events[5].renderedBytes = 70000;  // skipped events count too
    // The only matching event is the 71st, beyond the limit, so none of the events returned may
    // give evidence.
    many.events.push_back(applicationError(crashData(exit), exit.exitTime));
    const auto events = lc::queryApplicationErrorEvents(exit, many.source());
    EXPECT_EQ(many.nexts, 64);
    // 64 events are fetched, less the oversized one at index 5.
    EXPECT_EQ(events.size(), 63u);
    for (const auto& event : events) EXPECT_FALSE(lc::readApplicationErrorEvent(event, exit));

    RecordedEventLog slow;
    // The clock moves on by 100 ms whenever it is read, so the deadline is reached without real
    // waiting. Three reads pass and the fourth does not, which puts the deadline above 300 ms and
    // at no more than 400.
    slow.msPerTick = 100;  // each reading of the clock
    slow.events.assign(10, applicationError(crashData(exit), exit.exitTime));
    EXPECT_EQ(lc::queryApplicationErrorEvents(exit, slow.source()).size(), 3u)
        << "reads at 100, 200 and 300 ms after the start, none at 400";
}

TEST(ApplicationErrorEvents, RealEventLogUnderWineGivesNoEventAndDoesNotAbort)
{
    const DumpedProcess game = endedGame();
    // No source is passed, so the default one is used. Returning at all is part of the check,
    // since an aborting call would take the test program down with it.
    EXPECT_TRUE(lc::queryApplicationErrorEvents(exitOf(game)).empty());
}

}  // namespace
