#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/text.h"
#include "install/game_folder_lock.h"
#include "install/manifest_mirrors.h"
#include "launcher/app/tests/app_fixture.h"
#include "launcher/app/tests/recording_ui_port.h"
#include "launcher/launch/tests/fake_program_support.h"
#include "launcher/launch/starter_command_line.h"
#include "launcher/launch/starter_profile.h"
#include "launcher/session/game_process.h"
#include "launcher/session/game_session.h"
#include "launcher/session/launch_marker.h"
#include "launcher/session/prelaunch_snapshot.h"
#include "launcher/session/tests/fake_game.h"
#include "testing/helper_process.h"
#include "testing/log_watch.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using lc::App;
using lc::testing::finishTask;
using lc::testing::taskDetailOf;
using lc::testing::TempFolder;
using nlohmann::json;

// These texts are compared with the task's detail and title character by character, so they have
// to change together with the launcher's own wording.
const std::wstring kOtherSession = L"Сначала выйдите из другого сеанса GTA";
const std::wstring kNoClient = L"Исполняемый файл клиента не найден";
const std::wstring kStartingClient = L"Запускаем клиент игры…";
// Only the beginning of the message: the Windows error code and a closing bracket follow it.
const std::wstring kMarkerRefusedStart = L"Не удалось подготовить запуск в папке игры (Windows ";
const std::wstring kCancelled = L"Операция отменена. Уже проверенные файлы сохранены.";
constexpr std::int32_t kServerId = 7;

// True for a directory as well as for a file, which is why the refused-marker case looks at its
// directory separately. Attributes that cannot be read count as missing.
bool fileExists(const fs::path& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The stand-in program copied into folder under a name the launch starts.
void placeProgram(const fs::path& folder, const wchar_t* name)
{
    fs::copy_file(lc::testing::fakeProgram(), folder / name, fs::copy_options::overwrite_existing);
}

// A model that starts the project's starter from the game folder.
void useStarterProfile(lc::LauncherModel& model, const fs::path& game)
{
    lc::testing::useStarterProfile(model, game, lc::wideToUtf8(lc::canonicalManifestUrl()), kServerId);
}

// A model that starts a program of the player's choice, which ends at once.
void useOwnProgram(lc::LauncherModel& model, const fs::path& game)
{
    // Taken first for the fields both kinds of model share; the lines below then override the
    // profile, the program and its arguments. The other order would put the starter back.
    useStarterProfile(model, game);
    model.settings["launchProfile"] = "";
    model.executable = (game / L"own_client.exe").native();
    model.arguments = L"-name {nickname}";
}

// A normal-mode launcher whose start sequence notes the D3D9On12 recovery
// flag and whether the folder lock was still held, and whose pre-launch
// snapshot sees only the processes of this test's folders.
struct Launch {
    // Members are destroyed from the last to the first: the App goes before the folders it works
    // in and before the plan that its started programs report to. Keep player below them.
    lc::testing::FakePlan plan;
    TempFolder game;
    TempFolder elsewhere;
    // Shared with the start step, which holds its own reference to both vectors. One entry is
    // added each time the step runs, so the length also tells how often it ran.
    std::shared_ptr<std::vector<bool>> recoverFlags = std::make_shared<std::vector<bool>>();
    std::shared_ptr<std::vector<bool>> lockHeld = std::make_shared<std::vector<bool>>();
    // Watches the lock without keeping it alive; a strong reference here would hide that the task
    // let go of it.
    std::weak_ptr<lc::GameFolderLock> lock;
    // Runs within the start sequence, after the launch marker was made.
    std::function<void()> duringStart;
    std::unique_ptr<lc::testing::PlayerApp> player;
    App* app = nullptr;

    Launch()
    {
        // The seams have to be complete before the App is built, because they are moved into it.
        lc::AppSeams seams;
        seams.ui = std::make_shared<lc::testing::RecordingUiPort>();
        // Runs in the middle of the start sequence, which makes it the place to look at the lock
        // and to let a test step in. It captures this for lock and duringStart, so the Launch must
        // stay where it was built.
        seams.start.steps.dxvk = [flags = recoverFlags, held = lockHeld, this](const lc::LauncherModel&, bool recover) {
            flags->push_back(recover);
            held->push_back(!lock.expired());
            if (duringStart) duringStart();
            return false;
        };
        const std::vector<std::wstring> own{lc::normalizedPathKey(game.path()), lc::normalizedPathKey(elsewhere.path())};
        // Takes the real snapshot and drops each process that runs in neither of the two folders.
        // Otherwise a game open on the same machine, or one started by another test, would make
        // the launch report another session. A process in elsewhere stays in, and the failure test
        // builds on that.
        seams.preLaunchSnapshot = [own](const fs::path& folder) {
            lc::PreLaunchSnapshot snapshot = lc::takePreLaunchSnapshot(folder);
            std::erase_if(snapshot.processes.processes, [&](const lc::GameProcess& process) {
                for (const std::wstring& key : own)
                    if (process.runsInFolder(key)) return false;
                return true;
            });
            return snapshot;
        };
        player = std::make_unique<lc::testing::PlayerApp>(std::move(seams));
        app = player->app.get();
        placeProgram(game.path(), L"own_client.exe");
        useOwnProgram(app->model, game.path());
    }

    // Not part of the constructor, so that a test can choose the starter profile and still leave
    // the starter's files out.
    void placeStarter()
    {
        placeProgram(game.path(), L"tvlstarter.exe");
        placeProgram(game.path(), L"gta_sa.exe");
        lc::testing::writeFile(game / L"trevalon" / L"f1_help_overlay.png", "game help image");
    }

    // Starts the launch and waits for the task thread to end.
    void run()
    {
        auto held = std::make_shared<lc::GameFolderLock>(game.path());
        // Has to be taken before the move, after which held is empty. From then on the launch owns
        // the only strong reference.
        lock = held;
        app->launchSelectedGame(std::move(held));
        finishTask(*app);
    }

    std::unique_ptr<lc::LaunchedSession> takeSession()
    {
        // The record is shared with the App's threads and changes hands under the mutex. The App
        // is left with null, so the caller alone decides when the session, and with it the marker,
        // is dropped.
        std::lock_guard guard(app->taskMutex);
        return std::move(app->launchedSession);
    }

    // What the started stand-in recorded of its run; empty when nothing
    // with that process id ran within ten seconds.
    json runOf(DWORD processId) const
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            for (const json& line : plan.runs())
                if (line["pid"] == processId) return line;
            Sleep(100);
        }
        return json::object();
    }
};

// The facts need the starter profile and a version of 15 to 96 characters made of letters, digits,
// '-', '_' and '.'. The list of all allowed characters is 65 long and so within the range. The two
// rows with a space or a slash have 20 characters, so only that one character can cost them the
// facts.
TEST(LaunchTask, SessionFactsAreKeptOnlyForTheStarterProfileAndADeclarableVersion)
{
    const std::string valid15 = "20261212-080000";
    struct Case {
        const char* name;
        std::string version;
        bool profile;
        bool facts;
    };
    const Case cases[] = {
        {"fifteen characters", valid15, true, true},
        {"ninety-six characters", std::string(96, 'a'), true, true},
        {"all allowed characters", "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_.", true, true},
        {"fourteen characters", "20261212-08000", true, false},
        {"ninety-seven characters", std::string(97, 'a'), true, false},
        {"a space", "20261212 080000-vorn", true, false},
        {"a slash", "20261212/080000-vorn", true, false},
        {"no starter profile", valid15, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lc::testing::IsolatedApp isolated;
        App& app = *isolated.app;
        if (c.profile)
            useStarterProfile(app.model, isolated.game.path());
        else
            useOwnProgram(app.model, isolated.game.path());
        app.installRecord.version = c.version;
        // Leftovers of an earlier launch, planted to show that each launch starts without them. In
        // the rows without facts the old evidence has to become null, not merely stay unchanged.
        app.pendingEvidence = {{"declaredGameVersion", "from an older launch"}};
        app.failedExit = lc::GameExit{};
        app.pendingModel = app.model;

        app.launchSelectedGame(nullptr);

        // Without facts the value is a JSON null, which is not equal to an empty object.
        const json expected =
            c.facts ? json{{"declaredGameVersion", c.version}, {"serverId", kServerId}} : json(nullptr);
        EXPECT_EQ(app.pendingEvidence, expected);
        EXPECT_FALSE(app.failedExit.has_value());
        // Isolated mode: the command line is what the starter would get, no
        // process starts and the open settings transaction is dropped.
        const lc::OfficialManifestTest official = [](const std::string& url) { return lc::isOfficialManifestUrl(url); };
        EXPECT_EQ(app.launchCommandLine, lc::buildGameCommandLine(lc::applyStarterProfile(app.model, official)));
        EXPECT_FALSE(app.pendingModel.has_value());
        EXPECT_FALSE(app.taskThread.joinable());
        EXPECT_FALSE(app.launchedSession);
    }
}

// One index lies before the list and the other past its end. The version is a valid one, so the
// missing facts can only come from the selection, and the exception reaches the caller before a
// task thread exists.
TEST(LaunchTask, ASelectionOutsideTheServerListKeepsNoFactsAndTheBuilderRefuses)
{
    for (const std::int32_t selected : {-1, 1}) {
        SCOPED_TRACE(selected);
        lc::testing::IsolatedApp isolated;
        App& app = *isolated.app;
        useStarterProfile(app.model, isolated.game.path());
        app.installRecord.version = "20261212-080000-vorn";
        app.model.selectedServer = selected;

        EXPECT_ANY_THROW(app.launchSelectedGame(nullptr));
        EXPECT_EQ(app.pendingEvidence, json(nullptr));
        EXPECT_FALSE(app.taskThread.joinable());
    }
}

TEST(LaunchTask, ACommandLineTheBuilderRefusesReachesTheCallerAndNoTaskStarts)
{
    Launch launch;
    launch.app->model.nickname = L"";
    // The builder is asked first, and its own message becomes the expected one, so the test does
    // not depend on the wording. Should the builder accept the empty nickname, expected stays
    // empty and the assertion below stops the test.
    std::wstring expected;
    try {
        lc::buildGameCommandLine(launch.app->model);
    } catch (const std::runtime_error& error) {
        expected = lc::utf8ToWide(error.what());
    }
    ASSERT_FALSE(expected.empty());

    try {
        launch.app->launchSelectedGame(nullptr);
        ADD_FAILURE() << "the launch went on";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(lc::utf8ToWide(error.what()), expected);
    }
    EXPECT_FALSE(launch.app->taskThread.joinable());
    // busy belongs to the state guarded by the task mutex. It must be false here, or the launcher
    // would go on showing a task that never began.
    std::lock_guard guard(launch.app->taskMutex);
    EXPECT_FALSE(launch.app->busy);
}

TEST(LaunchTask, AStartedProgramIsTrackedAsTheNewSessionWhileTheFolderStaysLocked)
{
    Launch launch;
    // Created before the run, so that added() covers the lines this launch writes.
    lc::testing::LogWatch log;
    launch.run();

    EXPECT_EQ(taskDetailOf(*launch.app), L"");
    {
        std::lock_guard guard(launch.app->taskMutex);
        // The start sequence's steps show in the overlay.
        EXPECT_EQ(launch.app->taskTitle, kStartingClient);
        EXPECT_EQ(launch.app->progress, -1.0);
    }
    const std::unique_ptr<lc::LaunchedSession> record = launch.takeSession();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->session.state, lc::kSessionStarting);
    // Stops the test here, since front() on an empty list is undefined.
    ASSERT_FALSE(record->session.tracked.empty());
    const DWORD pid = record->session.tracked.front().processId;
    EXPECT_NE(pid, 0u);
    EXPECT_EQ(record->session.snapshot.gameFolder, lc::normalizedPathKey(launch.game.path()));
    // The tracked process is the one started, from the game folder, with the
    // command line the launcher recorded for this launch.
    const json run = launch.runOf(pid);
    ASSERT_FALSE(run.empty()) << "the started program recorded no run";
    EXPECT_EQ(lc::utf8ToWide(run["commandLine"].get<std::string>()), launch.app->launchCommandLine);
    EXPECT_EQ(lc::normalizedPathKey(lc::utf8ToWide(run["folder"].get<std::string>())),
              lc::normalizedPathKey(launch.game.path()));
    // Only the project's starter marks the folder.
    EXPECT_FALSE(record->marker);
    EXPECT_FALSE(fileExists(launch.game / L".launch"));
    // The log is shared with the other tests of the run: the start is known
    // by its process id, and the preparation line comes before it.
    const std::string added = log.added();
    // The line end belongs to the searched text: without it PID 123 would also be found in a line
    // about PID 1234.
    const std::size_t startLine = added.find("Play: Windows created starter PID " + std::to_string(pid) + "\n");
    ASSERT_NE(startLine, std::string::npos);
    // rfind searches backwards from the start line, so a preparation line written after it does
    // not count.
    EXPECT_NE(added.rfind("Play: preparing Windows game process", startLine), std::string::npos);
    // The lock is held through the start and closed with the task's thread.
    EXPECT_EQ(*launch.lockHeld, std::vector<bool>{true});
    EXPECT_TRUE(launch.lock.expired());
}

TEST(LaunchTask, TheProjectsStarterHoldsTheLaunchMarkerUntilTheSessionIsDropped)
{
    Launch launch;
    launch.placeStarter();
    useStarterProfile(launch.app->model, launch.game.path());
    launch.run();

    ASSERT_EQ(taskDetailOf(*launch.app), L"");
    // The marker file lives as long as the record does. Taking the record out of the App leaves
    // .launch in place, and dropping it removes the file, with no further call to the App.
    std::unique_ptr<lc::LaunchedSession> record = launch.takeSession();
    ASSERT_TRUE(record);
    ASSERT_TRUE(record->marker);
    EXPECT_TRUE(record->marker->owned());
    EXPECT_TRUE(fileExists(launch.game / L".launch"));
    record.reset();
    EXPECT_FALSE(fileExists(launch.game / L".launch"));
}

// Each row breaks the launch at a different point, from the snapshot to the start itself. In every
// row no session may be left behind, and a marker made on the way has to be gone.
TEST(LaunchTask, AFailedLaunchTracksNoSessionAndLeavesNoMarker)
{
    enum Setup { kOtherGame, kSnapshotFails, kMarkerRefused, kStarterMissing, kOwnProgramMissing, kCancelDuringStart };
    struct Case {
        const char* name;
        Setup setup;
        std::wstring message;
    };
    const Case cases[] = {
        {"a game runs in another folder", kOtherGame, kOtherSession},
        {"the snapshot cannot read the folder", kSnapshotFails, kOtherSession},
        {"a folder takes the marker's name", kMarkerRefused, kMarkerRefusedStart},
        {"the project's starter is missing after the marker was made", kStarterMissing, kNoClient},
        {"the player's program is missing", kOwnProgramMissing, kNoClient},
        {"the player cancels while the folder is prepared", kCancelDuringStart, kCancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Launch launch;
        // Lives outside the switch so that the other game still exists during run(). Declared
        // after launch, it is also destroyed before the folder it was started in.
        std::unique_ptr<lc::testing::HelperProcess> other;
        bool markedDuringStart = false;
        switch (c.setup) {
        case kOtherGame:
            // The folder elsewhere is one of the two the snapshot filter lets through, so this
            // process is seen as a foreign game.
            other = std::make_unique<lc::testing::HelperProcess>(
                lc::testing::startFakeGame(launch.elsewhere.path(), L"gta_sa.exe"));
            break;
        case kSnapshotFails:
            // Only the model points to the missing folder; run() still locks the existing one. A
            // folder that cannot be read is treated like a running game and gives the same
            // message.
            launch.app->model.gamePath = (launch.game / L"missing").native();
            break;
        case kMarkerRefused:
            launch.placeStarter();
            useStarterProfile(launch.app->model, launch.game.path());
            // The starter is in place, so the directory holding the marker's name is the only
            // obstacle. It must still be there afterwards: a launch does not remove what it did
            // not create.
            fs::create_directory(launch.game / L".launch");
            break;
        case kStarterMissing:
            // placeStarter() is left out on purpose. own_client.exe is still in the folder, but
            // the profile does not start it.
            useStarterProfile(launch.app->model, launch.game.path());
            break;
        case kOwnProgramMissing:
            fs::remove(launch.game / L"own_client.exe");
            break;
        case kCancelDuringStart:
            launch.placeStarter();
            useStarterProfile(launch.app->model, launch.game.path());
            // Notes that the marker exists at this moment and then cancels. Together with the
            // check after the run this proves that the marker was made and removed again, not that
            // it was never there.
            launch.duringStart = [&] {
                markedDuringStart = fileExists(launch.game / L".launch");
                launch.app->cancel = true;
            };
            break;
        }

        launch.run();

        const std::wstring detail = taskDetailOf(*launch.app);
        EXPECT_FALSE(launch.takeSession());
        if (c.setup == kMarkerRefused) {
            // The refusal goes on with the Windows error code.
            EXPECT_TRUE(detail.starts_with(c.message) && detail.ends_with(L")")) << lc::wideToUtf8(detail);
            EXPECT_TRUE(fs::is_directory(launch.game / L".launch"));
            EXPECT_TRUE(launch.plan.runs().empty()) << "a program was started";
        } else {
            EXPECT_EQ(detail, c.message);
            EXPECT_FALSE(fileExists(launch.game / L".launch"));
        }
        if (c.setup == kCancelDuringStart) EXPECT_TRUE(markedDuringStart);
    }
}

// The recovery flag is given to the start step only if the remembered crash folder has the same
// normalized key as the folder being started. In the last row nothing is remembered, and the
// launch goes on without recovery.
TEST(LaunchTask, CrashRecoveryIsAskedOnlyForTheFolderOfTheLastStartupCrash)
{
    struct Case {
        const char* name;
        bool sameFolder;
        bool otherFolder;
        bool recover;
    };
    const Case cases[] = {
        {"the crash was in this folder", true, false, true},
        {"the crash was in another folder", false, true, false},
        {"no crash was recognised", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Launch launch;
        if (c.sameFolder) launch.app->failedSessionFolder = lc::normalizedPathKey(launch.game.path());
        if (c.otherFolder) launch.app->failedSessionFolder = lc::normalizedPathKey(launch.elsewhere.path());
        launch.run();
        EXPECT_EQ(taskDetailOf(*launch.app), L"");
        EXPECT_EQ(*launch.recoverFlags, std::vector<bool>{c.recover});
    }
}

// Calls the launch directly instead of run(), because the checks belong between the call and the
// end of the task. The model starts the player's own program, which makes no marker, so the task
// cannot put a new .launch in place while the test looks for the old one.
TEST(LaunchTask, AMarkerLeftByASessionThatNeverEndedIsReleasedBeforeTheNextStart)
{
    Launch launch;
    launch.app->launchMarker = std::make_unique<lc::LaunchMarker>(lc::createLaunchMarker(launch.game.path()));
    ASSERT_TRUE(fileExists(launch.game / L".launch"));

    launch.app->launchSelectedGame(nullptr);
    // Released on the UI thread, before the task could make its own.
    EXPECT_FALSE(launch.app->launchMarker);
    EXPECT_FALSE(fileExists(launch.game / L".launch"));
    finishTask(*launch.app);
    EXPECT_EQ(taskDetailOf(*launch.app), L"");
}

}  // namespace
