/*
 * Fixes the rules by which a crash report is filtered, identified and turned into the text that is
 * sent. The filter tests pass values through sanitizedReport, which drops what is not permitted
 * and never throws for it here. The body tests go on to buildCrashReportBody, which filters in the
 * same way but refuses bad input with an exception, and crashReportBodyText, whose length is what
 * the size limit measures. No test here needs a service to talk to.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "launcher/session/support_report.h"
#include "testing/error_message.h"

namespace {

using lc::sanitizedReport;
using nlohmann::json;

// Up to this magnitude a double holds every integer exactly. Just above it only even integers are
// exact, which is what the boundary cases below rely on.
constexpr std::int64_t kTwoTo53 = 9007199254740992;
// A valid identifier of 32 lower-case hex digits; the refusal cases derive their 31 and 33 digit
// variants from it.
constexpr char kId[] = "0123456789abcdef0123456789abcdef";

// levels objects, each holding the next under "event", around leaf.
json nested(int levels, json leaf)
{
    // Wraps from the inside out: nested(2, "leaf") gives {"event":{"event":"leaf"}}, with the leaf
    // two levels below the top.
    for (int i = 0; i < levels; ++i) leaf = json{{"event", std::move(leaf)}};
    return leaf;
}

// The count is in units, not bytes: 80 Cyrillic letters of two bytes each make 160 bytes.
std::string repeated(std::string_view unit, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) text += unit;
    return text;
}

// What survives of value as the value of a permitted key of the report.
json survivorOf(const json& value)
{
    // The value has to hang under a permitted key, or the key itself would be dropped and the test
    // would say nothing about the value. A dropped value comes back as null.
    const json filtered = sanitizedReport(json{{"source", value}});
    return filtered.contains("source") ? filtered["source"] : json();
}

TEST(CrashReportKeys, AreTheFortyTwoPermittedNamesCaseSensitively)
{
    const auto& keys = lc::crashReportKeys();
    EXPECT_EQ(keys.size(), 42u);
    for (const char* key : {"windowsDetails", "faultModuleVersion", "earlierEvents", "preLaunchSnapshotUnixMs",
                            "millisecondsSinceTrackingBegan", "lastRequestedModel", "stack", "offset"})
        EXPECT_EQ(keys.count(key), 1u) << key;
    // Names that differ only in case must miss, and so must reportId, which stands beside the
    // report in the body and not inside it.
    for (const char* key : {"applicationVersion", "nickname", "gamePath", "imagePath", "Source", "STACK",
                            "faultmodule", "reportId", ""})
        EXPECT_EQ(keys.count(key), 0u) << key;
}

// Length is counted in UTF-8 bytes, with 160 the last that passes: 80 two-byte letters are kept
// and 81 are not. A slash, a backslash or a colon is enough to lose the whole string, since paths,
// drives and clock times need one of them. Control bytes below 0x20 do the same, while 0x7F
// passes. A refused string is dropped whole, not shortened or cleaned.
TEST(SanitizeReport, KeepsOnlyStringsThatCannotNameAFileOrATime)
{
    const struct {
        const char* name;
        std::string text;
        bool kept;
    } cases[] = {
        {"empty", "", true},
        {"160 bytes", std::string(160, 'a'), true},
        {"161 bytes", std::string(161, 'a'), false},
        {"160 bytes of Cyrillic", repeated("\xd1\x81", 80), true},
        {"162 bytes of Cyrillic", repeated("\xd1\x81", 81), false},
        {"Cyrillic word", "\xd1\x81\xd0\xb1\xd0\xbe\xd0\xb9", true},
        {"backslash path", "C\\Games\\gta_sa.exe", false},
        {"slash", "a/b", false},
        {"colon of a time", "12:30", false},
        {"drive", "c:", false},
        {"tab", "a\tb", false},
        {"newline", "a\nb", false},
        {"unit separator", "a\x1f", false},
        {"delete is not a control byte here", "a\x7f", true},
        {"hex code", "0xC0000005", true},
        {"module name", "nvgpucomp32.dll", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const json survivor = survivorOf(c.text);
        if (c.kept)
            EXPECT_EQ(survivor, c.text);
        else
            EXPECT_TRUE(survivor.is_null());
    }
}

// The limit is applied to the number as a double. 2^53 + 1 lies halfway between two doubles and
// rounds to the even one, 2^53, so it passes; 2^53 + 2 is a double of its own and fails. The
// negative side mirrors this. A floating-point value is refused by its type, so 3.0 goes although
// it is whole.
TEST(SanitizeReport, KeepsBooleansAndIntegersUpToTwoTo53AsADoubleSeesThem)
{
    const struct {
        const char* name;
        json value;
        bool kept;
    } cases[] = {
        {"true", true, true},
        {"false", false, true},
        {"zero", 0, true},
        {"2^53", kTwoTo53, true},
        {"2^53 + 1 rounds to 2^53", kTwoTo53 + 1, true},
        {"2^53 + 2", kTwoTo53 + 2, false},
        {"-2^53", -kTwoTo53, true},
        {"-(2^53 + 1) rounds to -2^53", -kTwoTo53 - 1, true},
        {"-(2^53 + 2)", -kTwoTo53 - 2, false},
        {"unsigned 2^53", std::uint64_t{9007199254740992u}, true},
        {"unsigned 2^64 - 1", std::uint64_t{18446744073709551615u}, false},
        {"floating point", 1.5, false},
        {"floating-point integer", 3.0, false},
        {"null", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const json survivor = survivorOf(c.value);
        if (c.kept)
            EXPECT_EQ(survivor, c.value);  // unchanged, not rounded
        else
            EXPECT_TRUE(survivor.is_null());
    }
}

// Depth is counted from 0 at the report itself, and a value at depth 7 is dropped. In nested(6,
// "leaf") the leaf stands at depth 6 and stays. In nested(7, "leaf") it stands at depth 7 and
// goes, while its parent at depth 6 remains as an empty object.
TEST(SanitizeReport, SevenLevelsOfNestingSurviveAndTheEighthIsCut)
{
    EXPECT_EQ(sanitizedReport(nested(6, "leaf")), nested(6, "leaf"));
    // The object holding the eighth level stays, empty.
    EXPECT_EQ(sanitizedReport(nested(7, "leaf")), nested(6, json::object()));
    // Here an object stands at depth 7, and it goes with everything below it, so the result is the
    // same as for seven levels.
    EXPECT_EQ(sanitizedReport(nested(9, "leaf")), nested(6, json::object()));
    // Arrays are levels too.
    json fiveArrays = "leaf";
    // Starts one array deeper than fiveArrays, with an empty array in the leaf's place. Under
    // "stack" the five arrays take depths 1 to 5 and the leaf depth 6, which fits. A sixth array
    // pushes the leaf to depth 7, so what is left is six arrays with the innermost empty:
    // cutArrays after five wraps.
    json cutArrays = json::array();
    for (int i = 0; i < 5; ++i) {
        fiveArrays = json::array({fiveArrays});
        cutArrays = json::array({cutArrays});
    }
    EXPECT_EQ(sanitizedReport(json{{"stack", fiveArrays}}), json({{"stack", fiveArrays}}));
    EXPECT_EQ(sanitizedReport(json{{"stack", json::array({fiveArrays})}}), json({{"stack", cutArrays}}));
    EXPECT_EQ(lc::sanitizeReport("leaf", 7), json());
    EXPECT_EQ(lc::sanitizeReport("leaf", 6), "leaf");
}

TEST(SanitizeReport, AnArrayKeepsItsFirst32SurvivingElements)
{
    json frames = json::array();
    for (int i = 0; i < 40; ++i) frames.push_back("frame" + std::to_string(i));
    const json kept = sanitizedReport(json{{"stack", frames}})["stack"];
    ASSERT_EQ(kept.size(), 32u);
    EXPECT_EQ(kept.front(), "frame0");
    EXPECT_EQ(kept.back(), "frame31");

    // Dropped elements do not count; an object whose members all go stays.
    json mixed = json::array();
    // Every third element is a path and is dropped, the next is a number, and the third an object
    // that loses its only member. The survivors are elements 1, 2, 4, 5, 7, 8 and so on, so
    // survivor 31 is element 3 * 15 + 2 = 47. Of the 80 elements 53 would survive, enough to reach
    // the cap of 32.
    for (int i = 0; i < 80; ++i) {
        if (i % 3 == 0) mixed.push_back("C:\\Users\\player\\file" + std::to_string(i));
        else if (i % 3 == 1) mixed.push_back(i);
        else mixed.push_back(json{{"gamePath", "x"}});
    }
    const json survivors = sanitizedReport(json{{"stack", mixed}})["stack"];
    ASSERT_EQ(survivors.size(), 32u);
    EXPECT_EQ(survivors[0], 1);
    EXPECT_EQ(survivors[1], json::object());
    EXPECT_EQ(survivors[31], json::object());  // element 47
}

TEST(SanitizeReport, DropsEveryKeyOffTheListWhereverItStands)
{
    // Unlisted keys are placed at the top, inside a nested object and inside an array element, so
    // the filter has to work at each of these depths. serverId could not survive in any case,
    // because 1.25 is a floating-point number. json::array is spelled out so that the list of
    // records cannot be taken for an object.
    const json report = {
        {"failureKind", "gameExit"},
        {"gamePath", "anything"},
        {"windowsDetails",
         {{"event",
           {{"source", "windows-application-error"},
            {"applicationVersion", "1.0.0.0"},
            {"faultModuleVersion", "32.0.16.1656"},
            {"imagePath", "c"}}},
          {"earlierEvents", json::array({{{"eventId", 1000}, {"applicationVersion", "1.0.0.0"}, {"who", "me"}}})}}},
        {"serverId", 1.25},
    };
    const json expected = {
        {"failureKind", "gameExit"},
        {"windowsDetails",
         {{"event", {{"source", "windows-application-error"}, {"faultModuleVersion", "32.0.16.1656"}}},
          {"earlierEvents", json::array({{{"eventId", 1000}}})}}},
    };
    EXPECT_EQ(sanitizedReport(report), expected);
    // The result is an object whatever comes in: an array is not searched for reports inside it,
    // and a bare string gives an empty object, not null.
    EXPECT_EQ(sanitizedReport(json::array({report})), json::object());
    EXPECT_EQ(sanitizedReport("text"), json::object());
}

TEST(NewReportId, Is32LowerCaseHexDigitsAndNeverRepeats)
{
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const std::string id = lc::newReportId();
        ASSERT_EQ(id.size(), 32u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
        // A repeated identifier would not be added twice, so the set would end with fewer than 64
        // entries.
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 64u);
}

TEST(CrashReportBody, IsCompactSortedUtf8AndCarriesOnlyTheFilteredReport)
{
    const json report = {
        {"processName", "gta_sa.exe"},
        {"exceptionEvidence", "windows-event"},
        {"launcherObservation", "\xd1\x81\xd0\xb1\xd0\xbe\xd0\xb9"},
        {"windowsDetails", {{"dump", {{"faultModule", "other"}, {"applicationVersion", "1.0"}, {"path", "C:\\x"}}}}},
        {"imagePath", "c:\\games\\gta_sa.exe"},
        {"starterFailure", "C:\\Games\\tvlstarter.exe"},
    };
    const json body = lc::buildCrashReportBody(report, L"Ivan_Petrov", kId);
    EXPECT_EQ(lc::crashReportBodyText(body),
              std::string(R"({"nickname":"Ivan_Petrov","report":{"exceptionEvidence":"windows-event",)"
                          "\"launcherObservation\":\"\xd1\x81\xd0\xb1\xd0\xbe\xd0\xb9\","
                          R"("processName":"gta_sa.exe",)"
                          R"("windowsDetails":{"dump":{"faultModule":"other"}}},"reportId":")") +
                  kId + R"(","schemaVersion":1})");
}

TEST(CrashReportBody, RefusesBadInputWithTheSendFailureBeforeAnyNetwork)
{
    const json report = {{"failureKind", "gameExit"}};
    // Each part stays within the filter's own caps, with 32 elements and strings of 160 bytes, so
    // only the limit on the whole body is left to refuse it: 32 * 10 * 160 gives 51,200 bytes of
    // values against 32,768.
    json wide = json::array();
    for (int i = 0; i < 32; ++i) {
        json record = json::object();
        for (const char* key : {"source", "module", "offset", "faultModule", "faultOffset", "crashCode",
                                "clientVersion", "appVersion", "lastModel", "memoryOperation"})
            record[key] = std::string(160, 'x');
        wide.push_back(record);
    }
    // Each row spoils one input and keeps the others valid, so the refusal can be put down to that
    // one. A report whose members are all filtered away is refused just like one that was empty
    // from the start.
    const struct {
        const char* name;
        json report;
        const wchar_t* nickname;
        std::string id;
    } cases[] = {
        {"nickname without surname", report, L"Ivan", kId},
        {"nickname with a digit", report, L"Ivan_Petrov1", kId},
        {"empty nickname", report, L"", kId},
        {"upper-case identifier", report, L"Ivan_Petrov", "0123456789ABCDEF0123456789abcdef"},
        {"31 digits", report, L"Ivan_Petrov", std::string(kId).substr(1)},
        {"33 digits", report, L"Ivan_Petrov", std::string(kId) + "0"},
        {"not hex", report, L"Ivan_Petrov", std::string(31, 'a') + "g"},
        {"report that filters to nothing", {{"gamePath", "x"}, {"failureKind", "C:\\x"}}, L"Ivan_Petrov", kId},
        {"empty report", json::object(), L"Ivan_Petrov", kId},
        {"report that is no object", json::array({report}), L"Ivan_Petrov", kId},
        {"body above 32 KiB", {{"earlierEvents", wide}}, L"Ivan_Petrov", kId},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lc::testing::messageOf([&] { lc::buildCrashReportBody(c.report, c.nickname, c.id); }),
                  lc::kCrashReportSendFailedText);
    }
    // The exempt nickname of the nickname rule is a nickname like any other.
    EXPECT_NO_THROW(lc::buildCrashReportBody(report, L"quietfern", kId));
}

TEST(CrashReportBody, AtTheSizeLimitIsStillSent)
{
    // The two empty strings are there from the beginning, so their keys and quotes are already
    // counted and each letter put into them later adds exactly one byte.
    json report = {{"failureKind", ""}, {"exceptionEvidence", ""}, {"earlierEvents", json::array()}};
    // Builds the complete body on each call and so throws as soon as the limit is passed. The
    // filling loop must therefore stop short of it.
    auto size = [&] { return lc::crashReportBodyText(lc::buildCrashReportBody(report, L"Ivan_Petrov", kId)).size(); };
    const auto& keys = lc::crashReportKeys();
    auto key = keys.begin();
    // A reference into report, so size() sees each string the loop adds.
    json& records = report["earlierEvents"];
    // One step adds 160 letters, the key and a few marks of punctuation: for the 30-letter
    // millisecondsSinceTrackingBegan that is 196 bytes. Stopping within 200 bytes of the limit
    // keeps a step from overshooting it.
    while (size() + 200 < lc::kCrashReportBodyLimit) {
        // A record takes each permitted key once before a new one is opened. A full record holds
        // 42 * 160 = 6,720 bytes of values, so about five are enough and the array stays far below
        // its cap of 32 elements.
        if (records.empty() || key == keys.end()) {
            records.push_back(json::object());
            key = keys.begin();
        }
        records.back()[*key++] = std::string(160, 'x');
    }
    // Two strings of up to 160 bytes close the gap exactly.
    const std::size_t gap = lc::kCrashReportBodyLimit - size();
    // The gap is at most 200 bytes, more than one string may hold. A gap of 190 becomes 160
    // letters here and 30 in exceptionEvidence.
    report["failureKind"] = std::string(std::min<std::size_t>(gap, 160), 'k');
    report["exceptionEvidence"] = std::string(gap - std::min<std::size_t>(gap, 160), 'e');
    EXPECT_EQ(size(), lc::kCrashReportBodyLimit);
    // The string is still far below 160 bytes after this one letter, so the filter keeps it and
    // the refusal comes from the body's size.
    report["exceptionEvidence"] = report["exceptionEvidence"].get<std::string>() + "e";
    EXPECT_EQ(lc::testing::messageOf([&] { size(); }), lc::kCrashReportSendFailedText);
}

}  // namespace
