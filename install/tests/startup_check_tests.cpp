/*
 * Tests the check that runs before a game start: it picks a start-up catalog, repairs start files
 * from it, and ends in a locked folder, a version to install first, a demand for full
 * verification, or an exception. A table test covers the choice between catalogs on plain facts,
 * without a folder. The fixture tests run the whole check on a folder installed from a mirror and
 * compare its result, reduced to one short string. Build, manifest and mirror agree after SetUp,
 * so a test makes its situation by changing a file, a catalog, the recorded state or the published
 * build before calling check.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "core/files.h"
#include "core/sha256.h"
#include "core/text.h"
#include "install/game_folder_lock.h"
#include "install/installed_state.h"
#include "install/manifest_mirrors.h"
#include "install/startup_catalog.h"
#include "install/startup_check.h"
#include "install/tests/install_fixture.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace lc::testing;
using nlohmann::json;

TEST(ChooseStartupCatalog, ACatalogIsUsedOnlyWhenItListsTheLocalModuleAndAnotherBuildAsksForTheFullVerification)
{
    using enum lc::StartupCatalogChoice;
    // Modules: "m" is the one in the folder, "old" the legacy catalog's, "x"
    // another build's.
    struct Case {
        const char* name;
        // Facts a row leaves out keep the struct's defaults. With a usable delivered catalog
        // listing "x" and local module "m", a cached catalog leads to FullVerification even if it
        // lists "m" itself; with no cached catalog the answer is Delivered, unless the local
        // module equals the legacy one.
        lc::StartupCatalogFacts facts;
        // Without a usable delivered catalog the cached one decides. If it lists "m" and is
        // accepted, completeness separates Cached from Fetch; if it is not accepted, or lists
        // another module, the answer is FullVerification. With neither catalog, a match with the
        // legacy module gives FullVerification, otherwise Fetch.
        lc::StartupCatalogChoice choice;
    } cases[] = {
        {"delivered lists the module",
         {.deliveredUsable = true,
          .cachedPresent = true,
          .localModule = "m",
          .deliveredModule = "m",
          .cachedModule = "x"},
         Delivered},
        {"delivered lists the module, which is also the legacy one",
         {.deliveredUsable = true, .localModule = "m", .deliveredModule = "m", .legacyModule = "m"},
         Delivered},
        {"delivered lists another module beside a cached catalog",
         {.deliveredUsable = true,
          .cachedPresent = true,
          .cachedAccepted = true,
          .cachedComplete = true,
          .localModule = "m",
          .deliveredModule = "x",
          .cachedModule = "m"},
         FullVerification},
        {"delivered lists another module, the folder holds the legacy one",
         {.deliveredUsable = true, .localModule = "old", .deliveredModule = "x", .legacyModule = "old"},
         FullVerification},
        {"delivered lists another module, no cached catalog, not the legacy module",
         {.deliveredUsable = true, .localModule = "m", .deliveredModule = "x", .legacyModule = "old"},
         Delivered},
        {"delivered usable, no local module and no legacy catalog",
         {.deliveredUsable = true, .deliveredModule = "x"},
         Delivered},
        {"cached lists the module, accepted and complete",
         {.cachedPresent = true,
          .cachedAccepted = true,
          .cachedComplete = true,
          .localModule = "m",
          .cachedModule = "m"},
         Cached},
        {"cached lists the module but lacks a starter-bound file",
         {.cachedPresent = true, .cachedAccepted = true, .localModule = "m", .cachedModule = "m"},
         Fetch},
        {"cached lists the module but is not accepted",
         {.cachedPresent = true, .cachedComplete = true, .localModule = "m", .cachedModule = "m"},
         FullVerification},
        {"cached lists another module",
         {.cachedPresent = true,
          .cachedAccepted = true,
          .cachedComplete = true,
          .localModule = "m",
          .cachedModule = "x"},
         FullVerification},
        {"cached catalog while the local module is missing",
         {.cachedPresent = true, .cachedAccepted = true, .cachedComplete = true, .cachedModule = "x"},
         FullVerification},
        {"an unusable delivered catalog listing the module counts for nothing",
         {.localModule = "m", .deliveredModule = "m"},
         Fetch},
        {"no catalog, the folder holds the legacy module",
         {.localModule = "old", .legacyModule = "old"},
         FullVerification},
        {"no catalog, another module than the legacy one", {.localModule = "m", .legacyModule = "old"}, Fetch},
        {"no catalog, no local module and no legacy catalog", {}, Fetch},
    };
    // EXPECT lets the remaining rows run after a failure, and the row's name tells which one
    // failed.
    for (const auto& c : cases) EXPECT_EQ(lc::chooseStartupCatalog(c.facts), c.choice) << c.name;
}

// Answers by taking the lock itself, and gives it back on return. The lock must refuse a second
// holder within one process, because check probes it while its own outcome still holds it. Any
// standard exception from the constructor counts as "held".
bool lockIsFree(const fs::path& game)
{
    try {
        lc::GameFolderLock probe(game);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// A small official build installed from the mirror: the folder has its state
// file and its own cached start-up catalog.
class StartupCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        build = firstBuild(gameRecipe(40, 0), buildVersion(1));
        // Publishing comes first, since both the manifest and the installed files are then read
        // back from the mirror.
        mirror.publish(build);
        std::atomic_bool cancel{false};
        manifest = lc::remoteManifest(lc::utf8ToWide(mirror.sourceUrl()), cancel, {}, build.version);
        lc::install(game, manifest, cancel, {.source = mirror.sourceUrl(), .environment = freeEnvironment()});
        // The install itself leaves this catalog behind. Tests that need the choice to go past it
        // must remove it, and a fatal failure here keeps the test body from running.
        ASSERT_TRUE(fs::exists(game / lc::kCachedCatalogName));
        // The folder starts empty: the delivered path names no file until a test writes one, so
        // check(delivered) alone exercises the cached catalog.
        fs::create_directories(assets);
    }

    // "start", "install <version>", "full" or the error's message; checks
    // that only the start outcome keeps the folder locked.
    std::string check(const std::string& version, const fs::path& catalog,
                      const lc::InstallEnvironment& environment = freeEnvironment(),
                      const lc::StageProgress& stage = {}, std::atomic_bool* cancel = nullptr,
                      const std::string& source = {})
    {
        // Stands in for callers that pass no flag; it has to outlive the call because the check
        // receives it by reference.
        std::atomic_bool none{false};
        std::string result;
        try {
            // The outcome lives only inside the try block, so a "start" result gives its lock back
            // before check returns and a test can call check several times in a row.
            lc::GameStartupCheck outcome =
                lc::prepareGameStartup(game, source.empty() ? mirror.sourceUrl() : source, version, catalog,
                                       cancel ? *cancel : none, 0, stage, environment);
            // The three outcomes exclude one another. A start counts 1 + 0 + 0; a lock together
            // with a required version would count 2 and fail, as would an outcome with nothing
            // set.
            const int outcomes = (outcome.lock.has_value() ? 1 : 0) + (outcome.requiredVersion.empty() ? 0 : 1) +
                                 (outcome.needsFullVerification ? 1 : 0);
            EXPECT_EQ(outcomes, 1);
            if (outcome.lock) {
                EXPECT_TRUE(outcome.lock->held());
                EXPECT_FALSE(lockIsFree(game));
                result = "start";
            } else {
                result = outcome.needsFullVerification ? "full" : "install " + outcome.requiredVersion;
            }
        } catch (const std::exception& e) {
            // Refusals and cancellation arrive as exceptions, so tests compare the exact message
            // text.
            result = e.what();
        }
        // By now the outcome is destroyed or was never built, so a lock still held here would have
        // leaked from the check.
        if (result != "start") {
            EXPECT_TRUE(lockIsFree(game)) << result;
        }
        return result;
    }

    std::string check(const fs::path& catalog) { return check(build.version, catalog); }

    // The delivered catalog of this build, optionally listing another game
    // module than the one installed.
    void deliver(const fs::path& file, const std::string& otherModule = {}) const
    {
        // Starts from the same manifest the folder was installed from, so without otherModule the
        // catalog's digests match the files on disk.
        json document = lc::startupCatalogDocument(lc::startupSubset(manifest));
        if (!otherModule.empty()) {
            for (auto& entry : document["files"]) {
                if (entry["path"] != "_tvmain.asi") continue;
                const std::string url = entry["url"];
                entry["sha256"] = otherModule;
                entry["packedSha256"] = otherModule;
                // Keeps the address up to its last slash and renames the file after the new
                // digest: a url ending in /abc.bin ends in the digest of otherModule plus .bin.
                // Both digest fields change with it, so the entry agrees with itself.
                entry["url"] = url.substr(0, url.rfind('/') + 1) + otherModule + ".bin";
            }
        }
        writeFile(file, document.dump(2));
    }

    fs::path live(std::string_view path) const { return game / lc::utf8ToWide(path); }

    void damage(std::string_view path) const
    {
        std::string bytes = readFile(live(path));
        // Flips two bits of the first byte, for example 'M' (0x4D) becomes 'l' (0x6C). The size
        // stays the same, so only the content reveals the damage. The file must not be empty, and
        // a second call on it would undo the first.
        bytes[0] ^= 0x21;
        writeFile(live(path), bytes);
    }

    OfficialMirror mirror;
    // Declared before the paths below because members are initialised in declaration order and
    // those paths are built from it.
    TempFolder temp;
    fs::path game = temp / L"game";
    fs::path assets = temp / L"assets";
    fs::path delivered = assets / L"game-startup.json";
    SyntheticBuild build;
    lc::Manifest manifest;
};

TEST_F(StartupCheck, AFolderThatDoesNotHoldTheRequestedOfficialBuildIsRefusedBeforeAnyCatalog)
{
    const std::string refused = "Проверьте файлы в выбранной папке игры";
    // The folder holds build 1 from the mirror, so an empty version, another version and another
    // source end in the same refusal.
    EXPECT_EQ(check("", delivered), refused);
    EXPECT_EQ(check(buildVersion(2), delivered), refused);
    EXPECT_EQ(check(build.version, delivered, freeEnvironment(), {}, nullptr, "https://localhost/other.json"), refused);
    lc::InstallEnvironment running = freeEnvironment();
    // Replaces the process lookup with a fixed answer, so no game has to run; this case has a
    // message of its own.
    running.isGameRunning = [](const fs::path&) { return true; };
    EXPECT_EQ(check(build.version, delivered, running),
              "Закройте игру и её браузер CEF перед проверкой файлов запуска.");
    // The flag is set before the call, so the check has to notice it without being interrupted
    // midway.
    std::atomic_bool cancel{true};
    EXPECT_EQ(check(build.version, delivered, freeEnvironment(), {}, &cancel), "Cancelled");
}

TEST_F(StartupCheck, ADeliveredCatalogMatchingTheLocalModuleStartsWithoutAnyNetworkRequest)
{
    deliver(delivered);
    // SetUp has already made requests for the manifest and the files, so the test compares against
    // this count and not against zero.
    const std::size_t requests = mirror.requests("GET");
    EXPECT_EQ(check(delivered), "start");
    EXPECT_EQ(mirror.requests("GET"), requests);
}

TEST_F(StartupCheck, DamagedOrMissingStartFilesAreRepairedInStartupModeAndOtherFilesAreLeftAlone)
{
    // Kept byte for byte, to compare with the state file after the repair.
    const std::string state = readFile(game / lc::kInstalledStateFile);
    const std::string other = build.files.back().path;  // a generated file, no start file
    // Guards the premise: if the last generated file were a start file, it would be repaired and
    // the comparison further down would mean nothing.
    ASSERT_FALSE(lc::isStartupFile(lc::startFileKey(other)));
    damage("bnmp.dll");
    damage(other);
    fs::remove(live("trevalon_cef/locales/ru.pak"));
    // No catalog was delivered, so the cached one is used; it still lists the local module because
    // _tvmain.asi is untouched.
    EXPECT_EQ(check(delivered), "start");
    EXPECT_EQ(readFile(live("bnmp.dll")), build.find("bnmp.dll")->content);
    EXPECT_EQ(readFile(live("trevalon_cef/locales/ru.pak")), build.find("trevalon_cef/locales/ru.pak")->content);
    // Still damaged after a successful start: files outside the start set are not repaired in this
    // mode.
    EXPECT_NE(readFile(live(other)), build.find(other)->content);
    EXPECT_TRUE(fs::exists(game / L".launcher-startup-downloads"));
    EXPECT_EQ(readFile(game / lc::kInstalledStateFile), state);  // start-up mode never records a build
}

TEST_F(StartupCheck, ADamagedProjectFileAsksForTheFullVerification)
{
    // The size is unchanged, so a comparison of sizes would miss this. Unlike a damaged start
    // file, it is not repaired on the spot but leads to the full verification.
    damage(syntheticProjectPaths()[1]);
    EXPECT_EQ(check(delivered), "full");
}

TEST_F(StartupCheck, AFileDueForRemovalThatIsStillThereAsksForTheFullVerification)
{
    json document = lc::startupCatalogDocument(lc::startupSubset(manifest));
    // One removal entry: a path with a list holding a single digest. The file counts as due for
    // removal only if its content has that digest, which the three calls below try in turn:
    // absent, other bytes, exact bytes.
    document["removed"] = json::array({{{"path", kRetiredProjectPath}, {"hashes", {lc::sha256Bytes("retired")}}}});
    writeFile(delivered, document.dump(2));
    EXPECT_EQ(check(delivered), "start");  // absent: nothing to do
    writeFile(live(kRetiredProjectPath), "player's own");
    EXPECT_EQ(check(delivered), "start");  // another digest: not the retired file
    writeFile(live(kRetiredProjectPath), "retired");
    EXPECT_EQ(check(delivered), "full");
}

TEST_F(StartupCheck, AStateRecordedFromTheOldManifestNameAsksForTheFullVerification)
{
    json state = lc::readJsonFile(game / lc::kInstalledStateFile, json::object());
    const std::string canonical = state["source"];
    // Keeps the address up to the last slash and puts the old file name and a query after it.
    state["source"] = canonical.substr(0, canonical.rfind('/')) + "/manifest.json?r=12";
    // The altered address must still count as official, otherwise the result could come from a
    // refused source and not from the old name.
    ASSERT_TRUE(lc::isOfficialManifestUrl(state["source"].get<std::string>()));
    lc::writeJsonAtomic(game / lc::kInstalledStateFile, state);
    // This catalog lists the local module and would give "start" by itself, so "full" can be put
    // down to the recorded state.
    deliver(delivered);
    EXPECT_EQ(check(delivered), "full");
}

TEST_F(StartupCheck, WithoutUsableCatalogsTheManifestIsFetchedAndItsStartFilesCached)
{
    fs::remove(game / lc::kCachedCatalogName);
    EXPECT_EQ(check(delivered), "start");
    // The fetch has written the cached catalog again, and it reads back as valid for this version,
    // ready for the next start.
    EXPECT_TRUE(lc::readStartupCatalog(game / lc::kCachedCatalogName, build.version).has_value());
}

TEST_F(StartupCheck, WithoutUsableCatalogsANewerPublishedBuildMustBeInstalledFirst)
{
    fs::remove(game / lc::kCachedCatalogName);
    const SyntheticBuild newer = nextBuild(build, buildVersion(2), 2);
    // The mirror now serves build 2 while the folder holds build 1. The check fetches that
    // manifest, sees another version and names it instead of starting.
    mirror.publish(newer);
    EXPECT_EQ(check(delivered), "install " + newer.version);
}

TEST_F(StartupCheck, AModuleOfTheBuildBeforeOrACachedCatalogBesideAMismatchAskForTheFullVerification)
{
    // The digest of an arbitrary text: well formed, but matching no file in the folder.
    const std::string otherModule = lc::sha256Bytes("a module of another build");
    deliver(delivered, otherModule);
    // A cached catalog is present: the delivered one does not match the module.
    EXPECT_EQ(check(delivered), "full");
    // No cached catalog, but the module is the one of the legacy catalog.
    fs::remove(game / lc::kCachedCatalogName);
    // Written without another module, so the legacy catalog lists the installed one. Removing the
    // cached catalog first matters, as its presence beside the mismatch would already give "full"
    // for the earlier reason.
    deliver(assets / L"legacy-game-startup.json");
    EXPECT_EQ(check(delivered), "full");
}

TEST_F(StartupCheck, ACachedCatalogForAnotherModuleAsksForTheFullVerification)
{
    // The changed module no longer has the digest in the cached catalog, so it is treated as
    // another build's module and not repaired like other start files.
    damage("_tvmain.asi");
    EXPECT_EQ(check(delivered), "full");
}

TEST_F(StartupCheck, CancelDuringTheStartupInstallEndsWithCancelledAndFreesTheLock)
{
    damage("bnmp.dll");
    std::atomic_bool cancel{false};
    const lc::StageProgress stage = [&](const lc::InstallProgress& progress) {
        // The callback runs inside the install and raises the same flag that check passes on, so
        // the cancellation falls in the middle of the work while the lock is held. That the lock
        // is freed is tested in check.
        if (progress.stage == "verify") cancel = true;
    };
    EXPECT_EQ(check(build.version, delivered, freeEnvironment(), stage, &cancel), "Cancelled");
}

TEST_F(StartupCheck, ACatalogGivenForTestingIsUsedAsItStandsWithItsRemovals)
{
    // The document and the retired file are the same as in the removal test above, which gave
    // "full". The different file name selects the testing mode, in which the start-up install
    // carries out the removal itself.
    const fs::path testing = assets / L"test-startup.json";
    json document = lc::startupCatalogDocument(lc::startupSubset(manifest));
    const std::string retired = "retired";
    document["removed"] = json::array({{{"path", kRetiredProjectPath}, {"hashes", {lc::sha256Bytes(retired)}}}});
    writeFile(testing, document.dump(2));
    writeFile(live(kRetiredProjectPath), retired);
    damage(syntheticProjectPaths()[0]);  // the quick project check is not made for such a catalog
    EXPECT_EQ(check(testing), "start");
    EXPECT_FALSE(fs::exists(live(kRetiredProjectPath)));
    // The damaged project file did not stop the start; the start-up install restored it from the
    // catalog.
    EXPECT_EQ(readFile(live(syntheticProjectPaths()[0])), build.find(syntheticProjectPaths()[0])->content);
}

}  // namespace
