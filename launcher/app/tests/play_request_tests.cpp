/*
 * Checks what one Play attempt decides before the game starts: which task it begins, what that
 * task leaves for the next step, and what the player sees meanwhile. The first half runs the
 * preparation against a local manifest file and reads its results; from HeldTask on, the task's
 * body is kept back and the cases look at which task was chosen. The four flags of startPlay are,
 * in order, address already checked, after a repair, quick play and retry of the entry. The app
 * must have read the folder with recomputeInstallation before an attempt, and results such as
 * playRequest and repairRequest are read under taskMutex.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/text.h"
#include "install/installed_state.h"
#include "install/manifest_mirrors.h"
#include "launcher/app/tests/app_fixture.h"
#include "launcher/app/tests/recording_ui_port.h"
#include "launcher/launch/starter_profile.h"

namespace {

using lc::App;
using lc::InstallProgress;
using lc::testing::IsolatedApp;
using lc::testing::PlayerApp;
using lc::testing::writeFile;

constexpr wchar_t kReady[] = L"Игра готова к запуску.";

// An isolated launcher whose game comes from a manifest file beside the test,
// so the preparation needs no network and no starter profile.
struct LocalPlay {
    IsolatedApp isolated;
    lc::testing::TempFolder manifests;
    // The order of the members matters: this initializer needs manifests, and the reference below
    // needs isolated, to be constructed already.
    std::filesystem::path manifest = manifests / L"manifest.json";
    App& app = *isolated.app;

    // Only the path is set here. Until publish() writes the file there is nothing to read, which
    // is the case of an unreadable manifest.
    LocalPlay() { app.model.settings["manifestPath"] = lc::wideToUtf8(manifest.wstring()); }

    std::string source() const { return app.manifestSource(); }
    void publish(const std::string& version)
    {
        // The manifest lists one file that is never created, with a hash of 64 letters 'a'. The
        // cases depend on the version alone.
        writeFile(manifest, R"({"files":[{"path":"a.dat","sha256":")" + std::string(64, 'a') +
                                R"(","size":1}],"version":")" + version + "\"}");
    }
    void recordInstalled(const std::string& version)
    {
        // The receipt names the same source the app reports, so that installed and published
        // builds come from one place and can be compared.
        lc::writeInstalledState(isolated.game.path(),
                                lc::makeInstalledState(isolated.game.path(), source(), version, false));
    }
    // Runs the attempt's task to its end as the UI thread would see it.
    std::wstring play(bool afterRepair = false)
    {
        // Reads the folder again first, so a receipt written by recordInstalled is known to the
        // app. Without this the attempt would be refused as a changed folder.
        app.recomputeInstallation();
        app.startPlay(false, afterRepair, false, false);
        // After the join the task has written all its results, so the detail text returned is the
        // final one.
        if (app.taskThread.joinable()) app.taskThread.join();
        return lc::testing::taskDetailOf(app);
    }
};

TEST(PlayPreparation, TheFolderAndThePublishedBuildDecideBetweenPlayAndRepair)
{
    struct Case {
        const char* name;
        std::optional<std::string> published;  // none: no manifest file to read
        std::optional<std::string> installed;  // none: no receipt in the folder
        const wchar_t* result;
        std::optional<std::string> repairVersion;  // none: a play request instead
    };
    // In the two repair rows the version asked for is the newer one: published -b with nothing
    // installed gives -b, and published -a over installed -b gives -b again, so an older mirror
    // never causes a downgrade. A repair row ends with an empty detail text, a play row with
    // kReady.
    const Case cases[] = {
        {"unreadable manifest goes on without a published build", std::nullopt, std::nullopt, kReady, std::nullopt},
        {"published build equal to the installed one plays", "20260101-b", "20260101-b", kReady, std::nullopt},
        {"a newer published build is repaired first", "20260101-b", std::nullopt, L"", "20260101-b"},
        {"an older published build still names the installed one", "20260101-a", "20260101-b", L"",
         "20260101-b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh launcher and folder for each row, so that no receipt or request is carried over.
        LocalPlay run;
        if (c.published) run.publish(*c.published);
        if (c.installed) run.recordInstalled(*c.installed);
        EXPECT_EQ(run.play(), c.result);
        std::lock_guard lock(run.app.taskMutex);
        if (c.repairVersion) {
            ASSERT_TRUE(run.app.repairRequest);
            EXPECT_EQ(run.app.repairRequest->version, *c.repairVersion);
            EXPECT_EQ(run.app.repairRequest->folder, run.isolated.game.path());
            EXPECT_FALSE(run.app.playRequest);
            // The folder must be free again for the repair: a lock left here would make a second
            // GameFolderLock on it throw.
            EXPECT_FALSE(run.app.taskLock);
        } else {
            ASSERT_TRUE(run.app.playRequest);
            // Without a receipt the request still goes out, with an empty version.
            EXPECT_EQ(run.app.playRequest->version, c.installed.value_or(""));
            EXPECT_EQ(run.app.playRequest->source, run.source());
            EXPECT_FALSE(run.app.repairRequest);
            ASSERT_TRUE(run.app.taskLock);
            EXPECT_TRUE(run.app.taskLock->held());
        }
        // The published build is handed on even when no repair follows.
        ASSERT_EQ(run.app.polledRelease.has_value(), c.published.has_value());
        if (c.published) {
            EXPECT_EQ(run.app.polledRelease->version, *c.published);
            // The build is marked with the number of the current poll, which the preparation
            // itself moved on when it started.
            EXPECT_EQ(run.app.polledRelease->sequence, run.app.releasePollSequence);
        }
    }
}

TEST(PlayPreparation, RefusesWhatASecondRepairOrAChangedFolderWouldNeed)
{
    // Another build after this attempt's repair ends the attempt.
    {
        LocalPlay run;
        run.publish("20260101-c");
        // An empty folder with a newer published build would normally ask for a repair, as in the
        // table above; the after-repair flag alone turns that into a refusal and so prevents an
        // endless round of repairs.
        EXPECT_EQ(run.play(true), L"Во время проверки появилась другая версия игры. Запустите обновление.");
        std::lock_guard lock(run.app.taskMutex);
        EXPECT_FALSE(run.app.repairRequest);
        EXPECT_FALSE(run.app.playRequest);
    }
    // The folder's receipt changed after the launcher read it.
    {
        LocalPlay run;
        // The order is the point: the app reads the folder while it has no receipt, and the
        // receipt is written afterwards. play() cannot be used here, because it would read the
        // folder again.
        run.app.recomputeInstallation();
        run.recordInstalled("20260101-d");
        run.app.startPlay(false, false, false, false);
        run.app.taskThread.join();
        EXPECT_EQ(lc::testing::taskDetailOf(run.app), L"Проверьте файлы в выбранной папке игры");
        std::lock_guard lock(run.app.taskMutex);
        EXPECT_FALSE(run.app.playRequest);
        EXPECT_FALSE(run.app.taskLock);
    }
}

TEST(PlayPreparation, HoldsTheGameFolderUntilTheLaunchTakesIt)
{
    LocalPlay run;
    EXPECT_EQ(run.play(), kReady);
    // The app's own taskLock still holds the folder, and a second lock is refused even within the
    // same process.
    EXPECT_THROW(lc::GameFolderLock{run.isolated.game.path()}, std::exception);
    {
        std::lock_guard lock(run.app.taskMutex);
        // Dropping the lock object is what frees the folder.
        run.app.taskLock.reset();
    }
    EXPECT_NO_THROW(lc::GameFolderLock{run.isolated.game.path()});
}

TEST(PlayPreparation, TheAttemptsFlagsTravelWithItsPlayRequest)
{
    LocalPlay run;
    run.app.recomputeInstallation();
    // The after-repair flag does no harm here: no manifest is published, so there is no other
    // build to refuse, and the attempt reaches its play request.
    run.app.startPlay(false, true, true, false);
    run.app.taskThread.join();
    EXPECT_EQ(lc::testing::taskDetailOf(run.app), kReady);
    std::lock_guard lock(run.app.taskMutex);
    ASSERT_TRUE(run.app.playRequest);
    EXPECT_TRUE(run.app.playRequest->quickPlay);
    EXPECT_TRUE(run.app.playAfterRepair);
    EXPECT_EQ(run.app.playRequest->serverId,
              run.app.model.servers.at(static_cast<std::size_t>(run.app.model.selectedServer)).id);
}

TEST(PlayPrivacy, AttemptIsParkedOnceUntilThePolicyIsAccepted)
{
    PlayerApp player;
    App& app = *player.app;
    lc::testing::TempFolder game;
    app.model.gamePath = game.path().wstring();
    app.model.executable.clear();
    app.model.settings["launchProfile"] = std::string(lc::kStarterLaunchProfile);
    app.model.settings.erase("manifestPath");
    ASSERT_TRUE(lc::starterProfileApplies(app.model, [](const std::string& url) {
        return lc::isOfficialManifestUrl(url);
    })) << "the built-in configuration names an official manifest";

    // The flags are mixed on purpose, so that pendingPlay must keep their values and order for the
    // attempt to resume as it was asked.
    app.startPlay(true, false, true, true);
    EXPECT_EQ(app.dialog, 9);
    EXPECT_TRUE(app.playPending);
    EXPECT_EQ(std::vector<bool>(app.pendingPlay, app.pendingPlay + 4), (std::vector<bool>{true, false, true, true}));
    std::lock_guard lock(app.taskMutex);
    // Parking starts no background task; the attempt waits for the player alone.
    EXPECT_FALSE(app.busy);
}

TEST(PlayPreparationProgress, EachStageShowsItsTitleDetailAndBar)
{
    struct Case {
        InstallProgress report;
        const wchar_t* title;
        const wchar_t* detail;
        double progress;
    };
    // The bar is a quotient of one of two pairs. The verify and install rows use the first pair, 1
    // of 4 giving 0.25; the download, cache and unpack rows use the second, 50 of 200 giving 0.25.
    // With a total of zero, verify shows 0.0 while bundle_download shows -1.0, the value also used
    // while the manifest is fetched.
    const Case cases[] = {
        {{"startup_manifest", "", 0, 0, 0, 0}, L"Получаем список файлов запуска", L"Подключаемся к раздаче игры…",
         -1.0},
        {{"verify", "a.dat", 1, 4, 0, 0}, L"Проверяем запуск игры", L"Проверяем файлы подключения и окна входа.", 0.25},
        {{"verify", "a.dat", 0, 0, 0, 0}, L"Проверяем запуск игры", L"Проверяем файлы подключения и окна входа.", 0.0},
        {{"download", "data/окно.dat", 0, 0, 50, 200}, L"Восстанавливаем файлы запуска", L"data/окно.dat", 0.25},
        {{"bundle_download", "b.dat", 0, 0, 5, 0}, L"Восстанавливаем файлы запуска", L"b.dat", -1.0},
        {{"cache", "c.dat", 0, 0, 3, 4}, L"Восстанавливаем файлы запуска", L"c.dat", 0.75},
        {{"unpack", "d.dat", 0, 0, 1, 1}, L"Восстанавливаем файлы запуска", L"d.dat", 1.0},
        {{"install", "e.dat", 3, 4, 0, 0}, L"Устанавливаем исправленные файлы", L"e.dat", 0.75},
        {{"done", "f.dat", 4, 4, 0, 0}, L"Подготавливаем запуск", L"", 1.0},
    };
    // One app goes through all the rows, so after the loop it still shows the "done" row, which
    // the check of an unknown stage relies on.
    IsolatedApp isolated;
    App& app = *isolated.app;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report.stage + " " + c.report.path);
        app.reportPreparationProgress(c.report);
        std::lock_guard lock(app.taskMutex);
        EXPECT_EQ(app.taskTitle, c.title);
        EXPECT_EQ(app.taskDetail, c.detail);
        EXPECT_DOUBLE_EQ(app.progress, c.progress);
        EXPECT_TRUE(app.progressShown);
    }
    // A stage the overlay does not know leaves it as it was.
    app.reportPreparationProgress({"elsewhere", "g.dat", 1, 2, 3, 4});
    std::lock_guard lock(app.taskMutex);
    EXPECT_EQ(app.taskTitle, L"Подготавливаем запуск");
    EXPECT_EQ(app.taskDetail, L"");
    EXPECT_DOUBLE_EQ(app.progress, 1.0);
}

}  // namespace

namespace {

using lc::PlayRepair;

// A thread starter that keeps the task's body instead of running it: a test
// sees which task an attempt chose, and nothing of it reaches the network.
struct HeldTask {
    // Empty until a task is started; a later start replaces it. A test may call it to run the task
    // on its own thread.
    std::function<void()> body;
    std::shared_ptr<lc::testing::RecordingUiPort> ui = std::make_shared<lc::testing::RecordingUiPort>();

    lc::AppSeams seams()
    {
        lc::AppSeams seams;
        // The lambda keeps a pointer to this object, so it must stay in place and outlive the app
        // that holds the seams.
        seams.startThread = [this](std::function<void()> started) {
            body = std::move(started);
            // An empty thread is not joinable, so there is nothing to wait for, and the app stays
            // busy because the body has not run.
            return std::thread();
        };
        seams.ui = ui;
        return seams;
    }
};

std::wstring startedTask(App& app)
{
    std::lock_guard lock(app.taskMutex);
    // An empty text means that no task was started. The title is enough to tell the lookup from
    // the preparation.
    return app.busy ? app.taskTitle : std::wstring();
}

constexpr wchar_t kLookup[] = L"Получаем адрес SELTIS";
constexpr wchar_t kPreparation[] = L"Подготавливаем запуск";
constexpr char kOldBuild[] = "20260101-080000-vorn-crt-compat";

// A player's launcher on the project's own server with the starter profile
// and the policy already accepted for this attempt.
struct PlayerRoad {
    // Declared before player, whose initializer calls held.seams(), and therefore destroyed after
    // it.
    HeldTask held;
    PlayerApp player{held.seams()};
    lc::testing::TempFolder game;
    App& app = *player.app;

    PlayerRoad()
    {
        app.model.gamePath = game.path().wstring();
        app.model.executable.clear();
        app.model.settings["launchProfile"] = std::string(lc::kStarterLaunchProfile);
        app.model.settings.erase("manifestPath");
        // Without this the attempt would be parked behind dialog 9 and no task would start.
        app.privacyPassed = true;
        refresh();
    }
    void refresh()
    {
        app.recomputeInstallation();
        // The folder of the test has no start-up files; only the cases that
        // ask for the required verification have it.
        app.verificationRequired = false;
    }
    lc::Server& server() { return app.model.servers.at(static_cast<std::size_t>(app.model.selectedServer)); }
    void installBuild(const std::string& version)
    {
        // The source is asked for after manifestPath was erased, so the receipt names the manifest
        // that the launcher really uses.
        lc::writeInstalledState(game.path(), lc::makeInstalledState(game.path(), app.manifestSource(), version, false));
        refresh();
    }
    // The install task refuses at once while a tracked game runs, before it
    // starts anything: the refusal shows that the attempt went to it.
    void trackRunningGame() { app.session.state = lc::kSessionRunning; }
};

TEST(PlayRoad, TheProjectServersAddressIsLookedUpOnlyWhenItMayHaveMoved)
{
    struct Case {
        const char* name;
        bool addressChecked;
        bool retryEntry;
        bool movedAddress;  // the selected server is not at the built-in main address
        bool officialApi;
        const wchar_t* task;
    };
    // A lookup needs a reason, a retry or a moved address, and is then still dropped when the
    // address was checked in this attempt or the launcher document is another one. Row four has
    // both reasons but is already checked, so it prepares.
    const Case cases[] = {
        {"the built-in address is trusted", false, false, false, true, kPreparation},
        {"a retry of the entry asks again", false, true, false, true, kLookup},
        {"a moved address is asked for", false, false, true, true, kLookup},
        {"an address checked in this attempt is not asked for again", true, true, true, true, kPreparation},
        {"another launcher document is never asked", false, true, true, false, kPreparation},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerRoad road;
        if (c.movedAddress) road.server().host = L"127.0.0.1";
        if (!c.officialApi) road.app.model.settings["launcherApiUrl"] = "https://127.0.0.1/launcher-api.json";
        const std::uint64_t sequence = road.app.releasePollSequence;
        road.app.startPlay(c.addressChecked, false, false, c.retryEntry);
        EXPECT_EQ(startedTask(road.app), c.task);
        // The preparation takes a new poll number and the lookup does not. The comparison is
        // between pointers, which works because the rows store the constants themselves; a literal
        // with the same text might compare unequal.
        EXPECT_EQ(road.app.releasePollSequence, sequence + (c.task == kPreparation ? 1u : 0u));
        EXPECT_NE(road.app.dialog, 9);
    }
}

TEST(PlayRoad, AnotherServerIsNeverLookedUp)
{
    PlayerRoad road;
    // Only the id differs from the project's server: the moved host and the retry would each lead
    // to a lookup otherwise.
    road.server().id = 2;
    road.server().host = L"127.0.0.1";
    road.app.startPlay(false, false, false, true);
    EXPECT_EQ(startedTask(road.app), kPreparation);
}

TEST(PlayRoad, ARequiredVerificationComesBeforeEverythingElse)
{
    PlayerRoad road;
    // Set after the constructor, because refresh() clears it.
    road.app.verificationRequired = true;
    road.trackRunningGame();
    // Even a retry of the entry, which would look the address up, verifies
    // the folder first.
    try {
        // The refusal is thrown out of startPlay on this thread, not reported by a task, since a
        // held body never runs by itself.
        road.app.startPlay(false, false, false, true);
        ADD_FAILURE() << "the install task was not asked for";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Закройте игру перед обновлением файлов");
    }
    // The refused attempt leaves the app free, with no task marked as running.
    EXPECT_EQ(startedTask(road.app), L"");
}

TEST(PlayRoad, AnOutdatedBuildIsUpdatedFirstAndOnlyOnce)
{
    // Installed build older than the newest known one: update first.
    {
        PlayerRoad road;
        road.installBuild(kOldBuild);
        // State 2 is the outdated build; the check makes sure that the case tests an update at
        // all.
        ASSERT_EQ(road.app.installState(), 2);
        road.trackRunningGame();
        // The inner handler checks the text and throws again, so that EXPECT_THROW also fails when
        // nothing was thrown.
        EXPECT_THROW(
            {
                try {
                    // The address counts as checked, so no lookup can come before the decision
                    // about the update.
                    road.app.startPlay(true, false, false, false);
                } catch (const std::runtime_error& error) {
                    EXPECT_STREQ(error.what(), "Закройте игру перед обновлением файлов");
                    throw;
                }
            },
            std::runtime_error);
        EXPECT_EQ(startedTask(road.app), L"");
    }
    // The same after this attempt's own update: the attempt ends.
    {
        PlayerRoad road;
        road.installBuild(kOldBuild);
        try {
            // No game is tracked here, so the refusal comes from the after-repair flag and not
            // from a running game.
            road.app.startPlay(true, true, false, false);
            ADD_FAILURE() << "a second update was started";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Клиент остался устаревшим. Проверьте доступность обновления.");
        }
        EXPECT_EQ(startedTask(road.app), L"");
    }
    // Nothing installed yet: the preparation decides.
    {
        PlayerRoad road;
        // A tracked game would make the install task throw, so a preparation that starts shows
        // that the update was not chosen.
        road.trackRunningGame();
        road.app.startPlay(true, false, false, false);
        EXPECT_EQ(startedTask(road.app), kPreparation);
    }
}

TEST(PlayRoad, TheAcceptedPolicyLetsTheAttemptThroughWithoutParkingItAgain)
{
    PlayerRoad road;
    // The after-repair flag does not end this attempt, as nothing installed is outdated, and the
    // checked address outweighs the retry.
    road.app.startPlay(true, true, true, true);
    EXPECT_NE(road.app.dialog, 9);
    EXPECT_FALSE(road.app.playPending);
    EXPECT_EQ(std::vector<bool>(road.app.pendingPlay, road.app.pendingPlay + 4),
              (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(startedTask(road.app), kPreparation);
}

TEST(PlayRoad, AnIsolatedLauncherAsksNoOneAndPreparesAtOnce)
{
    HeldTask held;
    IsolatedApp isolated(held.seams());
    App& app = *isolated.app;
    app.model.executable.clear();
    app.model.settings["launchProfile"] = std::string(lc::kStarterLaunchProfile);
    app.model.settings.erase("manifestPath");
    app.recomputeInstallation();
    ASSERT_TRUE(lc::starterProfileApplies(app.model, [](const std::string& url) {
        return lc::isOfficialManifestUrl(url);
    }));
    // With this id and a retry, a player's launcher would look the address up. The isolated one
    // goes straight to the preparation, and it was never given privacyPassed.
    app.model.servers.at(static_cast<std::size_t>(app.model.selectedServer)).id = 1;
    app.startPlay(false, false, false, true);
    EXPECT_NE(app.dialog, 9);
    EXPECT_FALSE(app.playPending);
    EXPECT_EQ(startedTask(app), kPreparation);
}

TEST(PlayLookup, ACancelBeforeTheFetchEndsTheTaskAsCancelled)
{
    PlayerRoad road;
    road.app.startPlay(false, false, false, true);
    ASSERT_EQ(startedTask(road.app), kLookup);
    // Set before the body runs, so the task finds the cancel at its first check and the outcome
    // does not depend on timing.
    road.app.cancel = true;
    // Runs the lookup on this thread, so it has ended when the call returns.
    road.held.body();
    EXPECT_EQ(lc::testing::taskDetailOf(road.app), L"Операция отменена. Уже проверенные файлы сохранены.");
    std::lock_guard lock(road.app.taskMutex);
    EXPECT_FALSE(road.app.fetchedLauncherDocument);
}

}  // namespace
