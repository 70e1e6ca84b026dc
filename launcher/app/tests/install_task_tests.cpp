/*
 * Runs the launcher's install task against small builds on a local mirror, from the checks that
 * refuse a start to the result it leaves behind. installFiles works in two parts: on the calling
 * thread it may throw a refusal, raise releasePollSequence and sweep withdrawn files; then a
 * thread fetches the manifest and brings the folder in step. finishTask collects that thread,
 * after which the result text, verifiedFolder, repairRequest and polledRelease are compared. What
 * the thread shares with the launcher is read under taskMutex.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "builddata/withdrawn_files.h"
#include "core/sha256.h"
#include "core/text.h"
#include "core/transfer_errors.h"
#include "core/unique_handle.h"
#include "install/removal_plan.h"
#include "install/withdrawn_cache.h"
#include "launcher/app/tests/app_fixture.h"
#include "testing/loopback.h"
#include "testing/synthetic_build.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using lc::App;
using lc::PlayRepair;
using lc::testing::finishTask;
using lc::testing::IsolatedApp;
using lc::testing::taskDetailOf;
using WithdrawnTable = lc::BuildValue<std::vector<lc::WithdrawnFile>>;

constexpr char kReady[] = "Файлы игры готовы.";
constexpr char kCancelled[] = "Операция отменена. Уже проверенные файлы сохранены.";
// Starts with a space because it is appended directly to the message about a withdrawn file that
// could not be removed.
constexpr char kVerifyTail[] = " Проверка файлов игры не очищает Windows и автозагрузку.";

// The contents of a withdrawn file: 567 bytes, a 'W' followed by 'c'. Its size and hash are
// entered in the fixture's table, so changing the bytes here changes both together.
const std::string kCacheBytes = [] {
    std::string bytes(567, 'c');
    bytes[0] = 'W';
    return bytes;
}();

// A thread start that holds the task until the test lets it go, so that the
// state installFiles leaves behind can be read before the task changes it.
struct HeldStart {
    // go has to be declared before released, whose initialiser takes the future from it. A test
    // must set go before it calls finishTask, because the task body cannot begin earlier.
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();

    lc::AppSeams seams()
    {
        lc::AppSeams seams;
        // The thread starts at once but waits before it runs the body. The shared future is
        // captured by value, since a std::function must be copyable and the thread should not
        // depend on this object.
        seams.startThread = [future = released](std::function<void()> body) {
            return std::thread([future, body = std::move(body)] {
                future.wait();
                body();
            });
        };
        return seams;
    }
};

// Turns a thrown refusal into its text. The words "no refusal" are also used in the case table, to
// mark a start that is expected to succeed.
std::string refusalOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no refusal";
}

class InstallTask : public ::testing::Test {
protected:
    InstallTask() { lc::builtinRemovals(); }

    // A small build published on the run's mirror; the source is its https address.
    std::string publish(const lc::testing::SyntheticBuild& build)
    {
        // The text is kept so that a test can put the same manifest in a local folder and install
        // from there.
        manifestText_ = lc::testing::publishBuild(mirror_, "objects", "manifest.json", build);
        return lc::wideToUtf8(mirror_.httpsUrl("manifest.json"));
    }

    // Each build made here has the same version, which tests rely on when they ask for a repair to
    // exactly that build.
    static lc::testing::SyntheticBuild smallBuild(std::vector<std::string> fixed = {"gta_sa.exe"},
                                                  std::size_t largeFiles = 0, std::size_t largeSize = 0)
    {
        lc::testing::SyntheticRecipe recipe;
        recipe.fixedPaths = std::move(fixed);
        recipe.generatedFiles = 4;
        recipe.largeFiles = largeFiles;
        recipe.largeSize = largeSize;
        recipe.emptyFiles = 0;
        return lc::testing::firstBuild(recipe, "20270101-000000-itask");
    }

    static void useSource(App& app, const std::string& source)
    {
        app.model.settings["manifestPath"] = source;
        app.model.settings["gameManifestUrl"] = "";
    }

    // Runs the task to its end as the UI thread would see it; its result text.
    static std::string run(App& app, std::optional<PlayRepair> repair = {}, bool userVerify = false)
    {
        // A refusal thrown here passes through to the test, so run suits only tasks that are
        // expected to start. Failures inside the task come back as the returned text instead.
        app.installFiles(std::move(repair), userVerify);
        finishTask(app);
        return lc::wideToUtf8(taskDetailOf(app));
    }

    // Aims the repair at the launcher's own game folder. The 7 is the server id that a later test
    // looks for in the request handed on to Play.
    static PlayRepair repairFor(const App& app, std::string version)
    {
        return {fs::path(app.model.gamePath), "src", 7, std::move(version), false};
    }

    // The table gets a single entry, so a kx_cache.dat with kCacheBytes in it counts as withdrawn
    // by name, hash and size.
    WithdrawnTable::Override withdrawn_{lc::withdrawnFiles,
                                        {{"kx_cache.dat", lc::sha256Bytes(kCacheBytes), kCacheBytes.size()}}};
    lc::testing::MirrorFolder mirror_{"itask"};
    std::string manifestText_;
};

TEST_F(InstallTask, UnsafeFoldersAndARunningGameAreRefusedBeforeAnyTask)
{
    IsolatedApp isolated;
    App& app = *isolated.app;
    // No build can be fetched from this source, so the one case that does start ends quickly in a
    // failed task.
    useSource(app, "unused");
    struct Case {
        const char* name;
        std::function<void(App&)> arrange;
        std::string message;
    };
    const std::string separate = "Выберите отдельную папку для игры";
    const std::vector<Case> cases = {
        {"empty folder", [](App& a) { a.model.gamePath.clear(); }, separate},
        {"drive root", [](App& a) { a.model.gamePath = L"C:\\"; }, separate},
        {"drive without separator", [](App& a) { a.model.gamePath = L"C:"; }, separate},
        {"assets folder", [](App& a) { a.model.gamePath = a.assetsRoot.wstring(); }, separate},
        {"folder holding the assets", [](App& a) { a.model.gamePath = a.assetsRoot.parent_path().wstring(); },
         separate},
        {"tracked game starting", [](App& a) { a.session.state = lc::kSessionStarting; },
         "Закройте игру перед обновлением файлов"},
        {"tracked game running", [](App& a) { a.session.state = lc::kSessionRunning; },
         "Закройте игру перед обновлением файлов"},
        // A session that failed with the client's crash log has no game left
        // to close: the task starts (and fails on its unusable source).
        {"tracked game failed with its crash log",
         [](App& a) {
             a.session.state = lc::kSessionRunning;
             a.session.crashLogText = L"crash";
         },
         "no refusal"},
    };
    const std::wstring gameFolder = app.model.gamePath;
    for (const Case& c : cases) {
        // The folder and session are put back before each case, so that a refusal can come only
        // from what that case arranges.
        app.model.gamePath = gameFolder;
        app.session.reset();
        c.arrange(app);
        const std::uint64_t sequenceBefore = app.releasePollSequence;
        const bool refused = c.message != "no refusal";
        EXPECT_EQ(refusalOf([&] { app.installFiles(std::nullopt, false); }), c.message) << c.name;
        {
            // The task thread may already have failed on its source by now, so busy has to stay
            // set until finishTask collects the task.
            std::lock_guard lock(app.taskMutex);
            EXPECT_EQ(app.busy, !refused) << c.name;
            // The counter moves only for a start that goes through: a refused call leaves it as it
            // was, a started one adds exactly 1.
            EXPECT_EQ(app.releasePollSequence, sequenceBefore + (refused ? 0 : 1)) << c.name;
        }
        finishTask(app);
    }
}

TEST_F(InstallTask, InstallsFromAnHttpsOrLocalSourceAndRecordsFolderAndRelease)
{
    // The module is published under a mixed-case active name, and the build
    // retires the inactive name: the player's choice names the module, and
    // the removed list must not take the other name away.
    lc::testing::SyntheticBuild build = smallBuild({"gta_sa.exe", "_ENBSeries.asi"});
    const std::string retiredModule = "an older module";
    build.removed.push_back({"_enbseries.not_use_asi", lc::sha256Bytes(retiredModule)});
    const std::string httpsSource = publish(build);
    // This folder holds nothing but the manifest, so the objects still come from the mirror
    // addresses written in it.
    lc::testing::TempFolder local;
    lc::testing::writeFile(local / L"manifest.json", manifestText_);
    const std::string localSource = lc::wideToUtf8((local / L"manifest.json").wstring());
    const std::string& module = build.find("_ENBSeries.asi")->content;

    struct Case {
        std::string source;
        bool useEnb;
        std::string active;    // "_enbseries.asi" afterwards; empty: none
        std::string inactive;  // "_enbseries.not_use_asi" afterwards
    };
    // Without ENB the published module goes under the inactive name, replacing the older one
    // there, and no active file exists. With ENB it goes under the active name, and the older
    // module stays although the build lists it as removed. Both hold for either kind of source.
    const std::vector<Case> cases = {
        {httpsSource, false, "", module},
        {httpsSource, true, module, retiredModule},
        {localSource, false, "", module},
        {localSource, true, module, retiredModule},
    };
    for (const Case& c : cases) {
        const std::string label = c.source + (c.useEnb ? " with ENB" : " without ENB");
        IsolatedApp isolated;
        App& app = *isolated.app;
        useSource(app, c.source);
        app.model.settings["useEnb"] = c.useEnb;
        // Planted before the install with the very bytes whose hash is in the removed list, so the
        // entry would match if it were applied to this name.
        lc::testing::writeFile(isolated.game / L"_enbseries.not_use_asi", retiredModule);

        EXPECT_EQ(run(app), kReady) << label;
        EXPECT_EQ(lc::testing::readFile(isolated.game / L"gta_sa.exe"), build.find("gta_sa.exe")->content) << label;
        const fs::path active = isolated.game / L"_enbseries.asi";
        // A missing active file is read as empty text, which is how the table writes "none".
        EXPECT_EQ(fs::exists(active) ? lc::testing::readFile(active) : std::string(), c.active) << label;
        EXPECT_EQ(lc::testing::readFile(isolated.game / L"_enbseries.not_use_asi"), c.inactive) << label;
        std::lock_guard lock(app.taskMutex);
        EXPECT_EQ(app.verifiedFolder, isolated.game.path()) << label;
        EXPECT_FALSE(app.repairRequest.has_value()) << label;
        ASSERT_TRUE(app.polledRelease.has_value()) << label;
        EXPECT_EQ(app.polledRelease->source, c.source);
        EXPECT_EQ(app.polledRelease->version, build.version);
        // Each case has its own launcher whose counter starts at zero, so its first install must
        // be number 1.
        EXPECT_EQ(app.polledRelease->sequence, 1u);
        EXPECT_EQ(app.releasePollSequence, 1u);
    }
}

// The files of build that the folder lacks or holds with other bytes.
std::vector<std::string> differencesFrom(const fs::path& folder, const lc::testing::SyntheticBuild& build)
{
    std::vector<std::string> differences;
    // Goes only through the files the build lists, so extra files in the folder are not reported.
    // Files a build removes need a check of their own.
    for (const auto& file : build.files) {
        const fs::path path = folder / lc::utf8ToWide(file.path);
        if (!fs::is_regular_file(path) || lc::testing::readFile(path) != file.content) differences.push_back(file.path);
    }
    return differences;
}

TEST_F(InstallTask, InstallThenVerifyThenUpdateLeaveTheFolderInStepWithThePublishedBuild)
{
    const lc::testing::SyntheticBuild first = smallBuild({"gta_sa.exe"}, 1, 300000);
    const lc::testing::SyntheticBuild second = lc::testing::nextBuild(first, "20270102-000000-itask", 2, 3, 2);
    // With nothing removed, the loop at the end of the test would pass without checking anything.
    ASSERT_FALSE(second.removed.empty());
    IsolatedApp isolated;
    App& app = *isolated.app;
    useSource(app, publish(first));
    const fs::path game = isolated.game.path();

    struct Phase {
        const char* name;
        const lc::testing::SyntheticBuild* build;
        bool userVerify;
        std::function<void()> before;
    };
    // The phases share one launcher and one folder, so each starts from what the last one left.
    // The update publishes the second build at the address already in use, just as a player would
    // meet it.
    const std::vector<Phase> phases = {
        {"install", &first, false, [] {}},
        {"verify", &first, true,
         [&] {
             // Damaged bytes of the right size, and a missing file.
             std::string bytes = lc::testing::readFile(game / L"gta_sa.exe");
             // An exclusive or with a non-zero value always changes the byte, while the length
             // stays the same, so comparing sizes cannot find the damage and the contents have to
             // be checked.
             bytes[bytes.size() / 2] ^= 0x5a;
             lc::testing::writeFile(game / L"gta_sa.exe", bytes);
             fs::remove(game / lc::utf8ToWide(first.files.back().path));
         }},
        {"update", &second, false, [&] { publish(second); }},
    };
    std::uint64_t sequence = 0;
    for (const Phase& phase : phases) {
        phase.before();
        EXPECT_EQ(run(app, std::nullopt, phase.userVerify), kReady) << phase.name;
        EXPECT_EQ(differencesFrom(game, *phase.build), std::vector<std::string>{}) << phase.name;
        std::lock_guard lock(app.taskMutex);
        EXPECT_EQ(app.verifiedFolder, game) << phase.name;
        ASSERT_TRUE(app.polledRelease.has_value()) << phase.name;
        EXPECT_EQ(app.polledRelease->version, phase.build->version) << phase.name;
        // The count runs on through the phases as 1, 2 and 3, one for each started task. The macro
        // evaluates its argument once, so the increment happens once per phase.
        EXPECT_EQ(app.polledRelease->sequence, ++sequence) << phase.name;
        EXPECT_DOUBLE_EQ(app.progress, 1.0) << phase.name;
    }
    // differencesFrom cannot see files that should be gone, so the removed paths are looked up one
    // by one.
    for (const auto& removal : second.removed)
        EXPECT_FALSE(fs::exists(game / lc::utf8ToWide(removal.path))) << removal.path;
}

TEST_F(InstallTask, TaskFailuresBecomeItsResultAndRecordNoFolder)
{
    const lc::testing::SyntheticBuild build = smallBuild();
    const std::string source = publish(build);
    // Both the active and the inactive module name are published here, in different letter case,
    // so the conflict has to be noticed without regard to case.
    const lc::testing::SyntheticBuild twoModules = smallBuild({"gta_sa.exe", "_enbseries.asi", "_ENBSERIES.not_use_asi"});
    // A second mirror is needed because both builds use the name manifest.json and the other cases
    // still install from the first.
    lc::testing::MirrorFolder otherMirror{"itask-enb"};
    lc::testing::publishBuild(otherMirror, "objects", "manifest.json", twoModules);
    const std::string twoModulesSource = lc::wideToUtf8(otherMirror.httpsUrl("manifest.json"));

    struct Case {
        const char* name;
        std::string source;
        std::optional<std::string> repairVersion;
        std::string result;
        bool releaseRecorded;
    };
    // The last column shows how far each task came. Without a source there is no manifest, and a
    // mirror with 20270101 when 20991231 is expected is turned down before its release is
    // recorded. The ENB conflict is found only after the release has been recorded.
    const std::vector<Case> cases = {
        {"no source", "", std::nullopt, "Не задан адрес сборки игры", false},
        {"mirror older than the expected build", source, "20991231-000000-newer",
         "Зеркало предлагает сборку старее установленной. Повторите запуск после обновления раздачи.", false},
        {"both ENB variants", twoModulesSource, std::nullopt, "В сборке опубликованы обе версии ENB. Оставьте один файл",
         true},
    };
    for (const Case& c : cases) {
        IsolatedApp isolated;
        App& app = *isolated.app;
        useSource(app, c.source);
        std::optional<PlayRepair> repair;
        if (c.repairVersion) repair = repairFor(app, *c.repairVersion);
        EXPECT_EQ(run(app, repair), c.result) << c.name;
        EXPECT_FALSE(fs::exists(isolated.game / L"gta_sa.exe")) << c.name;
        std::lock_guard lock(app.taskMutex);
        // An empty folder and no handed-on repair keep a failed task from counting as a verified
        // install that Play could continue with.
        EXPECT_TRUE(app.verifiedFolder.empty()) << c.name;
        EXPECT_FALSE(app.repairRequest.has_value()) << c.name;
        EXPECT_EQ(app.polledRelease.has_value(), c.releaseRecorded) << c.name;
    }
}

TEST_F(InstallTask, ARepairForThePublishedBuildIsHandedOnForPlay)
{
    const lc::testing::SyntheticBuild build = smallBuild();
    const std::string source = publish(build);
    IsolatedApp isolated;
    App& app = *isolated.app;
    useSource(app, source);
    // The requested version equals the published one, so this repair passes the check that stops
    // an older mirror, and the request survives the task.
    EXPECT_EQ(run(app, repairFor(app, build.version)), kReady);
    std::lock_guard lock(app.taskMutex);
    ASSERT_TRUE(app.repairRequest.has_value());
    EXPECT_EQ(app.repairRequest->serverId, 7);
    EXPECT_EQ(app.repairRequest->version, build.version);
    EXPECT_EQ(app.verifiedFolder, isolated.game.path());
}

TEST_F(InstallTask, TheRequiredCheckLeavesTheFolderAloneUntilVerifiedAndSaysSo)
{
    const std::string source = publish(smallBuild());
    struct Case {
        bool required;
        const char* title;
        bool cacheLeftAtStart;
    };
    // When a check is required, installFiles leaves the withdrawn file in place and only the task
    // sweeps it. Otherwise the file is gone before the thread begins its work.
    const Case cases[] = {
        {true, "Проверяем файлы после обновления лаунчера", true},
        {false, "Получаем список файлов", false},
    };
    for (const Case& c : cases) {
        // Declared before the launcher so that it is destroyed after it, and go is still there for
        // as long as the launcher lives.
        HeldStart held;
        IsolatedApp isolated(held.seams());
        App& app = *isolated.app;
        useSource(app, source);
        const fs::path cache = isolated.game / L"kx_cache.dat";
        lc::testing::writeFile(cache, kCacheBytes);
        app.verificationRequired = c.required;

        app.installFiles(std::nullopt, false);
        // The task body is still held here, so the flag, the file and the title are what
        // installFiles itself left and not the work of the thread.
        EXPECT_EQ(app.requiredCheckRunning, c.required);
        EXPECT_EQ(fs::exists(cache), c.cacheLeftAtStart) << c.required;
        {
            std::lock_guard lock(app.taskMutex);
            EXPECT_EQ(lc::wideToUtf8(app.taskTitle), c.title);
            EXPECT_TRUE(app.busy);
        }
        held.go.set_value();
        finishTask(app);
        EXPECT_EQ(lc::wideToUtf8(taskDetailOf(app)), kReady) << c.required;
        // Swept once the folder is in step with the build.
        EXPECT_FALSE(fs::exists(cache)) << c.required;
    }
}

TEST_F(InstallTask, AWithdrawnFileThatStaysStopsPlayButNotAnExplicitVerify)
{
    const std::string source = publish(smallBuild());
    struct Case {
        const char* name;
        bool userVerify;
        bool withRepair;
        bool taskRuns;
    };
    // Only a verify asked for by the player, with no repair attached, may start while the file
    // stays. A repair means that Play follows, so the third case is refused although userVerify is
    // set.
    const Case cases[] = {
        {"explicit verify", true, false, true},
        {"automatic install", false, false, false},
        {"verify for Play", true, true, false},
    };
    for (const Case& c : cases) {
        HeldStart held;
        IsolatedApp isolated(held.seams());
        App& app = *isolated.app;
        useSource(app, source);
        const fs::path cache = isolated.game / L"kx_cache.dat";
        lc::testing::writeFile(cache, kCacheBytes);
        // Held open without delete sharing: the sweep can neither delete nor
        // quarantine it while the handle lives.
        lc::UniqueHandle holder(CreateFileW(cache.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(holder) << GetLastError();
        std::string message;
        try {
            // Runs the same sweep directly to learn the exact message for this locked file, so
            // that the test can compare it without spelling it out.
            lc::removeWithdrawnCache(isolated.game.path());
        } catch (const lc::WithdrawnGameFileError& error) {
            message = error.what();
        }
        // An empty message would mean that the sweep succeeded despite the open handle, and the
        // cases below would then prove nothing.
        ASSERT_FALSE(message.empty());

        std::optional<PlayRepair> repair;
        if (c.withRepair) repair = repairFor(app, "20270101-000000-itask");
        std::string refusal = "started";
        try {
            app.installFiles(repair, c.userVerify);
        } catch (const lc::WithdrawnGameFileError& error) {
            refusal = error.what();
        }
        // The handle is closed before the task is let go, so the start met a locked file while the
        // task itself finds it free and can remove it.
        holder.reset();
        held.go.set_value();
        if (!c.taskRuns) {
            // The refusal must be the sweep's own message, unchanged and without the added tail.
            EXPECT_EQ(refusal, message) << c.name;
            std::lock_guard lock(app.taskMutex);
            EXPECT_FALSE(app.busy) << c.name;
            continue;
        }
        EXPECT_EQ(refusal, "started") << c.name;
        finishTask(app);
        // The result still reports the file that could not be removed at the start, even though
        // the task has removed it since. The usual ready text does not replace it.
        EXPECT_EQ(lc::wideToUtf8(taskDetailOf(app)), message + kVerifyTail) << c.name;
        EXPECT_FALSE(fs::exists(cache)) << c.name;
    }
}

// Pauses the task as the pause action does, once (within a bound) a download
// report has made it pausable; false when it never did.
bool pauseWhenPausable(App& app)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            // pausable is tested and paused is set under one lock, so the task cannot stop being
            // pausable between the two.
            std::lock_guard lock(app.taskMutex);
            if (app.pausable) {
                app.paused = true;
                return true;
            }
        }
        // Yields with the mutex released, so that the task's report can take it and set pausable.
        std::this_thread::yield();
    }
    return false;
}

TEST_F(InstallTask, APausedDownloadResumesToTheEndOrCancelsWithoutContinuingPlay)
{
    // At one megabit a second the large file takes seconds: long enough to
    // be paused in the middle.
    const lc::testing::SyntheticBuild build = smallBuild({"gta_sa.exe"}, 1, 400000);
    const std::string source = publish(build);
    struct Case {
        const char* name;
        bool cancel;
        std::string result;
    };
    const Case cases[] = {
        {"resume", false, kReady},
        {"cancel", true, kCancelled},
    };
    for (const Case& c : cases) {
        IsolatedApp isolated;
        App& app = *isolated.app;
        useSource(app, source);
        app.model.settings["speedLimit"] = 1;
        // Carries a repair so that the end can show whether Play would go on: the request has to
        // survive a resume and be gone after a cancel.
        app.installFiles(repairFor(app, build.version), false);
        ASSERT_TRUE(pauseWhenPausable(app)) << c.name;
        {
            // The report that made the task pausable has been shown whole:
            // the sink holds the lock from the gate to the overlay.
            std::lock_guard lock(app.taskMutex);
            EXPECT_EQ(lc::wideToUtf8(app.taskTitle), "Скачиваем файлы") << c.name;
            EXPECT_NE(app.taskDetail.find(L" МБ/с  \u00B7  "), std::wstring::npos) << c.name;
        }
        {
            // Every report that passes the sink writes the overlay's detail;
            // while paused none may. At the speed limit the download still
            // has seconds to go, so an unheld sink would report well within
            // the bound (pauseCondition is notified only when the pause lifts).
            std::unique_lock lock(app.taskMutex);
            // A marker no report would write. If any report gets past the pause, it replaces this
            // text.
            app.taskDetail = L"held";
            // The wait gives up the mutex, so the task is free to write if it is not held. False
            // means that 1.5 s passed with the marker still in place.
            EXPECT_FALSE(app.pauseCondition.wait_for(lock, std::chrono::milliseconds(1500),
                                                     [&] { return app.taskDetail != L"held"; }))
                << c.name << ": " << lc::wideToUtf8(app.taskDetail);
            EXPECT_TRUE(app.paused) << c.name;
        }
        // As the cancel action does: the flag first, then the pause lifted
        // so that the waiting report sees it.
        if (c.cancel) app.cancel = true;
        // Called after the block above has released taskMutex, and in both cases, because a
        // cancelled task also has to leave its wait before it can end.
        app.resumeTask();
        finishTask(app);
        EXPECT_EQ(lc::wideToUtf8(taskDetailOf(app)), c.result) << c.name;
        std::lock_guard lock(app.taskMutex);
        EXPECT_FALSE(app.paused);
        // A resumed download ends like an undisturbed one, with the repair handed on and the
        // folder verified. A cancelled one leaves neither.
        EXPECT_EQ(app.repairRequest.has_value(), !c.cancel) << c.name;
        EXPECT_EQ(app.verifiedFolder.empty(), c.cancel) << c.name;
    }
}

}  // namespace
