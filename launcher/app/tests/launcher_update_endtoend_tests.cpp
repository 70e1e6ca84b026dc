// Play while a launcher update is staged reads the machine's whole process
// list (a game anywhere holds the restart back), so these cases run alone.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "launcher/app/dialog_ids.h"
#include "launcher/app/tests/app_fixture.h"
#include "launcher/launch/tests/installed_layout.h"
#include "launcher/ui/play_actions.h"
#include "testing/helper_process.h"

namespace {

namespace fs = std::filesystem;
using lc::ReadyFile;
using lc::testing::HelperProcess;
using lc::testing::InstalledLayout;
using nlohmann::json;

// A launcher with update 2.0.118 staged: installed files, a live helper process started from the
// updater's program, a ready file and the same offer in the app's memory. Members are destroyed in
// reverse order, so the app goes before the process and the folders it was given.
struct StagedUpdate {
    InstalledLayout layout;
    std::unique_ptr<HelperProcess> service;
    std::unique_ptr<lc::testing::PlayerApp> fixture;

    StagedUpdate()
    {
        layout.installOwnBuild();
        // The minute of sleep keeps the process alive through the case, so the id in the offer
        // stays that of a running process.
        layout.writePlan(json::array({{{"sleepMs", 60000}}}));
        service = std::make_unique<HelperProcess>(layout.release("2.0.117") / lc::kUpdaterProgramName,
                                                  std::vector<std::wstring>{});
        // The file and updateReady below must name the same version and process id; a case that
        // wants a changed offer breaks this agreement.
        lc::testing::writeFile(layout.handoff() / lc::kReadyFileName,
                               lc::restartRequestDocument("2.0.118", service->id()).dump());
        lc::AppSeams seams;
        seams.knownFolders = layout.folders();
        seams.launcherRegistrationKey = layout.registrationKey();
        fixture = std::make_unique<lc::testing::PlayerApp>(std::move(seams));
        app().updateReady = ReadyFile{"2.0.118", service->id()};
        // Not zero, so that a zero read later can only come from the play step.
        app().nextUpdaterStartMs = 123456;
    }
    lc::App& app() { return *fixture->app; }
    fs::path request() const { return layout.handoff() / lc::kRestartRequestName; }
};

TEST(LauncherUpdatePlay, WithNoGameRunningPlayWritesTheRestartRequestAndClosesTheLauncher)
{
    StagedUpdate staged;
    ASSERT_TRUE(lc::runPlayStep(staged.app(), "play"));
    ASSERT_TRUE(fs::exists(staged.request()));
    EXPECT_EQ(json::parse(lc::readFileText(staged.request())), lc::restartRequestDocument("2.0.118", staged.service->id()));
    EXPECT_TRUE(staged.app().exitFromTray);
    EXPECT_EQ(staged.app().dialog, lc::kNoDialog);
}

TEST(LauncherUpdatePlay, AnOfferThatChangedIsForgottenAndANewServiceIsDueAtOnce)
{
    StagedUpdate staged;
    // Only the remembered id moves; the ready file still names the running helper, so the two no
    // longer agree.
    staged.app().updateReady = ReadyFile{"2.0.118", staged.service->id() + 4};
    // True here too, though no restart follows: the result does not say that an update began.
    ASSERT_TRUE(lc::runPlayStep(staged.app(), "play"));
    EXPECT_FALSE(fs::exists(staged.request()));
    EXPECT_FALSE(staged.app().updateReady);
    EXPECT_EQ(staged.app().nextUpdaterStartMs, 0u);
    EXPECT_FALSE(staged.app().exitFromTray);
}

TEST(LauncherUpdatePlay, WhileAGameRunsThePlayerIsAskedToLeaveItFirst)
{
    StagedUpdate staged;
    lc::testing::TempFolder game;
    const fs::path program = game / L"gta_sa.exe";
    // The helper runs under the game's file name from a folder outside the layout, so it is not
    // the folder that gives it away.
    fs::copy_file(lc::testing::helperProgram(), program);
    HelperProcess running(program, {L"sleep", L"60000"});
    ASSERT_TRUE(lc::runPlayStep(staged.app(), "play"));
    EXPECT_EQ(staged.app().dialog, lc::kMessageDialog);
    EXPECT_EQ(staged.app().messageTitle, L"Обновление лаунчера");
    EXPECT_EQ(staged.app().messageText, L"Выйдите из игры, затем нажмите «Обновить лаунчер».");
    EXPECT_FALSE(fs::exists(staged.request()));
    EXPECT_TRUE(staged.app().updateReady) << "the offer stays for a later press";
}

}  // namespace
