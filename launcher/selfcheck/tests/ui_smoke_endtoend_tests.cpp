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

TEST(UiSmokeProgram, EveryCasePassesAndTheFixtureIsRemoved)
{
    const lc::ComApartment apartment(COINIT_APARTMENTTHREADED);
    lc::testing::TempFolder folder;
    const fs::path program = lc::endtoend::writeLauncherCopy(lc::testing::programFolder(), folder.path());
    // The roster cases need the isolated configuration's own servers, the
    // project server with id 1 first.
    lc::testing::writeFile(folder / L"config" / L"launcher.json", lc::builtInLauncherDocument(true).dump(2));
    const fs::path report = folder / L"ui-smoke.json";

    lc::testing::HelperProcess process(program, {L"--ui-smoke", report.wstring()});
    const DWORD exitCode = process.wait(kRunLimitMs);
    ASSERT_NE(exitCode, STILL_ACTIVE) << "the self-check did not end";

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
    EXPECT_EQ(leftFixtures(process.id()), 0);
}

}  // namespace
