/*
 * Builds launcher applications over temporary folders and checks what the constructor leaves
 * behind: files on disk, threads, the chosen assets folder, the version floor, the functions
 * handed to the installer and the pending flags. No test here ticks the App or runs a task.
 * Whatever the constructor reads, such as configuration, assets, catalog or settings, must
 * therefore be written before the App is made. Isolated Apps get a configuration in their program
 * folder; normal ones get a private settings file and registry key.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "core/files.h"
#include "core/release_folder.h"
#include "install/startup_catalog.h"
#include "launcher/app/tests/app_fixture.h"
#include "launcher/launch/game_folder_verification.h"
#include "launcher/session/game_process.h"

namespace fs = std::filesystem;

namespace {

using lc::App;
using lc::testing::IsolatedApp;
using lc::testing::PlayerApp;
using lc::testing::TempFolder;
using lc::testing::writeFile;

// Every entry below the folder with its size and last write.
std::map<std::wstring, std::pair<std::uintmax_t, fs::file_time_type>> treeOf(const fs::path& folder)
{
    // Directories count with size 0 but keep their write time, so a file created and removed again
    // in a subfolder can still show up as a difference. The top folder itself is not an entry.
    std::map<std::wstring, std::pair<std::uintmax_t, fs::file_time_type>> tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        tree[entry.path().wstring()] = {entry.is_regular_file() ? entry.file_size() : 0, entry.last_write_time()};
    return tree;
}

void giveAssets(const fs::path& folder)
{
    writeFile(folder / L"assets" / L"brand" / L"trevalon-wordmark.png", "png");
}

TEST(AppConstruction, IsolatedConstructionWritesNothingAndStartsNothing)
{
    TempFolder root;
    TempFolder game;
    lc::testing::writeIsolatedConfiguration(root.path(), game.path());
    giveAssets(root.path());
    const auto rootBefore = treeOf(root.path());
    const auto gameBefore = treeOf(game.path());
    {
        // The inner scope destroys the App before the trees are compared again, which puts the
        // destructor under the same rule as the constructor.
        const App app(root.path(), true);
        EXPECT_EQ(app.model.gamePath, game.path().wstring());
        EXPECT_EQ(app.assetsRoot, root.path());
        EXPECT_FALSE(app.taskThread.joinable());
        EXPECT_FALSE(app.queryThread.joinable());
        EXPECT_FALSE(app.apiThread.joinable());
        EXPECT_EQ(app.window, nullptr);
        EXPECT_EQ(app.dialog, 0);
        EXPECT_EQ(app.loginServer, -1);
        EXPECT_FLOAT_EQ(app.pointerX, -1.0f);
        EXPECT_EQ(app.savedNickname, app.model.nickname);
        EXPECT_EQ(app.lastCommittedNickname, app.model.nickname);
        EXPECT_EQ(app.installRecord.gamePath, game.path());
    }
    EXPECT_EQ(treeOf(root.path()), rootBefore);
    EXPECT_EQ(treeOf(game.path()), gameBefore);
}

// The shell's LocalAppData of the test: the install folder lies below it.
lc::KnownFolderLookup localAppDataAt(const fs::path& folder)
{
    return [folder](lc::KnownFolder) { return folder; };
}

TEST(AppConstruction, AssetsRootFollowsTheInstalledRelease)
{
    struct Case {
        const char* name;
        bool isolated;
        bool programHasAssets;
        bool programIsInstallFolder;
        bool releaseHasAssets;
        bool installHasAssets;
        enum { Program, Release, Install } expected;
    };
    // A program folder's own assets win only while it is not the install folder: in the fifth case
    // it has them and the release folder is still chosen. After that come the release and the
    // install folder, and the program folder again when there are no assets at all. Isolated mode
    // skips the search.
    const Case cases[] = {
        {"own assets stay", false, true, false, true, true, Case::Program},
        {"no own assets: the release folder", false, false, false, true, true, Case::Release},
        {"no own assets, no release assets: the install folder", false, false, false, false, true, Case::Install},
        {"no assets anywhere: the program folder", false, false, false, false, false, Case::Program},
        {"running from the install folder: the release folder", false, true, true, true, true, Case::Release},
        {"isolated in the install folder: the program folder", true, true, true, true, true, Case::Program},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder local;
        const fs::path install = local / L"Programs" / L"TREVALON Launcher";
        const fs::path release = install / L"releases" / std::wstring(lc::kLauncherVersion);
        TempFolder programFolder;
        const fs::path program = c.programIsInstallFolder ? install : programFolder.path();
        fs::create_directories(program);
        if (c.programHasAssets) giveAssets(program);
        if (c.releaseHasAssets) giveAssets(release);
        if (c.installHasAssets && !c.programIsInstallFolder) giveAssets(install);
        TempFolder game;
        lc::testing::writeIsolatedConfiguration(program, game.path());

        lc::AppSeams seams;
        seams.knownFolders = localAppDataAt(local.path());
        std::unique_ptr<App> app;
        lc::testing::TempFolder user;
        lc::testing::ScratchRegistryKey registry;
        // Only a normal App is given per-user places; they point into the test's folder and
        // scratch key, so the player's own settings stay out of the result.
        if (!c.isolated)
            seams.places = lc::ConfigurationPlaces{user / L"settings.json", user / L"api.json", registry.path()};
        app = std::make_unique<App>(program, c.isolated, std::move(seams));
        const fs::path expected = c.expected == Case::Program   ? program
                                  : c.expected == Case::Release ? release
                                                                : install;
        EXPECT_EQ(app->assetsRoot, expected);
    }
}

TEST(AppConstruction, PackagedVersionFloorIsTheGreaterOfCatalogAndFixedFloor)
{
    struct Case {
        const char* catalogVersion;  // nullptr: no catalog
        std::string expected;
    };
    // The two dated versions lie on either side of the fixed floor, so the older one loses to it
    // and the newer one wins. Once the floor moves past the newer version, the third case needs a
    // later one.
    const Case cases[] = {
        {nullptr, lc::kPublishedVersionFloor},
        {"20261201-000000-vorn-old", lc::kPublishedVersionFloor},
        {"20270101-000000-vorn-new", "20270101-000000-vorn-new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catalogVersion ? c.catalogVersion : "none");
        TempFolder root;
        TempFolder game;
        giveAssets(root.path());
        lc::testing::writeIsolatedConfiguration(root.path(), game.path());
        const fs::path catalog = root / L"assets" / L"runtime" / L"game-startup.json";
        if (c.catalogVersion) {
            // The shipped catalog with only its version changed: the profile
            // stays one the reader accepts.
            nlohmann::json document = nlohmann::json::parse(
                lc::testing::readFile(lc::testing::programFolder() / L"assets" / L"runtime" / L"game-startup.json"));
            document["version"] = c.catalogVersion;
            writeFile(catalog, document.dump());
            // Without this check a catalog the reader rejects could look like no catalog at all,
            // and the second case would pass for the wrong reason.
            ASSERT_EQ(lc::startupCatalogVersion(catalog), c.catalogVersion);
        }
        const App app(root.path(), true);
        EXPECT_EQ(app.packagedVersionFloor, c.expected);
    }
}

// The functions the lower rooms take as parameters arrive as the real ones,
// not as a test's stand-in.
TEST(AppConstruction, TheLibrarySeamsGetTheRealFunctions)
{
    IsolatedApp fixture;
    const App& app = *fixture.app;
    const lc::InstallEnvironment environment = app.installEnvironment();
    using GameRunning = bool (*)(const fs::path&) noexcept;
    using Accepted = bool (*)(const fs::path&, const lc::ManifestFile&) noexcept;
    // target gives null unless the stored callable has exactly the named type, and noexcept is
    // part of a function pointer's type since C++17. A lambda around the right function, or a
    // changed signature, therefore fails here before the pointer is followed.
    ASSERT_NE(environment.isGameRunning.target<GameRunning>(), nullptr);
    EXPECT_EQ(*environment.isGameRunning.target<GameRunning>(), &lc::isGameRunningIn);
    ASSERT_NE(environment.acceptedFile.target<Accepted>(), nullptr);
    EXPECT_EQ(*environment.acceptedFile.target<Accepted>(), &lc::rewrittenGameFileAccepted);
}

TEST(AppConstruction, TheNicknameEffectKnowsTheSpecialNicknames)
{
    IsolatedApp fixture;
    App& app = *fixture.app;
    // An ordinary nickname yields 0 and a special one 4, without the test having told the effect
    // about either.
    EXPECT_EQ(app.effect.trigger(L"Nick_Name", 1000), 0);
    EXPECT_EQ(app.effect.trigger(L"quietfern", 1000), 4);
}

TEST(AppConstruction, PendingFlagsComeFromTheSettings)
{
    PlayerApp plain;
    EXPECT_FALSE(plain.app->graphicsPending);
    EXPECT_FALSE(plain.app->interfacePending);

    TempFolder root;
    TempFolder user;
    lc::testing::ScratchRegistryKey registry;
    // The constructor reads the flags, so the file must exist first. PlayerApp makes its folder
    // and its App in one step and leaves no moment to write it, which is why this App is built by
    // hand.
    lc::writeJsonAtomic(user / L"settings.json", {{"graphicsPending", true}, {"interfacePending", true}});
    lc::AppSeams seams;
    seams.places = lc::ConfigurationPlaces{user / L"settings.json", user / L"api.json", registry.path()};
    const App app(root.path(), false, std::move(seams));
    EXPECT_TRUE(app.graphicsPending);
    EXPECT_TRUE(app.interfacePending);
}

}  // namespace
