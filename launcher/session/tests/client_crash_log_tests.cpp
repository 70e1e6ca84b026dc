/*
 * Checks how the text of crashlog.log becomes a player message, a JSON report and a startup-crash
 * flag, and when a log is refused with report and flag left alone. The text tests mostly go
 * through fromText and need no disk; the file tests put a log or a folder at a path, set its write
 * time where needed and call readLog. Both helpers start from kUntouched, so comparing the report
 * afterwards tells a refusal from an acceptance. Write time, recorded time, snapshot and clock
 * share one tick unit, which lets the tests add and subtract them directly.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "core/text.h"
#include "core/unique_handle.h"
#include "launcher/session/client_crash_log.h"
#include "testing/linked_game.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using lc::testing::TempFolder;
using lc::testing::writeFile;
using nlohmann::json;

// Windows file times count ticks of 100 nanoseconds, so one second is ten million of them.
constexpr std::uint64_t kSecond = 10'000'000;
// An accepted log replaces failureKind with "nativeGameReport", so a report still equal to this
// value was not written to.
const json kUntouched = {{"failureKind", "earlier"}};

// Answers false so that a flag preset to true reveals a write: still true after the call means the
// log was refused.
bool neverStartupCrash(std::string_view)
{
    return false;
}

// Adds two of the three required markers. The header has to bring "Assembly version:" and end in a
// line feed, or "Crashed in:" would be glued to its last line. The frames begin on the line right
// after "Stacktrace:".
std::string logWith(std::string_view header, std::string_view frames)
{
    return std::string(header) + "Crashed in: gta_sa.exe\nStacktrace:\n" + std::string(frames);
}

const std::string kHeader = "Assembly version: 3.4.86.1\nException code: 0xC0000005\nLast requested model: 1A2b\n";
// Frame 4 follows frame 2, and the gap ends the stack, so two frames reach the report. The
// initialiser reads kHeader, so this constant has to stay below it.
const std::string kFullLog = logWith(kHeader, "1# 0x00401234 (GTA_SA.EXE + 0x5F)\n2# 0x0040ABCD\n4# 0x1\n");

struct Extracted {
    std::string message;
    json report;
    bool startupCrash = false;
};

// The default times of 100 s and 10 s give 90 seconds after launch. The flag starts false and the
// predicate answers false, so this helper cannot show whether the flag was written; the tests that
// need to know call the parser themselves.
Extracted fromText(std::string_view text, std::uint64_t written = 100 * kSecond, std::uint64_t snapshot = 10 * kSecond)
{
    Extracted out{"", kUntouched, false};
    out.message = lc::wideToUtf8(
        lc::clientCrashLogFromText(text, written, snapshot, out.report, out.startupCrash, neverStartupCrash));
    return out;
}

TEST(ClientCrashLog, AcceptedLogGivesPlayerTextAndReport)
{
    // 100.9 s less 10 s is 90.9 s, and the report has to say 90: the fraction is dropped, not
    // rounded.
    const Extracted got = fromText(kFullLog, 100 * kSecond + 9'000'000, 10 * kSecond);
    EXPECT_EQ(got.message,
              "Клиент сохранил crashlog.log в папке игры.\nВерсия клиента: 3.4.86.1\nКод ошибки: 0xC0000005"
              "\nПервый модуль в стеке: gta_sa.exe\nПоследняя модель в отчёте: 1A2b");
    // Module names arrive in lower case, while the offset and exception code keep the spelling of
    // the log. A frame without a module becomes "unmapped" and carries no offset, and the raw
    // addresses of the frames do not appear at all.
    const json expected = {
        {"failureKind", "nativeGameReport"},
        {"nativeReportAvailable", true},
        {"exceptionEvidence", "native-client-report"},
        {"clientVersion", "3.4.86.1"},
        {"lastRequestedModel", "1A2b"},
        {"secondsAfterLaunch", 90},
        {"exceptionCode", "0xC0000005"},
        {"stack", json::array({{{"module", "gta_sa.exe"}, {"offset", "0x5F"}}, {{"module", "unmapped"}}})},
    };
    EXPECT_EQ(got.report, expected);
}

// A malformed value costs only its own field: the log is still accepted and the other fields are
// still filled. A dropped version or model stays in the report as an empty string, whereas a
// dropped exception code removes the member.
TEST(ClientCrashLog, EvidenceFieldsFollowTheLogText)
{
    const char* base = "Клиент сохранил crashlog.log в папке игры.";
    // The rows pin the edges of the value rules. A version may have 24 characters but not 25, and
    // 0xC00000051 is one digit too long for a code. A prefix counts at the start of a line,
    // including the very start of the text, and only its first occurrence is looked at: after "x
    // Exception code: 0x1" the proper line with 0x2 is ignored. The first row shows that the
    // markers may stand in another order and that a version without a blank after the colon is not
    // taken.
    const struct {
        const char* name;
        std::string text;
        std::string message;                           // after the fixed first sentence
        json clientVersion, exceptionCode, lastModel;  // null: member absent
    } cases[] = {
        {"bare markers", "Assembly version:3.4\nStacktrace:\nCrashed in: x\n", "", "", nullptr, ""},
        {"code of eleven characters", logWith("Assembly version: 1.2\nException code: 0xC00000051\n", ""),
         "\nВерсия клиента: 1.2", "1.2", nullptr, ""},
        {"prefix first seen mid-line", logWith("x Exception code: 0x1\nException code: 0x2\nAssembly version: 1\n", ""),
         "\nВерсия клиента: 1", "1", nullptr, ""},
        {"value ends at carriage return", logWith("Assembly version: 2.0\r\nException code: 0xc0000005\r\n", ""),
         "\nВерсия клиента: 2.0\nКод ошибки: 0xc0000005", "2.0", "0xc0000005", ""},
        {"value ends at tab", logWith("Assembly version: 2.1\tbuild\n", ""), "\nВерсия клиента: 2.1", "2.1", nullptr,
         ""},
        {"version with a letter", logWith("Assembly version: 2.1a\n", ""), "", "", nullptr, ""},
        {"version of 25 characters", logWith("Assembly version: 1234567890123456789012345\n", ""), "", "", nullptr, ""},
        {"version of 24 characters", logWith("Assembly version: 123456789012345678901234\n", ""),
         "\nВерсия клиента: 123456789012345678901234", "123456789012345678901234", nullptr, ""},
        {"model of nine digits", logWith("Assembly version: 1\nLast requested model: 123456789\n", ""),
         "\nВерсия клиента: 1", "1", nullptr, ""},
        {"model with x", logWith("Assembly version: 1\nLast requested model: 0x12\n", ""), "\nВерсия клиента: 1", "1",
         nullptr, ""},
        {"model at the very start", "Last requested model: 400\n" + logWith("Assembly version: 1\n", ""),
         "\nВерсия клиента: 1\nПоследняя модель в отчёте: 400", "1", nullptr, "400"},
        {"Windows-1251 bytes around the values",
         logWith("\xcf\xf0\xe8\n\nAssembly version: 3.4\n\xe0\xe1\n", "1# 0x1\n"), "\nВерсия клиента: 3.4", "3.4",
         nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Extracted got = fromText(c.text);
        EXPECT_EQ(got.message, base + c.message);
        EXPECT_EQ(got.report["clientVersion"], c.clientVersion);
        EXPECT_EQ(got.report["lastRequestedModel"], c.lastModel);
        EXPECT_EQ(got.report.contains("exceptionCode"), !c.exceptionCode.is_null());
        // The report is const here, and reading a missing key through the const operator[] of
        // nlohmann::json is undefined, so the code is compared only in rows that expect it.
        if (!c.exceptionCode.is_null()) {
            EXPECT_EQ(got.report["exceptionCode"], c.exceptionCode);
        }
    }
}

// The first three texts each lack a different marker, and the fourth has them all in lower case,
// which shows that the search is case-sensitive.
TEST(ClientCrashLog, LogWithoutEveryMarkerIsRefusedAndChangesNothing)
{
    const std::string texts[] = {
        "Assembly version: 1\nStacktrace:\n1# 0x1\n",
        "Assembly version: 1\nCrashed in: x\n",
        "Stacktrace:\nCrashed in: x\n",
        "assembly version: 1\nstacktrace:\ncrashed in: x\n",
        "",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // The flag is preset to true because the predicate would answer false; a parser that ran
        // the predicate before checking the markers and stored its answer would be caught.
        Extracted got{"", kUntouched, true};
        const std::wstring message =
            lc::clientCrashLogFromText(text, 100 * kSecond, 0, got.report, got.startupCrash, neverStartupCrash);
        EXPECT_TRUE(message.empty());
        EXPECT_EQ(got.report, kUntouched);
        EXPECT_TRUE(got.startupCrash);
    }
}

TEST(ClientCrashLog, StartupCrashVerdictSeesTheWholeText)
{
    std::string seen;
    bool recognised = false;
    json report;
    // The view is copied into a string, so the comparison after the call does not depend on how
    // long the parser keeps its text.
    lc::clientCrashLogFromText(kFullLog, 2 * kSecond, kSecond, report, recognised, [&](std::string_view text) {
        seen = text;
        return true;
    });
    EXPECT_EQ(seen, kFullLog);
    EXPECT_TRUE(recognised);
    recognised = true;
    // An empty predicate is allowed and counts as "no": the flag goes from true to false instead
    // of keeping its old value.
    lc::clientCrashLogFromText(kFullLog, 2 * kSecond, kSecond, report, recognised, {});
    EXPECT_FALSE(recognised);
}

// Reading stops at the first line that does not fit, and the frames before it are kept. Numbers
// have to run 1, 2, 3 without a gap, each followed by "#" and a blank. An address or offset of
// nine hexadecimal digits is already too long.
TEST(ClientCrashLog, StackFramesAreReadUntilTheFirstMalformedLine)
{
    // The frame takes 25 characters and the padding 160, so this line has 185 and ends the stack.
    // Cut to 180 it is still read, blanks at its end and a missing line feed included.
    const std::string longLine = "2# 0x1 (gta_sa.exe + 0x2)" + std::string(160, ' ');
    std::string thirtyThree;
    // Well-formed frames numbered 1 to 33, one more than the 32 that the report holds.
    for (int i = 1; i <= 33; ++i) thirtyThree += std::to_string(i) + "# 0x" + std::to_string(i) + "\n";
    const json unmapped = {{"module", "unmapped"}};
    const struct {
        const char* name;
        std::string frames;
        json expected;
        // The message names a module only when the first frame has a recognised one. "other" and
        // "unmapped" give no such line, even if a later frame lies in gta_sa.exe.
        bool firstModuleLine;
    } cases[] = {
        {"mapped then unmapped, stop at a skipped number",
         "1# 0x00401234 (GTA_SA.EXE + 0x5F)\n2# 0x0040ABCD\n4# 0x1\n",
         {{{"module", "gta_sa.exe"}, {"offset", "0x5F"}}, unmapped},
         true},
        {"module outside the list",
         "1# 0x1 (C:\\Users\\me\\evil.dll + 0x10)\n",
         {{{"module", "other"}, {"offset", "0x10"}}},
         false},
        {"first frame unmapped",
         "1# 0xABC\r\n2# 0x1 (ntdll.dll + 0x2)\r\n",
         {unmapped, {{"module", "ntdll.dll"}, {"offset", "0x2"}}},
         false},
        {"no line feed after the marker", "", json::array(), false},
        {"no number on the first line", "0x1\n", json::array(), false},
        {"number without the blank", "1#0x1\n", json::array(), false},
        {"address of nine digits", "1# 0x123456789\n", json::array(), false},
        {"address without 0x", "1# 401234\n", json::array(), false},
        {"empty module", "1# 0x1 ( + 0x2)\n", json::array(), false},
        {"empty offset", "1# 0x1 (d3d9.dll + )\n", json::array(), false},
        {"offset not hexadecimal", "1# 0x1 (d3d9.dll + 0xZZ)\n", json::array(), false},
        {"offset of nine digits", "1# 0x1 (d3d9.dll + 0x123456789)\n", json::array(), false},
        {"plus without parentheses", "1# 0x1 + 0x2\n", json::array(), false},
        {"parenthesis without plus", "1# 0x1 (d3d9.dll)\n", json::array(), false},
        {"line of 181 characters", "1# 0x1\n" + longLine + "\n", {unmapped}, false},
        {"line of 180 characters",
         "1# 0x1\n" + longLine.substr(0, 180),
         {unmapped, {{"module", "gta_sa.exe"}, {"offset", "0x2"}}},
         false},
        {"thirty-third frame is not read", thirtyThree, json(std::vector<json>(32, unmapped)), false},
        {"mixed-case module name",
         "1# 0x1 (D3D9On12.Dll + 0xff)\n",
         {{{"module", "d3d9on12.dll"}, {"offset", "0xff"}}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Extracted got = fromText(logWith("Assembly version: 1\n", c.frames));
        EXPECT_EQ(got.report["stack"], c.expected.is_null() ? json::array() : c.expected);
        EXPECT_EQ(got.message.find("Первый модуль в стеке") != std::string::npos, c.firstModuleLine);
    }
}

// Both checks work on plain numbers, so their limits can be tested without creating files or
// waiting for a clock.
TEST(ClientCrashLog, FileInformationAndTimesDecideBeforeAnyRead)
{
    // Sizes from 1 to 65536 bytes pass, with the upper limit included. A folder or a reparse point
    // is refused whatever its size.
    const struct {
        DWORD attributes;
        std::uint64_t size;
        bool refused;
    } files[] = {
        {FILE_ATTRIBUTE_ARCHIVE, 1, false},    {FILE_ATTRIBUTE_NORMAL, 65536, false},
        {FILE_ATTRIBUTE_ARCHIVE, 65537, true}, {FILE_ATTRIBUTE_ARCHIVE, 0, true},
        {FILE_ATTRIBUTE_DIRECTORY, 10, true},  {FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE, 10, true},
    };
    for (const auto& f : files) EXPECT_EQ(lc::crashLogFileRefused(f.attributes, f.size), f.refused) << f.attributes;

    // A log passes when its time differs from the recorded one and lies between snapshot and now,
    // both ends included: 40 passes with snapshot 40 and now 40, while 39 and 61 fail against 40
    // and 60.
    const struct {
        std::uint64_t written, recorded, snapshot, now;
        bool refused;
    } times[] = {
        {50, 0, 40, 60, false}, {50, 50, 40, 60, true}, {39, 0, 40, 60, true},
        {61, 0, 40, 60, true},  {40, 0, 40, 40, false},
    };
    for (const auto& t : times)
        EXPECT_EQ(lc::crashLogTimeRefused(t.written, t.recorded, t.snapshot, t.now), t.refused) << t.written;
}

// Uses EXPECT because gtest's ASSERT macros return without a value and do not compile in a
// function that returns one. The high half is widened to 64 bits before the shift, which would
// otherwise overflow a DWORD.
std::uint64_t writeTimeOf(const fs::path& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    EXPECT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
    return (std::uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

// Has to run after the file is written, since writing sets the time anew. Null for the creation
// and access times leaves those as they are. The ASSERT leaves only this helper, not the calling
// test.
void setWriteTime(const fs::path& path, std::uint64_t value)
{
    const lc::UniqueHandle file(
        CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    const FILETIME time{DWORD(value), DWORD(value >> 32)};
    EXPECT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &time));
}

std::uint64_t now()
{
    FILETIME time;
    GetSystemTimeAsFileTime(&time);
    return (std::uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Both defaults are values that an accepted log changes, the flag because neverStartupCrash
// answers false.
struct ReadResult {
    std::wstring message;
    json report = kUntouched;
    bool startupCrash = true;
};

ReadResult readLog(const fs::path& path, std::uint64_t recorded, std::uint64_t snapshot)
{
    ReadResult out;
    out.message =
        lc::readClientCrashLog(path.native(), recorded, snapshot, out.report, out.startupCrash, neverStartupCrash);
    return out;
}

// Meant for sizes above the length of kFullLog; a smaller one would cut the log. The filler
// follows the frames, so the markers stay intact and only the size can decide.
std::string paddedTo(std::size_t size)
{
    std::string text = kFullLog;
    text.resize(size, 'x');
    return text;
}

TEST(ClientCrashLog, GameFolderLogIsAcceptedOnlyWhenWrittenDuringTheSession)
{
    enum class Time { Written, SameAsRecorded, BeforeSnapshot, Future };
    // The UTF-16 bytes need the explicit length 8 because they contain zeros, and their literal is
    // split because "A" is a hexadecimal digit and would otherwise join the escape before it.
    const struct {
        const char* name;
        std::string bytes;  // empty with folder set: a folder stands there
        bool folder;
        Time time;
        bool accepted;
    } cases[] = {
        {"written during the session", kFullLog, false, Time::Written, true},
        {"exactly 64 KiB", paddedTo(65536), false, Time::Written, true},
        {"one byte over 64 KiB", paddedTo(65537), false, Time::Written, false},
        {"empty", "", false, Time::Written, false},
        {"left from an earlier crash", kFullLog, false, Time::SameAsRecorded, false},
        {"older than the snapshot", kFullLog, false, Time::BeforeSnapshot, false},
        {"dated in the future", kFullLog, false, Time::Future, false},
        {"UTF-16 text",
         std::string("\xff\xfe"
                     "A\0s\0s\0",
                     8),
         false, Time::Written, false},
        {"a folder in its place", "", true, Time::Written, false},
    };
    // An hour back, so a file written by the test falls between the snapshot and the present.
    const std::uint64_t snapshot = now() - 3600 * kSecond;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder game;
        const fs::path log = game / L"crashlog.log";
        if (c.folder)
            fs::create_directories(log);
        else
            writeFile(log, c.bytes);
        // Zero matches no real write time, so the comparison with the recorded time refuses only
        // the row that sets it.
        std::uint64_t recorded = 0;
        if (c.time == Time::SameAsRecorded) recorded = writeTimeOf(log);
        if (c.time == Time::BeforeSnapshot) setWriteTime(log, snapshot - kSecond);
        if (c.time == Time::Future) setWriteTime(log, now() + 3600 * kSecond);
        const ReadResult got = readLog(log, recorded, snapshot);
        EXPECT_EQ(!got.message.empty(), c.accepted);
        EXPECT_EQ(got.report != kUntouched, c.accepted);
        EXPECT_EQ(got.startupCrash, !c.accepted);  // set to false only when accepted
        if (!c.folder) {
            EXPECT_EQ(lc::testing::readFile(log), c.bytes);  // never changed
        }
    }
}

TEST(ClientCrashLog, MissingLogIsRefused)
{
    TempFolder game;
    const ReadResult got = readLog(game / L"crashlog.log", 0, 0);
    EXPECT_TRUE(got.message.empty());
    EXPECT_EQ(got.report, kUntouched);
}

TEST(ClientCrashLog, SecondsAfterLaunchAreWholeSecondsFromTheSnapshot)
{
    TempFolder game;
    const fs::path log = game / L"crashlog.log";
    writeFile(log, kFullLog);
    const std::uint64_t snapshot = now() - 3600 * kSecond;
    // Puts the write 90.9 s after the snapshot, still far in the past, so the log is accepted and
    // the fraction has to vanish.
    setWriteTime(log, snapshot + 90 * kSecond + 9'000'000);
    const ReadResult got = readLog(log, 0, snapshot);
    // Stops here on a refusal, because the untouched report has no secondsAfterLaunch to read.
    ASSERT_FALSE(got.message.empty());
    EXPECT_EQ(got.report["secondsAfterLaunch"], 90);
}

TEST(ClientCrashLog, LogStillOpenForWritingByTheClientIsRead)
{
    TempFolder game;
    const fs::path log = game / L"crashlog.log";
    writeFile(log, kFullLog);
    // This handle shares everything, so the outcome rests on the reader's own share mode: Windows
    // refuses a second open that does not share writing while a writer is open. The handle stays
    // open until the test ends.
    const lc::UniqueHandle writer(CreateFileW(log.c_str(), GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(writer);
    const ReadResult got = readLog(log, 0, now() - 3600 * kSecond);
    EXPECT_FALSE(got.message.empty());
}

TEST(ClientCrashLog, FolderLinkInPlaceOfTheLogIsRefused)
{
    const fs::path linked = lc::testing::linkedGameFolder();
    for (const fs::path& link : {linked / L"link", linked / L"real" / L"inner" / L"up"}) {
        SCOPED_TRACE(link.string());
        ASSERT_NE(GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
        // With recorded time and snapshot both zero, neither can be the reason for the refusal.
        const ReadResult got = readLog(link, 0, 0);
        EXPECT_TRUE(got.message.empty());
        EXPECT_EQ(got.report, kUntouched);
    }
}

}  // namespace
