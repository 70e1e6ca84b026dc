/*
 * Runs real installs of synthetic builds from the local nginx mirror and checks the folder, the
 * state file, the backup folders, the progress reports and the number of requests afterwards. The
 * end-to-end tests go through fresh install, update and repair; the InstallTransaction fixture
 * starts with the first build installed and makes the step to the second fail at chosen points
 * through the environment's hook. Each such failure is judged against a digest snapshot taken
 * before the run. The last group covers refusals, the pinned resource and what the state file
 * records, mostly with tiny hand-written manifests.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "builddata/pinned_resource_variant.h"
#include "core/files.h"
#include "core/sha256.h"
#include "core/text.h"
#include "core/transfer_errors.h"
#include "install/canonical_path.h"
#include "install/game_folder_lock.h"
#include "install/install_transaction.h"
#include "install/installed_state.h"
#include "install/manifest_mirrors.h"
#include "install/removal_plan.h"
#include "install/startup_check.h"
#include "install/startup_catalog.h"
#include "install/tests/install_fixture.h"
#include "testing/error_message.h"
#include "testing/helper_process.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace lc::testing;
using nlohmann::json;

// Collects the stage reports of an install in the order they arrive, so a test can count them or
// look at the last one of a stage.
struct Recorded {
    std::vector<lc::InstallProgress> reports;
    lc::StageProgress sink()
    {
        // The callback keeps a pointer to this object, so the object must stay where it is until
        // the install has returned.
        return [this](const lc::InstallProgress& p) { reports.push_back(p); };
    }
    std::size_t count(std::string_view stage) const
    {
        std::size_t n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const auto& r : reports) n += r.stage == stage;
        return n;
    }
    // Returns null when the stage was never reported. The pointer goes into the vector, so a
    // further report may invalidate it.
    const lc::InstallProgress* last(std::string_view stage) const
    {
        const lc::InstallProgress* found = nullptr;
        for (const auto& r : reports)
            if (r.stage == stage) found = &r;
        return found;
    }
};

void runInstall(const fs::path& game, const lc::Manifest& manifest, const std::string& source,
                const lc::InstallEnvironment& environment = freeEnvironment(), const lc::StageProgress& stage = {},
                std::atomic_bool* cancel = nullptr)
{
    // Used when the caller passes no flag; nothing sets it, so such a run is never cancelled.
    std::atomic_bool none{false};
    lc::install(game, manifest, cancel ? *cancel : none,
                {.stage = stage, .source = source, .sweepWithdrawnCache = true, .environment = environment});
}

std::string stateVersion(const fs::path& game)
{
    // A missing state file is read as an empty object, so the result is an empty string when the
    // folder claims no build.
    return lc::readJsonFile(game / lc::kInstalledStateFile, json::object()).value("version", std::string());
}

std::vector<fs::path> backupFolders(const fs::path& game)
{
    std::vector<fs::path> folders;
    // directory_iterator throws on a missing folder, and a game that has had no transaction may
    // not have one.
    if (!fs::exists(game / lc::kBackupFolder)) return folders;
    // withdrawn-cache lives in the same place but is not the folder of a single transaction, so it
    // must not enter the counts.
    for (const auto& entry : fs::directory_iterator(game / lc::kBackupFolder))
        if (entry.is_directory() && entry.path().filename() != L"withdrawn-cache") folders.push_back(entry.path());
    // Directory order is not guaranteed; sorting lets two listings be compared with ==.
    std::sort(folders.begin(), folders.end());
    return folders;
}

// A small build of plain files for the transaction's failure paths.
lc::testing::SyntheticRecipe smallRecipe()
{
    lc::testing::SyntheticRecipe recipe;
    recipe.generatedFiles = 40;
    recipe.largeFiles = 0;
    return recipe;
}

lc::GameStartupCheck startupCheck(const fs::path& game, const OfficialMirror& mirror, const std::string& version,
                                  const fs::path& catalog)
{
    std::atomic_bool cancel{false};
    return lc::prepareGameStartup(game, mirror.sourceUrl(), version, catalog, cancel, 0, {}, freeEnvironment());
}

// ---------------------------------------------------------------------------
// End to end against the nginx mirror, official source.

TEST(InstallEndToEnd, InstallUpdateAndRepairEachLeaveAFolderThatVerifiesCleanAndMayStart)
{
    OfficialMirror mirror;
    TempFolder temp;
    const fs::path game = temp / L"Games" / L"Trevalon";                 // does not exist yet
    const fs::path delivered = temp / L"assets" / L"game-startup.json";  // none delivered
    std::atomic_bool cancel{false};

    struct Phase {
        const char* name;
        SyntheticBuild build;
    };
    SyntheticBuild first = firstBuild(gameRecipe(), buildVersion(1));
    first.bundled = true;
    const SyntheticBuild second = nextBuild(first, buildVersion(2), 2);

    // One round for all three phases: publish, fetch the manifest through the official URL,
    // install, then check the folder. Publishing comes first because the manifest is requested
    // with the version just published.
    auto installFromMirror = [&](const SyntheticBuild& build, const char* phase) -> Recorded {
        mirror.publish(build);
        lc::Manifest manifest = lc::remoteManifest(lc::utf8ToWide(mirror.sourceUrl()), cancel, {}, build.version);
        Recorded recorded;
        runInstall(game, manifest, mirror.sourceUrl(), freeEnvironment(), recorded.sink());
        EXPECT_EQ(differencesFrom(game, build), std::vector<std::string>{}) << phase;
        // Asks the install's own verification as well, so the test's digest comparison and the
        // product's view of the folder must agree.
        EXPECT_EQ(filesToFetch(game, manifest), 0u) << phase;
        EXPECT_EQ(stateVersion(game), build.version) << phase;
        EXPECT_EQ(lc::installedVersion(game, mirror.sourceUrl()), build.version) << phase;
        EXPECT_FALSE(lc::needsFullVerification(game, mirror.sourceUrl())) << phase;
        EXPECT_NE(recorded.last("done"), nullptr) << phase;
        // The check comes back holding the folder lock. It is local to this round, so the lock is
        // gone before the next phase installs, which would otherwise be refused as a busy folder.
        const lc::GameStartupCheck check = startupCheck(game, mirror, build.version, delivered);
        EXPECT_TRUE(check.lock && check.lock->held()) << phase;
        EXPECT_EQ(check.requiredVersion, "") << phase;
        EXPECT_FALSE(check.needsFullVerification) << phase;
        return recorded;
    };

    const Recorded fresh = installFromMirror(first, "fresh install");
    ASSERT_NE(fresh.last("done"), nullptr);
    // The small files came in bundles: far fewer requests than files.
    EXPECT_GT(fresh.count("bundle_download"), 0u);
    EXPECT_LT(mirror.requests("/tv/game/objects/"), first.files.size() / 4);
    // The total counts files rather than requests, so bundling does not lower it.
    EXPECT_EQ(fresh.last("done")->total, first.files.size());

    const Recorded update = installFromMirror(second, "update");
    ASSERT_NE(update.last("done"), nullptr);
    std::size_t changedOrNew = 0;
    for (const auto& file : second.files) {
        const SyntheticFile* before = first.find(file.path);
        // A file counts when the first build lacks its path or has other content there. Removals
        // are not included, because the total of the done report covers fetched files only.
        changedOrNew += !before || before->content != file.content;
    }
    EXPECT_EQ(update.last("done")->total, changedOrNew);
    ASSERT_FALSE(second.removed.empty());

    // Repair: damaged bytes of the right size, a short file, missing files.
    const std::vector<std::string> damaged = {second.files[40].path, second.files[90].path, "bnmp.dll"};
    for (const auto& path : damaged) {
        std::string bytes = readFile(game / lc::utf8ToWide(path));
        // XOR with a non-zero mask is certain to change the byte and keeps the length, so the
        // damage shows in the digest and not in the size. The file must not be empty.
        bytes[bytes.size() / 2] ^= 0x5a;
        writeFile(game / lc::utf8ToWide(path), bytes);
    }
    writeFile(game / lc::utf8ToWide(second.files[120].path), "short");
    fs::remove(game / lc::utf8ToWide(second.files[150].path));
    fs::remove(game / lc::utf8ToWide(second.files.back().path));
    const Recorded repair = installFromMirror(second, "repair");
    ASSERT_NE(repair.last("done"), nullptr);
    // Three damaged files, one short and two missing make 6. The sum holds only while the six
    // chosen paths are different files.
    EXPECT_EQ(repair.last("done")->total, damaged.size() + 3);

    // Update and repair each moved the state file aside into a backup folder
    // of their own (the fresh install had none to move); none is pruned.
    EXPECT_EQ(backupFolders(game).size(), 2u);
    // An official source is stored in its canonical form, whichever official URL the install was
    // given.
    EXPECT_EQ(lc::readJsonFile(game / lc::kInstalledStateFile, json::object()).value("source", ""),
              lc::wideToUtf8(lc::canonicalManifestUrl()));
}

TEST(InstallEndToEnd, ARunOverAnInstalledBuildFetchesNothingAndTouchesNoGameFile)
{
    PlainMirror mirror;
    TempFolder temp;
    const fs::path game = temp / L"game";
    const SyntheticBuild build = firstBuild(gameRecipe(120, 1), buildVersion(1));
    // publish returns the manifest text, so the manifest is parsed without a request to the
    // mirror.
    const lc::Manifest manifest = lc::parseManifestText(mirror.publish(build));
    runInstall(game, manifest, mirror.sourceUrl());
    // Taken after the first install, so any object request of the second run would raise the
    // number.
    const std::size_t objectRequests = mirrorAccesses("/" + mirror.folder.name() + "/objects/", 0).size();

    Recorded again;
    runInstall(game, manifest, mirror.sourceUrl(), freeEnvironment(), again.sink());
    EXPECT_EQ(mirrorAccesses("/" + mirror.folder.name() + "/objects/", 0).size(), objectRequests);
    // Install steps are reported for replaced files and for planned removals; this run has
    // neither.
    EXPECT_EQ(again.count("install"), 0u);
    ASSERT_NE(again.last("done"), nullptr);
    EXPECT_EQ(again.last("done")->total, 0u);
    EXPECT_EQ(again.last("done")->totalBytes, 0u);
    // No removal list and nothing to fetch: no transaction, no backup folder.
    EXPECT_TRUE(backupFolders(game).empty());
    EXPECT_EQ(stateVersion(game), build.version);
}

TEST(InstallEndToEnd, AnOfficialRunOverAnInstalledBuildWhoseWithdrawnFilesAreAbsentLeavesNoBackupFolder)
{
    // An official source always checks the built-in withdrawn files; when
    // none of them is in the folder the run changes no game file.
    OfficialMirror mirror;
    TempFolder temp;
    const fs::path game = temp / L"game";
    const SyntheticBuild build = firstBuild(gameRecipe(60, 0), buildVersion(1));
    const lc::Manifest manifest = lc::parseManifestText(mirror.publish(build));
    // Without a non-empty removal plan the repeated runs would never look for withdrawn files, and
    // the missing backup folder would prove nothing.
    ASSERT_FALSE(lc::removalPlan(manifest, false).empty());
    // The first run installs into a new folder with no state file to set aside. The other two find
    // the build in place and look for the withdrawn files again.
    for (int run = 0; run < 3; ++run) runInstall(game, manifest, mirror.sourceUrl());
    EXPECT_EQ(differencesFrom(game, build), std::vector<std::string>{});
    EXPECT_TRUE(backupFolders(game).empty());
    EXPECT_EQ(stateVersion(game), build.version);
}

TEST(InstallEndToEnd, WithASpeedLimitNoBundleIsFetchedAndEveryFileComesOnItsOwn)
{
    PlainMirror mirror;
    TempFolder temp;
    const fs::path game = temp / L"game";
    SyntheticBuild build = firstBuild(gameRecipe(60, 1), buildVersion(1));
    // Bundles are on offer, so their absence below comes from the speed limit and not from the
    // build.
    build.bundled = true;
    const lc::Manifest manifest = lc::parseManifestText(mirror.publish(build));
    Recorded recorded;
    std::atomic_bool cancel{false};
    // Called directly because runInstall has no parameter for the limit, which is 256 * 2^20 =
    // 268435456 here.
    lc::install(game, manifest, cancel,
                {.speedLimit = 256u << 20,
                 .stage = recorded.sink(),
                 .source = mirror.sourceUrl(),
                 .environment = freeEnvironment()});
    EXPECT_EQ(differencesFrom(game, build), std::vector<std::string>{});
    EXPECT_EQ(recorded.count("bundle_download"), 0u);
    // An empty object needs no request; a packed one is never empty.
    const std::size_t objects = std::count_if(build.files.begin(), build.files.end(),
                                              [](const SyntheticFile& f) { return f.gzip || !f.content.empty(); });
    // Exactly one request per such object: a smaller number would mean a file came some other way,
    // a larger one that something was fetched twice.
    EXPECT_EQ(mirrorAccesses("/" + mirror.folder.name() + "/objects/", objects).size(), objects);
}

// ---------------------------------------------------------------------------
// The transaction's failure paths (plain mirror, non-official source).

class InstallTransaction : public ::testing::Test {
protected:
    // Leaves the first build installed, with its state file, and the second one published and
    // parsed but not installed. Each test then runs the step from first to second.
    void SetUp() override
    {
        first = firstBuild(smallRecipe(), buildVersion(1));
        second = nextBuild(first, buildVersion(2), 2, 5, 4);
        // Both manifests come from the returned text, because the second publish replaces
        // manifest.json in the same mirror folder.
        firstManifest = lc::parseManifestText(mirror.publish(first));
        secondManifest = lc::parseManifestText(mirror.publish(second));
        runInstall(game, firstManifest, mirror.sourceUrl());
        // A fatal failure in SetUp makes googletest skip the test body, so no test starts from a
        // half-installed folder.
        ASSERT_EQ(differencesFrom(game, first), std::vector<std::string>{});
        // The snapshot leaves out the launcher's own top-level entries, so downloads and backups
        // added by a failed run do not count as a difference.
        before = folderDigests(game);
    }

    // A changed file of the second build, by position among the changes.
    std::string changedPath(std::size_t which) const
    {
        for (const auto& file : second.files) {
            const SyntheticFile* old = first.find(file.path);
            // The count goes down only for files that really changed, because && stops earlier for
            // the others. With which = 1 the first change sees 1 and lowers it to 0, and the
            // second change is returned.
            if (old && old->content != file.content && which-- == 0) return file.path;
        }
        // Empty when the build has too few changes. live() would then name the game folder itself,
        // so a caller should check the result before touching files.
        return {};
    }

    fs::path live(const std::string& path) const { return game / lc::utf8ToWide(path); }

    PlainMirror mirror;
    TempFolder temp;
    // Must stay below temp, which its initialiser reads. The folder itself appears with the
    // install in SetUp.
    fs::path game = temp / L"game";
    SyntheticBuild first;
    SyntheticBuild second;
    lc::Manifest firstManifest;
    lc::Manifest secondManifest;
    // A test that alters the folder by hand before the failing run has to take this snapshot
    // again.
    FolderDigests before;
};

TEST_F(InstallTransaction, AFileHeldOpenByTheGameRollsEveryStepBackAndKeepsTheDownloads)
{
    const std::string held = changedPath(3);
    ASSERT_FALSE(held.empty());
    const std::size_t requestsBefore = mirrorAccesses("/" + mirror.folder.name() + "/objects/", 0).size();
    {
        // The helper lives until the end of this block, which is what frees the file for the
        // second install below.
        HelperProcess game_ = holdFileOpen(live(held), 20000);
        const std::string message = messageOf([&] { runInstall(game, secondManifest, mirror.sourceUrl()); });
        const std::string name = fs::path(lc::utf8ToWide(held)).filename().string();
        // rfind from position 0 can match only at the start, so this checks the beginning of the
        // message and leaves open which Windows error follows.
        EXPECT_EQ(message.rfind("Файл " + name +
                                    " занят или недоступен для замены. Закройте игру и её браузер CEF, "
                                    "затем повторите обновление. Загруженные файлы сохранены (Windows ",
                                0),
                  0u)
            << message;
        EXPECT_EQ(folderDigests(game), before);
        EXPECT_EQ(stateVersion(game), first.version);
    }
    // Once the file is free the same install finishes from the cache alone.
    const std::size_t requestsAfterFailure = mirrorAccesses("/" + mirror.folder.name() + "/objects/", 0).size();
    // Shows that the failed run really downloaded objects; otherwise the equal count after the
    // retry would say nothing about the cache.
    EXPECT_GT(requestsAfterFailure, requestsBefore);
    runInstall(game, secondManifest, mirror.sourceUrl());
    EXPECT_EQ(differencesFrom(game, second), std::vector<std::string>{});
    EXPECT_EQ(mirrorAccesses("/" + mirror.folder.name() + "/objects/", 0).size(), requestsAfterFailure);
}

TEST_F(InstallTransaction, AnExceptionOutsideTheStandardFamilyIsRolledBackAndPassesOnUnchanged)
{
    const std::string path = changedPath(2);
    int installed = 0;
    lc::InstallEnvironment environment = freeEnvironment();
    environment.hook = [&](lc::TransactionPoint point, const fs::path&) {
        // The counter moves only at the Installed point, so the throw comes when the third file is
        // already in place and there is real work to undo.
        if (point == lc::TransactionPoint::Installed && ++installed == 3) throw lc::ResumeRejected{};
    };
    // Expecting the exact type shows that the rollback passes the exception on and does not wrap
    // it in another one.
    EXPECT_THROW(runInstall(game, secondManifest, mirror.sourceUrl(), environment), lc::ResumeRejected);
    EXPECT_EQ(folderDigests(game), before);
    EXPECT_EQ(stateVersion(game), first.version);
}

TEST_F(InstallTransaction, EveryKindOfFailureAtEveryPointLeavesTheOldFolder)
{
    // occurrence is counted from 1. standard chooses between a std::runtime_error and a plain int,
    // so both the typed and the catch-all way out of the transaction are taken.
    struct Case {
        lc::TransactionPoint point;
        int occurrence;
        bool standard;
    };
    const Case cases[] = {
        {lc::TransactionPoint::StateMoved, 1, true},  {lc::TransactionPoint::BeforeFile, 1, false},
        {lc::TransactionPoint::BackedUp, 2, true},    {lc::TransactionPoint::BackedUp, 4, false},
        {lc::TransactionPoint::Installed, 5, true},   {lc::TransactionPoint::Removed, 2, false},
        {lc::TransactionPoint::BeforeState, 1, true},
    };
    for (const Case& c : cases) {
        int seen = 0;
        lc::InstallEnvironment environment = freeEnvironment();
        environment.hook = [&](lc::TransactionPoint point, const fs::path&) {
            // Visits to other points do not count. For BackedUp with occurrence 2 the first visit
            // makes seen 1 and returns, the second makes it 2 and throws. Later visits go past the
            // number, so the hook throws at most once per run.
            if (point != c.point || ++seen != c.occurrence) return;
            if (c.standard) throw std::runtime_error("injected");
            throw 42;
        };
        try {
            runInstall(game, secondManifest, mirror.sourceUrl(), environment);
            // Reached when the point did not come up often enough, which would leave the case
            // untested. It records the failure and goes on.
            ADD_FAILURE() << "no failure at point " << static_cast<int>(c.point);
        } catch (const std::exception& e) {
            EXPECT_TRUE(c.standard);
            EXPECT_STREQ(e.what(), "injected");
        } catch (int) {
            EXPECT_FALSE(c.standard);
        }
        // Also the precondition of the next case, which starts from the folder this rollback left
        // behind.
        EXPECT_EQ(folderDigests(game), before) << "point " << static_cast<int>(c.point);
        EXPECT_EQ(stateVersion(game), first.version) << "point " << static_cast<int>(c.point);
    }
    // After all the injected failures the same folder must still take the update, so no leftover
    // of a rollback may block it.
    runInstall(game, secondManifest, mirror.sourceUrl());
    EXPECT_EQ(differencesFrom(game, second), std::vector<std::string>{});
}

TEST_F(InstallTransaction, ARollbackMoveThatFailsNamesTheBackupFolderAndKeepsTheStateFileThere)
{
    // The first installed file is grabbed by another process the moment it
    // is in place, so the undo cannot move it back to the cache.
    int installed = 0;
    // Declared outside the hook so that the process outlives it and still holds the file while the
    // rollback runs.
    std::optional<HelperProcess> holder;
    lc::InstallEnvironment environment = freeEnvironment();
    environment.hook = [&](lc::TransactionPoint point, const fs::path& target) {
        if (point != lc::TransactionPoint::Installed) return;
        // The first Installed visit starts the holder on that very file. The second visit only
        // throws, so the undo meets one file it can move and one it cannot.
        if (++installed == 1) holder.emplace(holdFileOpen(target, 20000));
        if (installed == 2) throw std::runtime_error("injected");
    };
    const std::string message = messageOf([&] { runInstall(game, secondManifest, mirror.sourceUrl(), environment); });
    const std::vector<fs::path> backups = backupFolders(game);
    // Fatal, because the lines below index the first backup folder.
    ASSERT_EQ(backups.size(), 1u);
    // The original error text comes first, and the place of the saved files is added only because
    // the rollback stayed incomplete.
    EXPECT_EQ(message, "injected. Резервная копия: " + lc::wideToUtf8(backups[0].native()));
    EXPECT_TRUE(fs::exists(backups[0] / lc::kInstalledStateFile));
    EXPECT_FALSE(fs::exists(game / lc::kInstalledStateFile));
    // Ends the helper process; while it held the file, the next install could not replace it.
    holder.reset();
    // The folder no longer claims a build; the next install repairs it.
    runInstall(game, secondManifest, mirror.sourceUrl());
    EXPECT_EQ(differencesFrom(game, second), std::vector<std::string>{});
}

TEST_F(InstallTransaction, ARemovalWhoseLocalDigestDiffersIsKeptAndAMatchingOneGoesToTheBackup)
{
    // Both removals are needed: one is altered and must stay, the other is left as installed and
    // must go.
    ASSERT_GE(second.removed.size(), 2u);
    const std::string kept = second.removed[0].path;
    const std::string gone = second.removed[1].path;
    // The new content gives a digest the removal does not list, so the install cannot take the
    // file for one of its own.
    writeFile(live(kept), "the player's own copy");
    runInstall(game, secondManifest, mirror.sourceUrl());
    EXPECT_EQ(readFile(live(kept)), "the player's own copy");
    EXPECT_FALSE(fs::exists(live(gone)));
    bool saved = false;
    // A backed-up file keeps its relative path inside the backup folder. All folders are searched,
    // since the test does not know the name the run chose.
    for (const auto& backup : backupFolders(game)) saved = saved || fs::exists(backup / lc::utf8ToWide(gone));
    EXPECT_TRUE(saved);
}

TEST_F(InstallTransaction, AFolderWhereAFileMustGoIsRefusedAndRolledBack)
{
    const std::string path = changedPath(4);
    fs::remove(live(path));
    // The folder gets a subfolder, so it is not empty and could not simply be deleted as an empty
    // directory.
    fs::create_directories(live(path) / L"inside");
    // Taken again because the file was removed on purpose and the fixture's snapshot still lists
    // it.
    before = folderDigests(game);
    EXPECT_EQ(messageOf([&] { runInstall(game, secondManifest, mirror.sourceUrl()); }), "Путь занят папкой: " + path);
    EXPECT_EQ(folderDigests(game), before);
    // The digests cover regular files only, so the survival of the folder needs a check of its
    // own.
    EXPECT_TRUE(fs::is_directory(live(path) / L"inside"));
}

TEST_F(InstallTransaction, AGameStartedDuringTheDownloadsStopsBeforeAnyFileIsReplaced)
{
    int asked = 0;
    lc::InstallEnvironment environment = freeEnvironment();
    // The first question gets 1 > 1, false, and lets the downloads begin. The second gets 2 > 1,
    // true, so the game seems to have started in the meantime.
    environment.isGameRunning = [&](const fs::path&) { return ++asked > 1; };
    EXPECT_EQ(messageOf([&] { runInstall(game, secondManifest, mirror.sourceUrl(), environment); }),
              "Игра или её браузер CEF ещё работают. Файлы подготовлены. Закройте их и повторите установку");
    EXPECT_EQ(folderDigests(game), before);
    std::size_t ready = 0;
    // Adds 1 for each finished download. They must survive the refusal, because the message tells
    // the user that the files are prepared.
    for (const auto& entry : fs::directory_iterator(game / L".launcher-downloads"))
        ready += entry.path().extension() == L".ready";
    EXPECT_GT(ready, 0u);
}

TEST_F(InstallTransaction, CancelInsideTheTransactionIsRolledBack)
{
    std::atomic_bool cancel{false};
    int installed = 0;
    lc::InstallEnvironment environment = freeEnvironment();
    environment.hook = [&](lc::TransactionPoint point, const fs::path&) {
        // The flag is set from inside the transaction with two files already in place, so the
        // install has to look at it between files and not just during the downloads.
        if (point == lc::TransactionPoint::Installed && ++installed == 2) cancel = true;
    };
    EXPECT_EQ(messageOf([&] { runInstall(game, secondManifest, mirror.sourceUrl(), environment, {}, &cancel); }),
              "Cancelled");
    EXPECT_EQ(folderDigests(game), before);
}

TEST_F(InstallTransaction, AnInstallWithoutSourceOverAStateFileLeavesNoStateBehind)
{
    std::atomic_bool cancel{false};
    // No source is given, so there is nothing to record the build under. The state file from SetUp
    // names the first build and would be wrong once the second one's files are in place.
    lc::install(game, secondManifest, cancel, {.environment = freeEnvironment()});
    EXPECT_EQ(differencesFrom(game, second), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(game / lc::kInstalledStateFile));
}

TEST_F(InstallTransaction, ProgressEndsWithTheInstallCountsAndOneInstallStepPerChange)
{
    Recorded recorded;
    // Overwritten by each progress call, so after the install it holds the last one.
    std::vector<std::uint64_t> last4;
    std::atomic_bool cancel{false};
    lc::install(game, secondManifest, cancel,
                {.progress =
                     [&](std::uint64_t f, std::uint64_t n, std::uint64_t b, std::uint64_t t) {
                         last4 = {f, n, b, t};
                     },
                 .stage = recorded.sink(),
                 .source = mirror.sourceUrl(),
                 .environment = freeEnvironment()});
    const lc::InstallProgress* done = recorded.last("done");
    ASSERT_NE(done, nullptr);
    // Each removal is a step of its own beside the fetched files, while the total of the done
    // report leaves removals out.
    EXPECT_EQ(recorded.count("install"), done->total + second.removed.size());
    // The final call must show both pairs complete: files done equal to all files, bytes done
    // equal to all bytes.
    EXPECT_EQ(last4, (std::vector<std::uint64_t>{done->total, done->total, done->totalBytes, done->totalBytes}));
    EXPECT_EQ(recorded.reports.front().stage, "verify");
    // Verification goes over the whole manifest, not just the files that changed.
    EXPECT_EQ(recorded.reports.front().total, secondManifest.files.size());
}

TEST_F(InstallTransaction, AnUpToDateFolderWhoseRemovalsFindNothingCreatesNoBackupFolder)
{
    runInstall(game, secondManifest, mirror.sourceUrl());
    // Listed after the update, because that run makes a backup folder itself.
    const std::vector<fs::path> earlier = backupFolders(game);
    Recorded recorded;
    runInstall(game, secondManifest, mirror.sourceUrl(), freeEnvironment(), recorded.sink());
    EXPECT_EQ(recorded.last("done")->total, 0u);
    // A removal is reported as a step even when its file is already gone.
    EXPECT_EQ(recorded.count("install"), second.removed.size());
    // Nothing was replaced or removed: the state file is rewritten in place
    // and no folder is added that nothing would ever delete.
    EXPECT_EQ(backupFolders(game), earlier);
    EXPECT_EQ(stateVersion(game), second.version);
}

TEST_F(InstallTransaction, AnUpToDateFolderWithOneRemovalFoundBacksUpTheFileAndTheStateFile)
{
    runInstall(game, secondManifest, mirror.sourceUrl());
    ASSERT_FALSE(second.removed.empty());
    const std::string removed = second.removed[0].path;
    const SyntheticFile* old = first.find(removed);
    ASSERT_NE(old, nullptr);
    // Puts back the content the first build shipped, so the digest matches the removal and the
    // file may be taken away. Other content would be kept.
    writeFile(live(removed), old->content);
    const std::vector<fs::path> earlier = backupFolders(game);
    runInstall(game, secondManifest, mirror.sourceUrl());
    std::vector<fs::path> added;
    // The update above left a backup folder too, so only those missing from the earlier list
    // belong to the last run.
    for (const auto& folder : backupFolders(game))
        if (std::find(earlier.begin(), earlier.end(), folder) == earlier.end()) added.push_back(folder);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(readFile(added[0] / lc::utf8ToWide(removed)), old->content);
    // One removal is enough to make this a transaction: the state file is moved aside with it
    // although nothing was fetched.
    EXPECT_TRUE(fs::exists(added[0] / lc::kInstalledStateFile));
    EXPECT_FALSE(fs::exists(live(removed)));
    EXPECT_EQ(stateVersion(game), second.version);
}

TEST_F(InstallTransaction, ASecondTransactionInTheSameTickAndProcessIsRefused)
{
    // An earlier transaction of this process left the folder of the tick the
    // install is about to take.
    constexpr std::uint64_t kTick = 123456789;
    // The name joins tick and process id, so the clash needs both to be equal. Another process in
    // the same tick would get a folder of its own.
    fs::create_directories(game / lc::kBackupFolder / lc::backupFolderName(kTick, GetCurrentProcessId()));
    lc::InstallEnvironment environment = freeEnvironment();
    // A constexpr local can be read here without a capture. The fixed tick makes the install
    // choose the name created above.
    environment.tick = [] { return kTick; };
    std::atomic_bool cancel{false};
    EXPECT_EQ(messageOf([&] {
                  lc::installLocked(lc::canonicalPath(game), secondManifest, cancel,
                                    {.source = mirror.sourceUrl(), .environment = environment});
              }),
              "Папка резервной копии уже существует");
    // The refusal must come before any game file is moved; mixing two transactions in one folder
    // would make their backups impossible to tell apart.
    EXPECT_EQ(folderDigests(game), before);
}

// ---------------------------------------------------------------------------
// Checks before the lock, no network needed.

TEST(InstallChecks, FoldersThatCannotHoldAGameAreRefusedBeforeAnythingIsCreated)
{
    const lc::Manifest manifest = lc::parseManifestText(R"({"version":"v","files":[{"path":"a.txt","sha256":")" +
                                                        std::string(64, 'a') + R"(","size":1}]})");
    struct Case {
        fs::path folder;
        bool running;
        std::string expected;
    };
    TempFolder temp;
    // The third row is the drive root again, written with a trailing dot, so the check has to look
    // at the resolved folder and not at the spelling. Only the last row needs the running game.
    const Case cases[] = {
        {L"", false, "Укажите папку игры"},
        {L"C:\\", false, "Выберите отдельную папку для игры"},
        {L"C:\\.", false, "Выберите отдельную папку для игры"},
        {temp / L"new", true, "Закройте игру и её браузер CEF перед установкой обновления"},
    };
    for (const Case& c : cases) {
        lc::InstallEnvironment environment = freeEnvironment();
        if (c.running) environment.isGameRunning = [](const fs::path&) { return true; };
        EXPECT_EQ(messageOf([&] { runInstall(c.folder, manifest, "", environment); }), c.expected) << c.folder;
    }
    // The refusal comes before the game folder is created.
    EXPECT_FALSE(fs::exists(temp / L"new"));
    // No answer to "does a game run there" counts as running.
    EXPECT_EQ(messageOf([&] { runInstall(temp / L"new", manifest, "", lc::InstallEnvironment{}); }),
              "Закройте игру и её браузер CEF перед установкой обновления");
}

TEST(InstallChecks, ALockedFolderIsRefused)
{
    TempFolder temp;
    const lc::Manifest manifest = lc::parseManifestText(R"({"version":"v","files":[{"path":"a.txt","sha256":")" +
                                                        std::string(64, 'a') + R"(","size":1}]})");
    // Held until the test ends. The lock refuses a second taker within the same process too, so no
    // helper process is needed.
    lc::GameFolderLock lock(temp.path());
    EXPECT_EQ(messageOf([&] { runInstall(temp.path(), manifest, ""); }),
              "Папка игры занята другим лаунчером или недоступна для записи");
}

TEST(InstallChecks, AnUnknownIncompatibleHandlerStopsAnOfficialInstallBeforeAnyDownload)
{
    OfficialMirror mirror;
    TempFolder temp;
    // The only digest the removal lists; the file written below has other content and therefore
    // does not match it.
    const std::string known = lc::sha256Bytes("known handler");
    // The extra braces around the file entry make files an array with one object. With one pair
    // fewer nlohmann::json would read the name and value pairs as the object itself.
    const json document = {
        {"version", buildVersion(1)},
        {"files",
         {{{"path", "a.txt"},
           {"sha256", std::string(64, 'a')},
           {"size", 1},
           {"url", lc::wideToUtf8(mirror.folder().httpsUrl("x"))}}}},
        {"removed", {{{"path", "_QRDhandling.asi"}, {"hashes", {known}}}}},
    };
    const lc::Manifest manifest = lc::parseManifestText(document.dump());
    writeFile(temp / L"_QRDhandling.asi", "unknown handler");
    const std::string message = messageOf([&] { runInstall(temp.path(), manifest, mirror.sourceUrl()); });
    EXPECT_EQ(message, "В папке игры остался несовместимый файл " +
                           lc::wideToUtf8((temp / L"_QRDhandling.asi").native()) +
                           ". Его версия неизвестна, поэтому файл сохранён. Переместите его из папки игры и повторите "
                           "проверку.");
    // Not even a.txt, which is missing from the folder, was asked for, so the check runs before
    // the downloads.
    EXPECT_EQ(mirror.requests("GET"), 0u);
    EXPECT_EQ(readFile(temp / L"_QRDhandling.asi"), "unknown handler");
}

TEST(InstallChecks, ThePinnedResourceIsLeftAloneOnlyInItsAcceptedLocalForm)
{
    TempFolder temp;
    const std::string local(3583, 'L');
    const std::string published = lc::sha256Bytes("published");
    // Replaces the pinned pair for this test only; the old value is back when the object goes out
    // of scope. The first digest is the one the manifest names, the second the accepted local one.
    lc::BuildValue<lc::PinnedResourceVariant>::Override pinned(lc::pinnedResourceVariant,
                                                               {published, lc::sha256Bytes(local)});
    auto entry = [](std::string path, std::string sha) {
        lc::ManifestFile file;
        file.path = std::move(path);
        file.sha256 = std::move(sha);
        return file;
    };
    struct Case {
        std::string content;
        std::string path;
        std::string sha;
        std::size_t dropped;
    };
    // An entry is dropped when three things hold: its path matches regardless of case and slash
    // direction, its digest is the published one, and the local file has the accepted digest. The
    // last three rows break one of them each: another manifest digest, one byte more, and other
    // bytes of the same length.
    const Case cases[] = {
        {local, "data/brenova_resources.dat", published, 1},
        {local, "DATA\\Brenova_Resources.dat", published, 1},
        {local, "data/brenova_resources.dat", lc::sha256Bytes("other"), 0},
        {local + "x", "data/brenova_resources.dat", published, 0},
        {std::string(3583, 'M'), "data/brenova_resources.dat", published, 0},
    };
    for (const Case& c : cases) {
        writeFile(temp / L"data" / L"brenova_resources.dat", c.content);
        // a.txt carries the published digest as well and must stay, which shows that the digest
        // alone does not decide.
        std::vector<lc::ManifestFile> toFetch = {entry("a.txt", published), entry(c.path, c.sha)};
        EXPECT_EQ(lc::dropPinnedVariant(toFetch, temp.path()), c.dropped) << c.path;
        // One entry is left after a drop and two without one.
        EXPECT_EQ(toFetch.size(), 2 - c.dropped);
        EXPECT_EQ(toFetch.front().path, "a.txt");
    }
}

TEST(InstallChecks, AnOfficialSourceFromAnyMirrorIsRecordedAsTheFirstCanonicalUrl)
{
    OfficialMirror mirror;
    TempFolder temp;
    // The file already has the content the manifest asks for, so nothing is fetched and the url in
    // the entry is never used.
    writeFile(temp / L"a.txt", "a");
    const json document = {
        {"version", buildVersion(1)},
        {"files",
         {{{"path", "a.txt"},
           {"sha256", lc::sha256Bytes("a")},
           {"size", 1},
           {"url", lc::wideToUtf8(mirror.folder().httpsUrl("x"))}}}},
    };
    const lc::Manifest manifest = lc::parseManifestText(document.dump());
    // Index 2 is the third mirror, and the query makes the address differ further from the stored
    // one.
    const std::string mirror3 =
        "https://" + lc::manifestEndpoints.get().mirrors[2] + "/development/trevalon/game/tvl-manifest.json?r=77";
    // If this URL were not taken as official, the canonical address would not be expected in the
    // state file below.
    ASSERT_TRUE(lc::isOfficialManifestUrl(mirror3));
    runInstall(temp.path(), manifest, mirror3);
    const json state = lc::readJsonFile(temp / lc::kInstalledStateFile, json::object());
    EXPECT_EQ(state.value("source", ""), lc::wideToUtf8(lc::canonicalManifestUrl()));
    EXPECT_EQ(state.value("fullVerificationRevision", ""), lc::kFullVerificationRevision);
    // The folder is stored in canonical form too, so the expected text has to go through
    // canonicalPath instead of using the temp path as it stands.
    EXPECT_EQ(state.value("path", ""), lc::wideToUtf8(lc::canonicalPath(temp.path()).native()));
}

TEST(InstallChecks, StartupModeWithOnlyTheAcceptedLocalVariantToFetchReturnsAtOnce)
{
    TempFolder temp;
    const std::string local(3583, 'L');
    const std::string published = lc::sha256Bytes("published");
    lc::BuildValue<lc::PinnedResourceVariant>::Override pinned(lc::pinnedResourceVariant,
                                                               {published, lc::sha256Bytes(local)});
    // 3583 bytes against the size 9 in the manifest, so verification puts the file on the fetch
    // list. The pinned variant then takes it off and leaves the list empty.
    writeFile(temp / L"data" / L"brenova_resources.dat", local);
    const json document = {
        {"version", "v"},
        {"files",
         {{{"path", "data/brenova_resources.dat"},
           {"sha256", published},
           {"size", 9},
           {"url", "https://localhost/none"}}}},
    };
    const lc::Manifest manifest = lc::parseManifestText(document.dump());
    Recorded recorded;
    std::atomic_bool cancel{false};
    lc::installLocked(lc::canonicalPath(temp.path()), manifest, cancel,
                      {.stage = recorded.sink(), .startupMode = true, .environment = freeEnvironment()});
    // The early return skips the closing report, so a caller in startup mode cannot wait for done.
    EXPECT_EQ(recorded.count("done"), 0u);
    EXPECT_GT(recorded.count("verify"), 0u);
    // The download folder is not created when nothing is left to fetch. The url above leads
    // nowhere, so an attempt to fetch would fail the test.
    EXPECT_FALSE(fs::exists(temp / L".launcher-startup-downloads"));
    EXPECT_EQ(readFile(temp / L"data" / L"brenova_resources.dat"), local);
}

TEST(InstallChecks, BackupFolderNamesJoinTickAndProcess)
{
    // Both numbers are written in decimal, the tick first, with a hyphen between them.
    EXPECT_EQ(lc::backupFolderName(123456, 42), L"123456-42");
}

}  // namespace
