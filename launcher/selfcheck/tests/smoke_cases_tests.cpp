/*
 * Checks the report a smoke run ends with: verdicts are recorded into a JSON list, the list is
 * written to a temporary folder, and the file is read back and compared with what went in. The
 * returned exit code must follow from the failures in the list. A second test hands raw records to
 * the failure counter to pin down how odd verdicts count.
 */
#include "launcher/selfcheck/smoke_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/files.h"
#include "testing/temp_folder.h"

namespace {

TEST(SmokeReport, CountsFailuresFromTheCasesAndEndsWithTheModesExitCode)
{
    lc::testing::TempFolder folder;
    struct Case {
        const char* name;
        std::vector<bool> verdicts;
        bool withPassed;
        int exitCode;
    };
    const Case cases[] = {
        {"no cases", {}, true, 0},
        {"all passed", {true, true}, true, 0},
        {"one failed", {true, false, true}, true, 1},
        {"without the passed count", {false}, false, 1},
    };
    for (const auto& c : cases) {
        // With no verdicts this stays a null value, not an empty array; the report must still
        // count 0 checks and 0 cases.
        nlohmann::json list;
        for (std::size_t i = 0; i < c.verdicts.size(); ++i)
            lc::recordSmokeCase(list, "case " + std::to_string(i), c.verdicts[i]);
        const auto path = folder / L"report.json";
        EXPECT_EQ(lc::writeScenarioReport(path, "the mode", list, c.withPassed), c.exitCode) << c.name;
        const nlohmann::json report = lc::readJsonFile(path, nullptr);
        // For {true, false, true} this gives 1, so the report must say 3 checks, 1 failed and 2
        // passed.
        const std::size_t failed = std::count(c.verdicts.begin(), c.verdicts.end(), false);
        EXPECT_EQ(report["checks"], c.verdicts.size()) << c.name;
        EXPECT_EQ(report["failed"], failed) << c.name;
        EXPECT_EQ(report["mode"], "the mode") << c.name;
        EXPECT_EQ(report.contains("passed"), c.withPassed) << c.name;
        if (c.withPassed) EXPECT_EQ(report["passed"], c.verdicts.size() - failed) << c.name;
        ASSERT_EQ(report["cases"].size(), c.verdicts.size()) << c.name;
        for (std::size_t i = 0; i < c.verdicts.size(); ++i) {
            EXPECT_EQ(report["cases"][i]["name"], "case " + std::to_string(i)) << c.name;
            EXPECT_EQ(report["cases"][i]["passed"], c.verdicts[i]) << c.name;
        }
    }
}

TEST(SmokeReport, ARecordWithoutABooleanVerdictCountsAsFailed)
{
    const nlohmann::json cases = nlohmann::json::parse(
        R"([{"name":"a","passed":true},{"name":"b","passed":"true"},{"name":"c"},{"name":"d","passed":1}])");
    // Just the boolean true of "a" passes; the string "true", the absent key and the number 1
    // fail, which makes 3.
    EXPECT_EQ(lc::failedSmokeCases(cases), 3u);
}

}  // namespace
