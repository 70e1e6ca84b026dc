/*
 * Tests the launcher's two self-started jobs: the periodic look for a newer published build and
 * the full verification that a folder's record can ask for. The fixture builds a launcher over a
 * hand-moved clock, a local mirror and a temporary game folder. A tick starts a release job in
 * releaseFuture, the test waits for it in real time, and the next tick moves the answer into
 * acceptedRelease. The verification tests reuse that fixture with release polling put out of
 * reach, and read the task's state under taskMutex.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "core/files.h"
#include "core/text.h"
#include "install/installed_state.h"
#include "launcher/app/tests/app_fixture.h"
#include "launcher/app/tests/recording_ui_port.h"
#include "launcher/session/tests/fake_game.h"
#include "testing/loopback.h"
#include "testing/synthetic_build.h"

namespace {

namespace fs = std::filesystem;
using lc::App;
using lc::testing::IsolatedApp;
using lc::testing::PlayerApp;
using lc::testing::ThreadEnds;
using lc::testing::TickClock;

// kPublished comes after kInstalled both as text and by its leading digits, so it is the newer
// build however the two are compared.
constexpr char kInstalled[] = "20270101-000000-polls";
constexpr char kPublished[] = "20270202-000000-polls";

// One named file and four generated ones, with no large or empty files, keep publishing short.
// Only the version differs between calls.
lc::testing::SyntheticBuild smallBuild(const std::string& version)
{
    lc::testing::SyntheticRecipe recipe;
    recipe.fixedPaths = {"gta_sa.exe"};
    recipe.generatedFiles = 4;
    recipe.largeFiles = 0;
    recipe.emptyFiles = 0;
    return lc::testing::firstBuild(recipe, version);
}

// A launcher in normal mode whose game folder records an install of
// kInstalled from a manifest on the run's nginx.
class ReleasePoll : public ::testing::Test {
public:
    // The order matters: the seams are complete before they are moved into the launcher, the
    // manifest is published and chosen before the record names it, and the record and gamePath
    // exist before recomputeInstallation reads them.
    ReleasePoll()
    {
        lc::AppSeams seams = clock_.seams();
        ends_.attach(seams);
        seams.ui = ui_;
        player_ = std::make_unique<PlayerApp>(std::move(seams));
        lc::testing::publishBuild(mirror_, "objects", "manifest.json", smallBuild(kInstalled));
        app().model.settings["launcherApiUrl"] = "";
        app().model.settings["queryServer"] = false;
        // The poll period is taken from this setting: 40 s is the 40000 ms that the tests add to
        // the clock.
        app().model.settings["apiRefreshSeconds"] = 40;
        useSource(source());
        lc::writeInstalledState(game_.path(), lc::makeInstalledState(game_.path(), source(), kInstalled, true));
        app().model.gamePath = game_.path().wstring();
        app().recomputeInstallation();
    }
    App& app() { return *player_->app; }
    std::string source() const { return lc::wideToUtf8(mirror_.httpsUrl("manifest.json")); }
    // Clears the second address setting too, so that manifestPath alone decides the source.
    void useSource(const std::string& manifest)
    {
        app().model.settings["manifestPath"] = manifest;
        app().model.settings["gameManifestUrl"] = "";
    }
    void publishManifest(const std::string& version) const
    {
        // Only the manifest is replaced. No objects are published for the new version, which is
        // enough for a test that looks at versions and installs nothing.
        const std::string base = lc::wideToUtf8(mirror_.httpsUrl("objects/"));
        mirror_.write("manifest.json", lc::testing::manifestText(smallBuild(version), base));
    }
    // Waits for the running release job and hands it to the next tick.
    void finishReleasePoll()
    {
        // A fatal assertion here leaves only this helper, not the calling test, so a caller still
        // has to check acceptedRelease before reading through it.
        ASSERT_TRUE(app().releaseFuture.valid());
        ASSERT_EQ(app().releaseFuture.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        app().tick();
    }

    // Members are destroyed in reverse order, so player_ stays last: the launcher goes first,
    // while the folder, mirror, port, thread counter and clock it was given still exist.
    TickClock clock_;
    ThreadEnds ends_;
    std::shared_ptr<lc::testing::RecordingUiPort> ui_ = std::make_shared<lc::testing::RecordingUiPort>();
    lc::testing::MirrorFolder mirror_{"release"};
    lc::testing::TempFolder game_;
    std::unique_ptr<PlayerApp> player_;
};

TEST_F(ReleasePoll, ANewerPublishedBuildTurnsPlayIntoAnUpdate)
{
    ASSERT_EQ(app().installRecord.version, kInstalled);
    app().tick();
    finishReleasePoll();
    ASSERT_TRUE(app().acceptedRelease);
    EXPECT_EQ(app().acceptedRelease->version, kInstalled);
    // The published version equals the installed one, so the state must not yet be 2, the value
    // expected below once a newer build is known.
    EXPECT_NE(app().installState(), 2);

    // The next poll comes after the period and notices the new build.
    publishManifest(kPublished);
    // 39999 ms is one short of the 40000 ms period, so this tick starts nothing; the single
    // millisecond added next makes the poll due.
    clock_.advance(39999);
    app().tick();
    EXPECT_FALSE(app().releaseFuture.valid());
    clock_.advance(1);
    app().tick();
    finishReleasePoll();
    ASSERT_TRUE(app().acceptedRelease);
    EXPECT_EQ(app().acceptedRelease->version, kPublished);
    // The accepted answer carries the counter's present value, which ties it to the latest request
    // and not to an earlier one.
    EXPECT_EQ(app().acceptedRelease->sequence, app().releasePollSequence);
    EXPECT_EQ(app().installState(), 2);
}

TEST_F(ReleasePoll, AFailedProbeKeepsTheAcceptedReleaseAndTriesAgainAfterThePeriod)
{
    app().tick();
    finishReleasePoll();
    ASSERT_TRUE(app().acceptedRelease);
    // The mirror still answers, but with text that cannot be read as a manifest, so the probe
    // fails on content and not on the connection.
    mirror_.write("manifest.json", "not a manifest");
    clock_.advance(40000);
    app().tick();
    finishReleasePoll();
    EXPECT_EQ(app().acceptedRelease->version, kInstalled);
    EXPECT_FALSE(app().releaseFuture.valid());
    // A failure earns no early retry. The clock has stood still since the poll began, so the
    // deadline is exactly one period from now.
    EXPECT_EQ(app().nextReleasePollMs, *clock_.now + 40000);
}

TEST_F(ReleasePoll, OnlyHttpsSourcesOfAnInstalledGameArePolled)
{
    struct Case {
        const char* name;
        std::function<void(ReleasePoll&)> arrange;
    };
    const Case cases[] = {
        {"plain http", [](ReleasePoll& t) { t.useSource(lc::wideToUtf8(t.mirror_.httpUrl("manifest.json"))); }},
        {"local manifest", [](ReleasePoll& t) { t.useSource("C:\\manifests\\manifest.json"); }},
        {"nothing installed",
         [](ReleasePoll& t) {
             fs::remove(t.game_.path() / lc::kInstalledStateFile);
             t.app().recomputeInstallation();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(*this);
        // Zero makes the poll due whatever the case before left. The refusal then moves the
        // deadline a full period on, so an unsuitable source is looked at once per period and not
        // on each tick.
        app().nextReleasePollMs = 0;
        app().pollGameRelease();
        EXPECT_FALSE(app().releaseFuture.valid());
        EXPECT_EQ(app().nextReleasePollMs, *clock_.now + 40000);
    }
}

TEST_F(ReleasePoll, AnAnswerForAnotherSourceIsDropped)
{
    app().tick();
    ASSERT_TRUE(app().releaseFuture.valid());
    // The player switches to another source while the probe runs.
    useSource(lc::wideToUtf8(mirror_.httpsUrl("other.json")));
    app().recomputeInstallation();
    finishReleasePoll();
    // The probe was started for manifest.json, which is published. Its answer is dropped because
    // the chosen source is a different one by the time the tick collects it.
    EXPECT_FALSE(app().acceptedRelease);
}

TEST_F(ReleasePoll, ClosingTheLauncherDoesNotWaitForAStalledProbe)
{
    const std::string id = lc::testing::uniqueName("release-close");
    const std::string stalled = lc::wideToUtf8(lc::testing::faultUrl("stall-headers?ms=20000&id=" + id, true));
    useSource(stalled);
    // The record has to name the stalled source as well, so that the folder still counts as an
    // install from the source being polled.
    lc::writeInstalledState(game_.path(), lc::makeInstalledState(game_.path(), stalled, kInstalled, true));
    app().recomputeInstallation();
    app().tick();
    ASSERT_TRUE(app().releaseFuture.valid());
    // Seeing the request at the server shows that the probe is under way before the closing time
    // is measured. The unique id keeps other requests out of the count.
    ASSERT_EQ(lc::testing::faultRequests(id, 1).size(), 1u);
    const auto begun = std::chrono::steady_clock::now();
    player_->app.reset();
    // Unmended, the probe alone would hold it for its 4.5 s time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(3));
}

TEST(ReleasePollGate, IsolatedModeNeverPolls)
{
    IsolatedApp fixture;
    App& app = *fixture.app;
    app.model.settings["manifestPath"] = "https://localhost:1/manifest.json";
    app.pollGameRelease();
    EXPECT_FALSE(app.releaseFuture.valid());
    // The deadline is untouched: isolated mode leaves before any scheduling, unlike an unsuitable
    // source in normal mode, which moves it by a period.
    EXPECT_EQ(app.nextReleasePollMs, 0u);
}

// The folder's record asks for a full verification.
class RequiredVerification : public ReleasePoll {
public:
    RequiredVerification()
    {
        // The largest possible deadline keeps tick from starting a release poll, so the only job
        // these tests can see is the verification.
        app().nextReleasePollMs = std::numeric_limits<std::uint64_t>::max();
        app().verificationRequired = true;
    }
    bool taskRuns()
    {
        std::lock_guard lock(app().taskMutex);
        return app().busy;
    }
};

TEST_F(RequiredVerification, StartsByItselfAndRunsOnce)
{
    const int before = ends_.ended();
    app().tick();
    ASSERT_TRUE(app().requiredCheckStarted);
    ASSERT_TRUE(taskRuns());
    // The count was taken before the tick, so one more ended thread means that the task body has
    // run out. The folder held only its record, so gta_sa.exe can only have come from this run.
    ASSERT_TRUE(ends_.waitFor(before + 1));
    EXPECT_EQ(lc::wideToUtf8(lc::testing::taskDetailOf(app())), "Файлы игры готовы.");
    EXPECT_TRUE(fs::exists(game_.path() / L"gta_sa.exe"));
    lc::testing::finishTask(app());
    // The flag keeps it from starting again for the same record.
    clock_.advance(5000);
    app().tick();
    EXPECT_FALSE(taskRuns());
}

TEST_F(RequiredVerification, WaitsForADialogATaskOrTheGameAndChecksOncePerSecond)
{
    struct Blocker {
        const char* name;
        // Sets up the obstacle and hands back the call that removes it, so the loop can check the
        // launcher in both conditions.
        std::function<std::function<void()>(RequiredVerification&)> block;  // returns the release
    };
    const Blocker blockers[] = {
        {"open dialog",
         [](RequiredVerification& t) {
             t.app().dialog = 1;
             return std::function<void()>([&t] { t.app().dialog = 0; });
         }},
        {"running task",
         [](RequiredVerification& t) {
             std::lock_guard lock(t.app().taskMutex);
             t.app().busy = true;
             return std::function<void()>([&t] {
                 std::lock_guard release(t.app().taskMutex);
                 t.app().busy = false;
             });
         }},
        {"game running in the folder",
         [](RequiredVerification& t) {
             // A std::function needs a copyable callable, so the process sits in a shared_ptr. The
             // closure keeps the last reference, and resetting it lets the process object go.
             auto game = std::make_shared<lc::testing::HelperProcess>(
                 lc::testing::startFakeGame(t.game_.path(), L"gta_sa.exe"));
             return std::function<void()>([game]() mutable { game.reset(); });
         }},
    };
    for (const Blocker& b : blockers) {
        SCOPED_TRACE(b.name);
        const std::function<void()> release = b.block(*this);
        app().pollRequiredVerification(*clock_.now, false);
        EXPECT_FALSE(app().requiredCheckStarted);
        EXPECT_EQ(app().nextRequiredCheckMs, *clock_.now + 1000);
        release();
        // Not before the second has passed.
        app().pollRequiredVerification(*clock_.now + 999, false);
        EXPECT_FALSE(app().requiredCheckStarted);
        clock_.advance(1000);
    }
    app().pollRequiredVerification(*clock_.now, false);
    EXPECT_TRUE(app().requiredCheckStarted);
    EXPECT_TRUE(taskRuns());
    // The start itself is what was tested, so the real task is cancelled and not run to its end.
    app().cancel = true;
    lc::testing::finishTask(app());
}

TEST_F(RequiredVerification, AStartThatIsRefusedIsShownAndNotRetried)
{
    // A folder holding the launcher's own assets is never installed into.
    app().model.gamePath = app().assetsRoot.wstring();
    lc::writeInstalledState(app().assetsRoot, lc::makeInstalledState(app().assetsRoot, source(), kInstalled, true));
    app().recomputeInstallation();
    // Set again because recomputeInstallation works out the install's state afresh from the record
    // just written.
    app().verificationRequired = true;
    app().pollRequiredVerification(*clock_.now, false);
    EXPECT_TRUE(app().requiredCheckStarted);
    EXPECT_EQ(app().dialog, 4);
    EXPECT_EQ(lc::wideToUtf8(app().messageTitle), "Проверка файлов");
    EXPECT_FALSE(taskRuns());
    // Closing the dialog and letting the second pass remove both other reasons to hold back, so
    // only requiredCheckStarted can keep the refusal from being shown again.
    app().dialog = 0;
    clock_.advance(1000);
    app().pollRequiredVerification(*clock_.now, false);
    EXPECT_EQ(app().dialog, 0);
}

TEST(RequiredVerificationGate, IsolatedModeVerifiesOnlyWhenForced)
{
    IsolatedApp fixture;
    App& app = *fixture.app;
    app.verificationRequired = true;
    app.model.gamePath.clear();
    app.pollRequiredVerification(5000, false);
    // Without force, isolated mode returns before it touches the deadline. With force the check
    // goes on and schedules the next one at 5000 + 1000 = 6000.
    EXPECT_EQ(app.nextRequiredCheckMs, 0u);
    app.pollRequiredVerification(5000, true);
    EXPECT_EQ(app.nextRequiredCheckMs, 6000u);
}

}  // namespace
