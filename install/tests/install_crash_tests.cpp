// Crash safety: an install is run in a separate process (this test program,
// started again with only the child test selected), made to pause at a
// named point and killed there. After every kill each file of the game
// folder must hold the bytes of the build before or of the build being
// installed, and the next run must finish the install.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/text.h"
#include "core/unique_handle.h"
#include "install/install_transaction.h"
#include "install/installed_state.h"
#include "install/tests/install_fixture.h"
#include "testing/helper_process.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace lc::testing;

constexpr wchar_t kGameVariable[] = L"LC_CRASH_GAME";
constexpr wchar_t kManifestVariable[] = L"LC_CRASH_MANIFEST";
constexpr wchar_t kSourceVariable[] = L"LC_CRASH_SOURCE";
constexpr wchar_t kPauseVariable[] = L"LC_CRASH_PAUSE";
constexpr wchar_t kEventVariable[] = L"LC_CRASH_EVENT";

std::wstring variable(const wchar_t* name)
{
    wchar_t buffer[2048];
    const DWORD length = GetEnvironmentVariableW(name, buffer, 2048);
    return length == 0 || length >= 2048 ? std::wstring() : std::wstring(buffer, length);
}

// "point:n" names the n-th time the install passes the point.
struct PausePoint {
    std::string name;
    int occurrence = 1;
};

PausePoint parsePause(const std::string& text)
{
    const std::size_t colon = text.find(':');
    return {text.substr(0, colon), colon == std::string::npos ? 1 : std::stoi(text.substr(colon + 1))};
}

const std::map<lc::TransactionPoint, std::string>& pointNames()
{
    static const std::map<lc::TransactionPoint, std::string> names = {
        {lc::TransactionPoint::StateMoved, "state_moved"}, {lc::TransactionPoint::BeforeFile, "before_file"},
        {lc::TransactionPoint::BackedUp, "backed_up"},     {lc::TransactionPoint::Installed, "installed"},
        {lc::TransactionPoint::Removed, "removed"},        {lc::TransactionPoint::BeforeState, "before_state"},
    };
    return names;
}

// The child: only runs when the crash test starts this program for it.
TEST(InstallCrashChild, InstallsAndPausesAtTheNamedPoint)
{
    const std::wstring game = variable(kGameVariable);
    if (game.empty()) GTEST_SKIP() << "runs only as the crash test's child process";
    const lc::Manifest manifest = lc::parseManifestText(lc::readFileText(variable(kManifestVariable)));
    const PausePoint pause = parsePause(lc::wideToUtf8(variable(kPauseVariable)));
    lc::UniqueHandle paused(OpenEventW(EVENT_MODIFY_STATE, FALSE, variable(kEventVariable).c_str()));
    ASSERT_TRUE(paused);

    int seen = 0;
    auto pauseHere = [&] {
        SetEvent(paused.get());
        Sleep(120000);  // the parent kills this process long before
    };
    const lc::StageProgress stage = [&](const lc::InstallProgress& progress) {
        if (pause.name == "download" && progress.stage == "download" && progress.bytes > 0 &&
            ++seen == pause.occurrence)
            pauseHere();
    };
    lc::InstallEnvironment environment = freeEnvironment();
    environment.hook = [&](lc::TransactionPoint point, const fs::path&) {
        if (pointNames().at(point) == pause.name && ++seen == pause.occurrence) pauseHere();
    };
    std::atomic_bool cancel{false};
    lc::install(game, manifest, cancel,
                {.stage = stage, .source = lc::wideToUtf8(variable(kSourceVariable)), .environment = environment});
    ADD_FAILURE() << "the install ended without reaching " << pause.name << ":" << pause.occurrence;
}

class ChildVariables {
public:
    ChildVariables(const std::vector<std::pair<const wchar_t*, std::wstring>>& values) : values_(values)
    {
        for (const auto& [name, value] : values_) SetEnvironmentVariableW(name, value.c_str());
    }
    ~ChildVariables()
    {
        for (const auto& [name, value] : values_) SetEnvironmentVariableW(name, nullptr);
    }

private:
    std::vector<std::pair<const wchar_t*, std::wstring>> values_;
};

fs::path thisProgram()
{
    wchar_t buffer[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH * 4);
    return fs::path(std::wstring(buffer, length));
}

// Starts the child install, waits until it sits at the pause point and
// kills it there. Fails the test with the child's exit code when it ended
// (or failed) before reaching it.
::testing::AssertionResult installAndKill(const fs::path& game, const fs::path& manifestFile, const std::string& source,
                    const std::string& pause)
{
    const std::wstring eventName =
        L"lc-crash-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
    lc::UniqueHandle paused(CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()));
    const ChildVariables variables({{kGameVariable, game.native()},
                                    {kManifestVariable, manifestFile.native()},
                                    {kSourceVariable, lc::utf8ToWide(source)},
                                    {kPauseVariable, lc::utf8ToWide(pause)},
                                    {kEventVariable, eventName}});
    HelperProcess child(thisProgram(), {L"--gtest_filter=InstallCrashChild.*"});
    HANDLE waits[] = {paused.get(), child.handle()};
    const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, 120000);
    if (woke == WAIT_OBJECT_0 + 1) {
        std::ostringstream code;
        code << std::hex << std::showbase << child.wait(0);
        return ::testing::AssertionFailure() << "the child install ended with exit code " << code.str();
    }
    if (woke != WAIT_OBJECT_0) return ::testing::AssertionFailure() << "the child install did not pause in time";
    TerminateProcess(child.handle(), 9);
    child.wait(10000);
    return ::testing::AssertionSuccess();
}

// Files holding bytes of neither the build before nor the build being
// installed.
std::vector<std::string> foreignFiles(const fs::path& game, const FolderDigests& before, const FolderDigests& next)
{
    std::vector<std::string> foreign;
    for (const auto& [path, digest] : folderDigests(game)) {
        const auto old = before.find(path);
        const auto fresh = next.find(path);
        const bool fromOld = old != before.end() && old->second == digest;
        const bool fromNew = fresh != next.end() && fresh->second == digest;
        if (!fromOld && !fromNew) foreign.push_back(path);
    }
    return foreign;
}

TEST(InstallCrash, AnInstallKilledAnywhereIsFinishedByTheNextRunAndNoFileEverHoldsForeignBytes)
{
    PlainMirror mirror;
    TempFolder temp;
    const fs::path game = temp / L"game";
    const fs::path manifestFile = temp / L"manifest.json";
    SyntheticBuild current = firstBuild(gameRecipe(200, 2), buildVersion(1));
    std::atomic_bool cancel{false};
    lc::install(game, lc::parseManifestText(mirror.publish(current)), cancel,
                {.source = mirror.sourceUrl(), .environment = freeEnvironment()});

    // Each row is one update to a new build: the processes killed on the way
    // (a second kill hits the run that resumes the first), then a run that
    // must finish.
    const std::vector<std::vector<std::string>> updates = {
        {"download:2"},
        {"download:25", "download:3"},
        {"state_moved:1"},
        {"backed_up:1"},
        {"installed:25", "installed:5"},
        {"backed_up:30", "backed_up:2"},
        {"removed:3"},
        {"before_state:1"},
    };
    int generation = 1;
    for (const auto& kills : updates) {
        ++generation;
        const SyntheticBuild next = nextBuild(current, buildVersion(generation), generation);
        const std::string text = mirror.publish(next);
        writeFile(manifestFile, text);
        const FolderDigests nextDigests = buildDigests(next);
        const FolderDigests before = folderDigests(game);
        for (const auto& kill : kills) {
            ASSERT_TRUE(installAndKill(game, manifestFile, mirror.sourceUrl(), kill)) << kill;
            EXPECT_EQ(foreignFiles(game, before, nextDigests), std::vector<std::string>{}) << "after kill " << kill;
            // The kill really hit the phase it names.
            const FolderDigests now = folderDigests(game);
            if (kill.starts_with("download")) {
                EXPECT_EQ(now, before) << kill;
            } else if (kill.starts_with("state_moved")) {
                EXPECT_FALSE(fs::exists(game / lc::kInstalledStateFile)) << kill;
            } else if (kill.starts_with("before_state")) {
                EXPECT_EQ(now, nextDigests) << kill;  // every file in place, only the record missing
            } else {
                EXPECT_NE(now, before) << kill;
            }
        }
        lc::install(game, lc::parseManifestText(text), cancel,
                    {.source = mirror.sourceUrl(), .environment = freeEnvironment()});
        EXPECT_EQ(differencesFrom(game, next), std::vector<std::string>{}) << kills.front();
        EXPECT_EQ(filesToFetch(game, lc::parseManifestText(text)), 0u) << kills.front();
        EXPECT_EQ(lc::installedVersion(game, mirror.sourceUrl()), next.version) << kills.front();
        current = next;
    }
}

}  // namespace
