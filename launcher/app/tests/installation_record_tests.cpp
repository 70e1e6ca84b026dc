/*
 * Shapes a temporary game folder, points an App at it and checks the number installState() gives
 * back. In these tables 0 goes with no game, 1 with a game whose receipt is missing, foreign or
 * not fully verified, 2 with a receipt behind a known release and 3 with a current one. Most tests
 * run through prepare(), which sets the model, writes the files and the receipt and only then lets
 * the App recompute its record. The later tests call recomputeInstallation() and setGameFolder()
 * directly, to see which state survives a repeated call and which is reset.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/text.h"
#include "install/installed_state.h"
#include "launcher/app/tests/app_fixture.h"

namespace fs = std::filesystem;

namespace {

using lc::App;
using lc::testing::IsolatedApp;
using lc::testing::PlayerApp;
using lc::testing::writeFile;

// Reads the address from the built-in document, so the tests follow the launcher's own source. A
// document without the key gives an empty string instead of an exception.
std::string officialManifest()
{
    return lc::builtInLauncherDocument(false).value("gameManifestUrl", std::string());
}

// Has to rank below lc::kPublishedVersionFloor. If the floor moved under this value, the "older
// than the floor" case would no longer end in 2.
constexpr const char* kOlderThanFloor = "20261201-000000-vorn-older";

// A game folder as the test describes it, and the App pointed at it with the
// starter profile (or a local manifest and an own starter file).
struct Folder {
    // The tables fill this struct by position, so the order of the fields matters: {true, true,
    // floor, false, false} is an existing folder with the game file and a receipt at the floor for
    // the App's source, but without the full installation.
    bool exists = true;
    bool gameFile = false;
    std::optional<std::string> receiptVersion;  // for the App's source
    bool receiptOfAnotherSource = false;
    bool fullInstall = true;
};

// Builds the state in the order the App needs it. With exists false only the model's path stays
// empty; the temporary folder itself is still on disk. A local manifest goes into manifestPath
// together with an executable in the game folder, while the official source leaves both empty.
void prepare(App& app, const fs::path& folder, const Folder& shape, const std::string& source, bool localManifest)
{
    app.model.settings["launchProfile"] = "qrdstarter-vorn-v1";
    app.model.settings["gameManifestUrl"] = officialManifest();
    app.model.settings["manifestPath"] = localManifest ? source : "";
    app.model.executable = localManifest ? (folder / L"own-starter.exe").wstring() : L"";
    app.model.gamePath = shape.exists ? folder.wstring() : L"";
    if (shape.gameFile) writeFile(folder / L"gta_sa.exe", "MZ");
    if (localManifest) writeFile(folder / L"own-starter.exe", "MZ");
    if (shape.receiptVersion) {
        // A receipt counts only for the source it names, so any text that differs from source will
        // do here.
        const std::string receiptSource = shape.receiptOfAnotherSource ? "D:\\other\\manifest.json" : source;
        lc::writeInstalledState(
            folder, lc::makeInstalledState(folder, receiptSource, *shape.receiptVersion, shape.fullInstall));
    }
    // Comes last, once the settings, files and receipt it has to take in are in place.
    app.recomputeInstallation();
}

// Runs through the folder states from nothing to current. A receipt of another source at the floor
// still gives 1, the same as no receipt, and the floor alone turns an older receipt into 2
// although no release was accepted.
TEST(InstallationRecord, StateOfTheFolderUnderTheOfficialSource)
{
    const std::string floor = lc::kPublishedVersionFloor;
    struct Case {
        const char* name;
        Folder folder;
        int expected;
    };
    const Case cases[] = {
        {"no folder", {false, false, std::nullopt}, 0},
        {"empty folder", {true, false, std::nullopt}, 0},
        {"game without receipt", {true, true, std::nullopt}, 1},
        {"receipt of another source", {true, true, floor, true}, 1},
        {"receipt older than the floor", {true, true, kOlderThanFloor}, 2},
        {"receipt at the floor", {true, true, floor}, 3},
        // The starter prepares the folder itself: a matching receipt is enough.
        {"receipt at the floor, game file missing", {true, false, floor}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture for each case, so that no file or receipt of an earlier row can raise
        // the state of the next one.
        IsolatedApp fixture;
        prepare(*fixture.app, fixture.game.path(), c.folder, officialManifest(), false);
        EXPECT_EQ(fixture.app->installState(), c.expected);
    }
}

// All rows start from a receipt at the floor, which alone would give 3. Only a release that is
// both newer and of the App's own source lowers that to 2; the same newer version under another
// address changes nothing.
TEST(InstallationRecord, ANewerAcceptedReleaseAsksForTheUpdateOnlyForItsSource)
{
    const std::string floor = lc::kPublishedVersionFloor;
    struct Case {
        const char* name;
        std::string releaseSource;
        std::string releaseVersion;
        int expected;
    };
    const Case cases[] = {
        {"newer release of this source", officialManifest(), "20270101-000000-vorn-next", 2},
        {"newer release of another source", "https://example.invalid/manifest.json", "20270101-000000-vorn-next", 3},
        {"same release", officialManifest(), floor, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IsolatedApp fixture;
        App& app = *fixture.app;
        prepare(app, fixture.game.path(), {true, true, floor}, officialManifest(), false);
        // Set after prepare() and without another recompute, so installState() has to weigh the
        // accepted release at the time it is asked.
        app.acceptedRelease = lc::GameRelease{c.releaseSource, c.releaseVersion, 1};
        EXPECT_EQ(app.installState(), c.expected);
    }
}

// The published floor does not apply to a local manifest: newestKnownVersion() is empty until a
// release is accepted, and the receipt counts as current. A release named 20261216 then asks for
// the update, while one with the receipt's own 20261215 does not, even with a different last
// number.
TEST(InstallationRecord, ALocalManifestUpdatesOnlyForADifferentAcceptedRelease)
{
    IsolatedApp fixture;
    App& app = *fixture.app;
    // The same text serves as manifest path, receipt source and release source. The test never
    // writes the manifest itself.
    const std::string source = lc::wideToUtf8((fixture.root / L"manifest.json").wstring());
    prepare(app, fixture.game.path(), {true, true, "20261215-000000-tvl-local"}, source, true);
    EXPECT_EQ(app.newestKnownVersion(source), "");
    EXPECT_EQ(app.installState(), 3);
    app.acceptedRelease = lc::GameRelease{source, "20261216-000000-tvl-local", 1};
    EXPECT_EQ(app.installState(), 2);
    app.acceptedRelease = lc::GameRelease{source, "20261215-000000-tvl-local", 2};
    EXPECT_EQ(app.installState(), 3);
}

TEST(InstallationRecord, WithoutTheStarterProfileTheStarterMustBeAPlainFile)
{
    IsolatedApp fixture;
    App& app = *fixture.app;
    const std::string source = lc::wideToUtf8((fixture.root / L"manifest.json").wstring());
    prepare(app, fixture.game.path(), {true, true, std::nullopt}, source, true);
    EXPECT_TRUE(app.gameInstalled());
    // The file has to go first, since a directory cannot be created under a name a file holds.
    // Afterwards the path still exists but is no file, and gameInstalled() turns false even though
    // gta_sa.exe is still there.
    fs::remove(fixture.game / L"own-starter.exe");
    fs::create_directories(fixture.game / L"own-starter.exe");
    EXPECT_FALSE(app.gameInstalled());
    EXPECT_EQ(app.installState(), 0);
}

// Both halves use the same receipt at the floor, written with fullInstall false. The normal App
// demands a verification and falls back to 1; the isolated one demands none and reports 3.
TEST(InstallationRecord, AReceiptWithoutTheFullVerificationRequiresOneOutsideIsolatedMode)
{
    const std::string floor = lc::kPublishedVersionFloor;
    {
        PlayerApp player;
        prepare(*player.app, player.user / L"game", {true, true, floor, false, false}, officialManifest(), false);
        EXPECT_TRUE(player.app->verificationRequired);
        EXPECT_EQ(player.app->installState(), 1);
    }
    {
        IsolatedApp isolated;
        prepare(*isolated.app, isolated.game.path(), {true, true, floor, false, false}, officialManifest(), false);
        EXPECT_FALSE(isolated.app->verificationRequired);
        EXPECT_EQ(isolated.app->installState(), 3);
    }
}

TEST(InstallationRecord, RequiredCheckStateIsResetOnlyWhenFolderOrSourceChange)
{
    IsolatedApp fixture;
    App& app = *fixture.app;
    // Records the starting folder and source, so that the next call finds nothing changed. The
    // values set by hand below must outlive that call and be cleared only once manifestPath names
    // another source.
    app.recomputeInstallation();
    app.requiredCheckStarted = true;
    app.nextRequiredCheckMs = 77;
    app.recomputeInstallation();
    EXPECT_TRUE(app.requiredCheckStarted);
    EXPECT_EQ(app.nextRequiredCheckMs, 77u);
    app.model.settings["manifestPath"] = "D:\\m.json";
    app.recomputeInstallation();
    EXPECT_FALSE(app.requiredCheckStarted);
    EXPECT_EQ(app.nextRequiredCheckMs, 0u);
    EXPECT_EQ(app.requiredCheckSource, "D:\\m.json");
}

// Folders are compared without regard to case: an upper-case spelling is the same folder, so the
// path text, the poll time and the running flag all stay. A different folder replaces the path,
// picks up the starter found there and clears the other two.
TEST(InstallationRecord, SetGameFolderKeepsTheTextOfTheSameFolderAndRepollsANewOne)
{
    IsolatedApp fixture;
    App& app = *fixture.app;
    app.model.settings["launchProfile"] = "qrdstarter-vorn-v1";
    const std::wstring original = app.model.gamePath;
    std::wstring upper = original;
    for (wchar_t& c : upper) c = towupper(c);
    app.nextReleasePollMs = 5;
    app.gameRunning = true;
    app.setGameFolder(upper);
    EXPECT_EQ(app.model.gamePath, original);
    EXPECT_EQ(app.nextReleasePollMs, 5u);
    EXPECT_TRUE(app.gameRunning);

    lc::testing::TempFolder other;
    // Placed before the call, because the executable is chosen from what the new folder holds.
    writeFile(other / L"tvlstarter.exe", "MZ");
    app.setGameFolder(other.path().wstring());
    EXPECT_EQ(app.model.gamePath, other.path().wstring());
    EXPECT_EQ(app.model.executable, (other / L"tvlstarter.exe").wstring());
    EXPECT_EQ(app.installRecord.gamePath, other.path());
    EXPECT_EQ(app.nextReleasePollMs, 0u);
    EXPECT_FALSE(app.gameRunning);
}

// A folder change starts a verification only when the folder is new and holds the game. The three
// calls try the same folder with the game, a new empty one and a new one with the game.
TEST(InstallationRecord, ANewFolderHoldingTheGameIsVerifiedAndTheSameFolderIsNot)
{
    // Declared before the fixture, so it outlives the App whose seam writes to it.
    std::function<void()> heldTask;
    lc::AppSeams seams;
    // Keeps the task's body without running it and returns a thread that is not joinable. The App
    // stays busy with the task's first title, which can then be read without a race.
    seams.startThread = [&](std::function<void()> body) {
        heldTask = std::move(body);
        return std::thread();
    };
    IsolatedApp fixture(std::move(seams));
    App& app = *fixture.app;
    const auto startedTask = [&] {
        std::lock_guard lock(app.taskMutex);
        return app.busy ? app.taskTitle : std::wstring();
    };
    // The game lies in the current folder too, so the first empty title comes from the folder
    // being the same and not from a missing game.
    writeFile(fixture.game / L"gta_sa.exe", "MZ");
    std::wstring upper = app.model.gamePath;
    for (wchar_t& c : upper) c = towupper(c);
    app.setGameFolder(upper);
    EXPECT_EQ(startedTask(), L"");

    lc::testing::TempFolder empty;
    app.setGameFolder(empty.path().wstring());
    EXPECT_EQ(startedTask(), L"");

    lc::testing::TempFolder game;
    writeFile(game / L"gta_sa.exe", "MZ");
    app.setGameFolder(game.path().wstring());
    EXPECT_EQ(startedTask(), L"Получаем список файлов");
    // The held body never runs and so cannot clear busy itself. The guard is the last local and is
    // released before the fixture is destroyed.
    std::lock_guard lock(app.taskMutex);
    app.busy = false;
}

}  // namespace
