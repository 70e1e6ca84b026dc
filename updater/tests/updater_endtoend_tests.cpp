// The real programs in a bundle folder: the window run without arguments,
// the chain service updater -> updater -> launcher, and a failed job whose
// window stays until it is closed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

#include "core/text.h"
#include "testing/fake_program.h"
#include "testing/helper_process.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace lc::testing;

// A bundle folder holding copies of the programs and their assets.
struct BundleFolder {
    explicit BundleFolder(std::initializer_list<const wchar_t*> programs)
    {
        for (const wchar_t* program : programs) fs::copy_file(programFolder() / program, folder / program);
        fs::copy(programFolder() / L"assets", folder / L"assets", fs::copy_options::recursive);
    }
    TempFolder folder;
};

// The updater window of a process, once it is there.
HWND updaterWindowOf(DWORD processId, DWORD waitMs)
{
    const ULONGLONG deadline = GetTickCount64() + waitMs;
    do {
        HWND window = nullptr;
        while ((window = FindWindowExW(nullptr, window, L"TREVALON_Updater", nullptr)) != nullptr) {
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == processId) return window;
        }
        Sleep(20);
    } while (GetTickCount64() < deadline);
    return nullptr;
}

std::wstring titleOf(HWND window)
{
    wchar_t text[128] = {};
    GetWindowTextW(window, text, 128);
    return text;
}

TEST(UpdaterProgram, WithoutArgumentsChecksItsFolderStartsTheLauncherAndEndsWith0)
{
    BundleFolder bundle({L"TrevalonUpdater.exe"});
    const ProgramsOfFolderEnd ends(bundle.folder.path());
    const FakePlan plan;
    const ReadyEvent launcher;
    plan.write(json::array({{{"when", "TrevalonLauncher"}, {"readyEvent", launcher.name()}}}));
    placeFakeProgram(bundle.folder.path(), L"TrevalonLauncher.exe");
    HelperProcess updater(bundle.folder / L"TrevalonUpdater.exe", {});
    const HWND window = updaterWindowOf(updater.id(), 20000);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(titleOf(window), L"TREVALON — обновление");
    EXPECT_EQ(updater.wait(30000), 0u);
    EXPECT_TRUE(launcher.wait(20000));
}

TEST(UpdaterProgram, TheServiceUpdaterHandsOverToTheUpdaterWhichStartsTheLauncher)
{
    BundleFolder bundle({L"TrevalonServiceUpdater.exe", L"TrevalonUpdater.exe"});
    const ProgramsOfFolderEnd ends(bundle.folder.path());
    const FakePlan plan;
    const ReadyEvent launcher;
    plan.write(json::array({{{"when", "TrevalonLauncher"}, {"readyEvent", launcher.name()}}}));
    placeFakeProgram(bundle.folder.path(), L"TrevalonLauncher.exe");
    HelperProcess service(bundle.folder / L"TrevalonServiceUpdater.exe", {});
    const HWND window = updaterWindowOf(service.id(), 20000);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(titleOf(window), L"TREVALON — подготовка");
    EXPECT_EQ(service.wait(30000), 0u);
    // The updater it started checks the folder in its turn, then starts the launcher.
    EXPECT_TRUE(launcher.wait(30000));
    ASSERT_EQ(plan.runs().size(), 1u);
    EXPECT_EQ(lc::utf8ToWide(plan.runs()[0].at("commandLine").get<std::string>()),
              lc::quoteArgument((bundle.folder / L"TrevalonLauncher.exe").native()));
}

TEST(UpdaterProgram, AFailedJobKeepsTheWindowUntilItIsClosedAndEndsWith1)
{
    BundleFolder bundle({L"TrevalonServiceUpdater.exe"});  // no TrevalonUpdater.exe beside it
    const ProgramsOfFolderEnd ends(bundle.folder.path());
    HelperProcess service(bundle.folder / L"TrevalonServiceUpdater.exe", {});
    const HWND window = updaterWindowOf(service.id(), 20000);
    ASSERT_NE(window, nullptr);
    // The job ends with "Next launcher executable is missing" after its pause;
    // the window stays for the message.
    EXPECT_EQ(service.wait(3000), STILL_ACTIVE);
    // A close while the job still runs only asks it to stop; once the job
    // has ended, the next one destroys the window.
    DWORD exitCode = STILL_ACTIVE;
    for (int attempt = 0; attempt < 100 && exitCode == STILL_ACTIVE; ++attempt) {
        PostMessageW(window, WM_CLOSE, 0, 0);
        exitCode = service.wait(200);
    }
    EXPECT_EQ(exitCode, 1u);
}

}  // namespace
