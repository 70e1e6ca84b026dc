/*
 * Checks that installPackages starts no task in an isolated launcher or while a game session runs,
 * and that both cases lead from dialog 3 back to dialog 1.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "launcher/app/tests/app_fixture.h"
#include "launcher/app/tests/recording_ui_port.h"

namespace {

using lc::App;

bool taskRuns(App& app)
{
    // A task thread may change busy, so it is read under the mutex.
    std::lock_guard lock(app.taskMutex);
    return app.busy;
}

lc::AppSeams recordingSeams()
{
    lc::AppSeams seams;
    seams.ui = std::make_shared<lc::testing::RecordingUiPort>();
    return seams;
}

TEST(RuntimeComponents, AnIsolatedLauncherOnlyGoesBackToTheSettings)
{
    lc::testing::IsolatedApp isolated(recordingSeams());
    App& app = *isolated.app;
    app.dialog = 3;
    app.installPackages();
    EXPECT_EQ(app.dialog, 1);
    EXPECT_FALSE(taskRuns(app));
    // As a step of the Play preparation it does nothing either.
    EXPECT_NO_THROW(app.prepareComponents(isolated.game.path()));
}

TEST(RuntimeComponents, ARunningGameKeepsTheInstallerFromStarting)
{
    lc::testing::PlayerApp player(recordingSeams());
    App& app = *player.app;
    lc::testing::TempFolder game;
    app.model.gamePath = game.path().wstring();
    // Setting the state directly stands in for a real game process.
    app.session.state = lc::kSessionRunning;
    app.dialog = 3;
    try {
        app.installPackages();
        ADD_FAILURE() << "the installer was started";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Закройте игру перед установкой компонентов");
    }
    // The dialog changes even though the call throws.
    EXPECT_EQ(app.dialog, 1);
    EXPECT_FALSE(taskRuns(app));
}

}  // namespace
