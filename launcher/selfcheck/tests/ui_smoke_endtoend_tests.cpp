// The real launcher program in the interface state self-check: a private
// copy with the built-in isolated configuration is started with
// "--ui-smoke"; every case of its report must pass, the report must count
// them, and the program's game fixture must be gone afterwards.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "core/com_apartment.h"
#include "core/files.h"
#include "core/unique_resource.h"
#include "launcher/config/configuration_loading.h"
#include "launcher/endtoend/launcher_copy.h"
#include "testing/helper_process.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Under load a run in a fresh prefix takes a while: it installs, verifies
// and repairs a small game folder several times.
constexpr DWORD kRunLimitMs = 240000;

// Fixture folders of the process left in the temporary folder.
int leftFixtures(DWORD processId)
{
    const fs::path pattern = fs::temp_directory_path() / (L"trevalon-ui-game-" + std::to_wstring(processId) + L"-*");
    WIN32_FIND_DATAW found{};
    const lc::UniqueFind search(FindFirstFileW(pattern.c_str(), &found));
    if (!search) return 0;
    int count = 1;
    while (FindNextFileW(search.get(), &found)) ++count;
    return count;
}

// Every case of the report passed, and the counts say so.
void expectAllPassed(const fs::path& report, DWORD exitCode)
{
    const json document = lc::readJsonFile(report, json());
    ASSERT_TRUE(document.is_object()) << "no report; exit code " << exitCode;
    std::cout << "ui smoke: " << document.at("checks") << " cases\n";
    for (const json& record : document.at("cases"))
        EXPECT_TRUE(record.at("passed").get<bool>()) << record.at("name").get<std::string>();
    EXPECT_EQ(document.at("failed"), 0);
    EXPECT_EQ(document.at("passed"), document.at("checks"));
    EXPECT_EQ(document.at("checks"), document.at("cases").size());
    EXPECT_FALSE(document.at("mode").get<std::string>().empty());
    EXPECT_EQ(exitCode, 0u);
}

// Two runs at once, each with a game fixture of its own: neither sees the
// other's installs, locks or reports.
TEST(UiSmokeProgram, TwoRunsAtOncePassEveryCaseAndRemoveTheirFixtures)
{
    const lc::ComApartment apartment(COINIT_APARTMENTTHREADED);
    lc::testing::TempFolder folder;
    const fs::path program = lc::endtoend::writeLauncherCopy(lc::testing::programFolder(), folder.path());
    // The roster cases need the isolated configuration's own servers, the
    // project server with id 1 first.
    lc::testing::writeFile(folder / L"config" / L"launcher.json", lc::builtInLauncherDocument(true).dump(2));
    const fs::path reports[] = {folder / L"first.json", folder / L"second.json"};

    lc::testing::HelperProcess first(program, {L"--ui-smoke", reports[0].wstring()});
    lc::testing::HelperProcess second(program, {L"--ui-smoke", reports[1].wstring()});
    const DWORD firstCode = first.wait(kRunLimitMs);
    const DWORD secondCode = second.wait(kRunLimitMs);
    ASSERT_NE(firstCode, STILL_ACTIVE) << "the first self-check did not end";
    ASSERT_NE(secondCode, STILL_ACTIVE) << "the second self-check did not end";

    expectAllPassed(reports[0], firstCode);
    expectAllPassed(reports[1], secondCode);
    EXPECT_EQ(leftFixtures(first.id()), 0);
    EXPECT_EQ(leftFixtures(second.id()), 0);
}

}  // namespace
