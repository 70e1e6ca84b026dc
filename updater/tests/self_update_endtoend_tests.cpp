// The self-update service against a fake installation of the test's own.
// The service reads the machine's whole process list (a launcher of the
// installation or a game anywhere holds the install back), so these cases
// run alone.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/file_version.h"
#include "core/files.h"
#include "core/launcher_version.h"
#include "core/sha256.h"
#include "launcher/launch/file_identity.h"
#include "launcher/launch/tests/installed_layout.h"
#include "testing/fake_program.h"
#include "testing/helper_process.h"
#include "testing/log_watch.h"
#include "testing/loopback.h"
#include "updater/installer_download.h"
#include "updater/launcher_processes.h"
#include "updater/self_update.h"

namespace {

namespace fs = std::filesystem;
using lc::testing::HelperProcess;
using lc::testing::InstalledLayout;
using nlohmann::json;

// Waits (up to 30 s) until the condition holds.
template <class Condition>
bool eventually(Condition condition)
{
    // The steady clock does not jump when the system time is set. The condition is tested before
    // the deadline, so it runs at least once, and one that holds late still counts.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// An installation of 2.0.117 with a release host serving the installers of
// 2.0.118 and 2.0.119 (stubs that install launchers of their own version).
struct ServiceFixture {
    // leftovers takes its path from layout, so layout must be declared first. Destruction runs the
    // other way, and leftovers goes while layout still exists.
    InstalledLayout layout;
    lc::testing::MirrorFolder host{"launcher-release"};
    lc::testing::ProgramsOfFolderEnd leftovers{layout.localAppData()};
    std::deque<lc::Release> published;  // what the hosts answer, one per ask; the last stays
    lc::SelfUpdateSeams seams;

    ServiceFixture()
    {
        layout.installOwnBuild();
        for (const char* version : {"2.0.118", "2.0.119"}) {
            host.write(std::string(version) + "/TrevalonLauncherSetup.exe",
                       lc::readFileText(lc::testing::versionedStub(std::string(version) + ".0")));
        }
        seams.places = layout.places();
        // The service takes this folder as its own, which makes it the updater of the installed
        // 2.0.117.
        seams.ownFolder = layout.release("2.0.117");
        seams.releaseHosts = {host.httpsUrl("")};
        seams.pollMs = 50;
        // Holds a pointer to this fixture, so a fixture must not be copied or moved. front() needs
        // an entry: a test fills published or replaces this seam before the service runs. With
        // 2.0.118 and 2.0.119 queued, the first ask gets 2.0.118 and each later one 2.0.119.
        seams.publishedRelease = [this] {
            const lc::Release next = published.front();
            if (published.size() > 1) published.pop_front();
            return next;
        };
        installerPlan();
    }

    lc::Release release(const std::string& version) const
    {
        // Digest and size come from the same stub bytes the host serves, so a download of this
        // release passes its check unless a test alters the record or the file.
        const std::string bytes = lc::readFileText(lc::testing::versionedStub(version + ".0"));
        return {version, lc::sha256Bytes(bytes), lc::parseLauncherVersion(version), bytes.size(), host.httpsUrl("")};
    }
    // Installers copy themselves over the root's launcher and into their
    // release folder, unless the rules say otherwise; everything else
    // records its run and ends.
    void installerPlan(json extra = json::array()) const
    {
        // The extra rules go ahead of the default ones. A rule for "Setup-" matches the same
        // installers as the default "Setup-2.0.118", and the cases with a failing installer need
        // theirs to be the one that takes effect.
        json rules = std::move(extra);
        for (const char* version : {"2.0.118", "2.0.119"}) {
            rules.push_back({{"when", std::string("Setup-") + version},
                             {"copySelfTo",
                              {lc::wideToUtf8((layout.installRoot() / lc::kLauncherProgramName).wstring()),
                               lc::wideToUtf8((layout.release(version) / lc::kLauncherProgramName).wstring())}}});
        }
        layout.writePlan(rules);
    }
    fs::path file(const wchar_t* name) const { return layout.handoff() / name; }
    std::vector<json> runsOf(const std::string& fragment) const
    {
        // A case-sensitive search in the whole program path: "Setup-" finds the run of any
        // installer, "Setup-2.0.119-" just those of that release. The order of layout.runs() is
        // kept.
        std::vector<json> found;
        for (const json& run : layout.runs())
            if (run["program"].get<std::string>().find(fragment) != std::string::npos) found.push_back(run);
        return found;
    }
    std::future<int> start()
    {
        // The service runs on a second thread and uses seams and published of this fixture, so a
        // test must leave both alone until the run ends. A future from std::async waits in its
        // destructor, and as it is declared after the fixture, the fixture outlives the thread
        // even when an assertion returns early.
        return std::async(std::launch::async, [this] { return lc::runLauncherSelfUpdate(seams); });
    }
};

// A program named like the launcher staying alive at path.
std::unique_ptr<HelperProcess> runningLauncher(const ServiceFixture& fixture, const fs::path& path)
{
    // A file already at path is overwritten, also the installed launcher when path names it. The
    // result is a pointer so that a test can end the program at a chosen moment with reset().
    fs::create_directories(path.parent_path());
    fs::copy_file(lc::testing::helperProgram(), path, fs::copy_options::overwrite_existing);
    (void)fixture;
    return std::make_unique<HelperProcess>(path, std::vector<std::wstring>{L"sleep", L"60000"});
}

TEST(SelfUpdateService, AnInstallationItDoesNotServeIsLeftUntouched)
{
    struct Case {
        const char* name;
        const char* own;           // "release" or "portable"
        bool registered;
        const char* rootVersion;   // the installed launcher's file version; "" for none
    };
    // Each case breaks one condition and keeps the others: in the first two the installed launcher
    // still has the service's own version 2.0.117, so the folder or the registration alone
    // decides.
    const Case cases[] = {
        {"portable updater", "portable", true, "2.0.117.0"},
        {"not registered", "release", false, "2.0.117.0"},
        {"installed launcher of another version", "release", true, "2.0.118.0"},
        {"no installed launcher", "release", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceFixture fixture;
        lc::testing::TempFolder portable;
        if (std::string(c.own) == "portable") fixture.seams.ownFolder = portable.path();
        if (!c.registered) fixture.layout.registerAt(portable.path());
        // Removed first in all cases, so an empty rootVersion leaves no launcher and any other
        // value puts back a file of just that version.
        fs::remove(fixture.layout.installRoot() / lc::kLauncherProgramName);
        if (*c.rootVersion) fixture.layout.place(c.rootVersion, fixture.layout.installRoot() / lc::kLauncherProgramName);
        // An ask would throw. In the failing cases below an error ends the run with code 1 and a
        // "Launcher update: " line, so code 0 and a log without such a line show that the hosts
        // were not asked.
        fixture.seams.publishedRelease = []() -> lc::Release { throw std::runtime_error("hosts asked"); };
        const lc::testing::LogWatch log;
        EXPECT_EQ(lc::runLauncherSelfUpdate(fixture.seams), 0);
        // The service leaves so early that it does not even create its update folder.
        EXPECT_FALSE(fs::exists(fixture.layout.localAppData() / L"TREVALON" / L"Quillard" / L"launcher-updates"));
        EXPECT_EQ(log.count("Launcher update"), 0u);
    }
}

TEST(SelfUpdateService, NothingNewerOrADowngradeDownloadsNothingAndClearsAStaleRequest)
{
    for (const char* version : {"2.0.117", "2.0.116"}) {
        SCOPED_TRACE(version);
        ServiceFixture fixture;
        // Digest and size remain those of the 2.0.118 stub; just the two version fields go down,
        // so the comparison with the installed 2.0.117 is what stops the download.
        lc::Release release = fixture.release("2.0.118");
        release.versionText = version;
        release.version = lc::parseLauncherVersion(version);
        fixture.published = {release};
        // Left by an earlier run: the request is there before this service starts, so it cannot
        // answer an offer of this one.
        lc::testing::writeFile(fixture.file(lc::kRestartRequestName), R"({"pid": 1, "version": "2.0.118"})");
        EXPECT_EQ(lc::runLauncherSelfUpdate(fixture.seams), 0);
        EXPECT_FALSE(fs::exists(fixture.file(lc::kRestartRequestName)));
        EXPECT_FALSE(fs::exists(fixture.file(lc::kReadyFileName)));
        EXPECT_FALSE(fs::exists(lc::cachedInstallerPath(fixture.layout.handoff(), fixture.release("2.0.118"))));
        // The lock file stays on disk after the run. What locks is an exclusive open handle, not
        // the file's presence, so a file left behind does not stop the next run.
        EXPECT_TRUE(fs::exists(fixture.file(lc::kUpdateLockName)));
    }
}

TEST(SelfUpdateService, AStagedReleaseWaitsForTheLauncherInstallsAndRestartsTheLauncherAsAsked)
{
    ServiceFixture fixture;
    fixture.published = {fixture.release("2.0.118")};
    // A launcher of another release inside the install root holds the install back.
    auto launcher = runningLauncher(fixture, fixture.layout.release("2.0.100") / lc::kLauncherProgramName);
    const lc::testing::LogWatch log;
    // Started on another thread because the test plays the launcher's part while the service
    // waits.
    std::future<int> run = fixture.start();

    // The ready file appears once the installer is staged. Waiting for it makes sure that the
    // request written below answers a real offer and is not cleared as a stale one.
    ASSERT_TRUE(eventually([&] { return fs::exists(fixture.file(lc::kReadyFileName)); }));
    const json ready = json::parse(lc::readFileText(fixture.file(lc::kReadyFileName)));
    EXPECT_EQ(ready["version"], "2.0.118");
    // The service runs on a thread of the test program, so the pid in its offer is the test's own.
    EXPECT_EQ(ready["pid"], GetCurrentProcessId());
    EXPECT_EQ(lc::readFileText(fixture.file(lc::kReadyFileName)), lc::dumpJson(ready)) << "the atomic writer's form";
    // The launcher echoes the offer back with its own spacing.
    lc::testing::writeFile(fixture.file(lc::kRestartRequestName),
                           "{\"version\":\"2.0.118\",\"pid\":" + std::to_string(GetCurrentProcessId()) + "}");
    // With pollMs at 50 this spans several polls, so neither the staged release nor the restart
    // request gets the installer started while the launcher lives.
    EXPECT_EQ(run.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << "installed under a live launcher";
    EXPECT_TRUE(fixture.runsOf("Setup-").empty());
    // Ends the launcher, the last thing that holds the install back.
    launcher.reset();

    ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(run.get(), 0);
    const auto installs = fixture.runsOf("Setup-2.0.118-");
    ASSERT_EQ(installs.size(), 1u);
    // The leading quote closes the program path, so this checks that the path is quoted as well as
    // which switches follow it and in what order.
    EXPECT_NE(installs[0]["commandLine"].get<std::string>().find("\" /S /TREVALON-AUTO"), std::string::npos);
    // Compared as file objects, since one folder can be spelled in several ways, for example with
    // other capitals or a short name.
    EXPECT_TRUE(lc::sameFileObjectOrFalse(lc::utf8ToWide(installs[0]["cwd"].get<std::string>()), fixture.layout.handoff()));
    EXPECT_EQ(lc::fileVersion(fixture.layout.installRoot() / lc::kLauncherProgramName), lc::parseLauncherVersion("2.0.118"));
    EXPECT_EQ(log.count("Launcher updated to 2.0.118"), 1u);
    // With the colon and space this is the start of the error lines. "Launcher updated to 2.0.118"
    // does not contain it, because a "d" follows "update" there.
    EXPECT_EQ(log.count("Launcher update: "), 0u);

    // Restarted from the install root, not from the new release folder.
    ASSERT_TRUE(eventually([&] { return !fixture.runsOf("TrevalonLauncher.exe").empty(); }));
    const json restarted = fixture.runsOf("TrevalonLauncher.exe").front();
    EXPECT_TRUE(lc::sameFileObjectOrFalse(lc::utf8ToWide(restarted["program"].get<std::string>()),
                                          fixture.layout.installRoot() / lc::kLauncherProgramName));
    EXPECT_TRUE(lc::sameFileObjectOrFalse(lc::utf8ToWide(restarted["cwd"].get<std::string>()), fixture.layout.installRoot()));

    // After a successful install the cached installer, the offer and the request are all gone, so
    // a later run cannot mistake them for its own.
    EXPECT_FALSE(fs::exists(lc::cachedInstallerPath(fixture.layout.handoff(), fixture.release("2.0.118"))));
    EXPECT_FALSE(fs::exists(fixture.file(lc::kReadyFileName)));
    EXPECT_FALSE(fs::exists(fixture.file(lc::kRestartRequestName)));
}

TEST(SelfUpdateService, WithoutARestartRequestOrWithAnotherOneTheInstallSucceedsAndNothingIsRestarted)
{
    // The second request names the offered version but pid 1 instead of the service's, so the pid
    // alone makes it someone else's. The empty text means that no file is written.
    for (const char* request : {"", R"({"pid": 1, "version": "2.0.118"})"}) {
        SCOPED_TRACE(*request ? "another request" : "no request");
        ServiceFixture fixture;
        fixture.published = {fixture.release("2.0.118")};
        // The desktop copy lies outside the install root but blocks as well, which gives the test
        // time to write the request.
        auto launcher = runningLauncher(fixture, fixture.layout.desktopCopy());
        const lc::testing::LogWatch log;
        std::future<int> run = fixture.start();
        ASSERT_TRUE(eventually([&] { return fs::exists(fixture.file(lc::kReadyFileName)); }));
        // The moment matters: a request written before the start would be cleared as stale, and
        // one written after the launcher ends could come too late for the install.
        if (*request) lc::testing::writeFile(fixture.file(lc::kRestartRequestName), request);
        launcher.reset();
        ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_EQ(run.get(), 0);
        EXPECT_EQ(log.count("Launcher updated to 2.0.118"), 1u);
        EXPECT_EQ(log.count("Launcher update: "), 0u);
        EXPECT_EQ(fixture.runsOf("Setup-").size(), 1u);
        EXPECT_TRUE(fixture.runsOf("TrevalonLauncher.exe").empty());
    }
}

TEST(SelfUpdateService, AnInstallerThatFailsOrLeavesTheWrongVersionsEndsWithItsCodeAndKeepsTheCache)
{
    struct Case {
        const char* name;
        json rule;
        const char* message;
    };
    // The second installer exits with 0 but copies nothing, so the installed launcher stays at
    // 2.0.117 and no release folder appears. The service has to look at the result, not just at
    // the exit code, and so reports a failure with code 0.
    const Case cases[] = {
        {"exit code 3", {{"when", "Setup-"}, {"exitCode", 3}}, "Launcher update: Launcher installer did not complete (code 3)"},
        {"no new release folder", {{"when", "Setup-"}, {"copySelfTo", json::array()}},
         "Launcher update: Launcher installer did not complete (code 0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceFixture fixture;
        fixture.published = {fixture.release("2.0.118")};
        // The rule is an object, so it is wrapped in an array, to which installerPlan can append
        // its own rules.
        fixture.installerPlan(json::array({c.rule}));
        const lc::testing::LogWatch log;
        EXPECT_EQ(lc::runLauncherSelfUpdate(fixture.seams), 1);
        EXPECT_EQ(log.count(c.message), 1u);
        // The checked installer stays for another try, but the offer is withdrawn, as no service
        // stands behind it any more.
        EXPECT_TRUE(fs::exists(lc::cachedInstallerPath(fixture.layout.handoff(), fixture.release("2.0.118"))));
        EXPECT_FALSE(fs::exists(fixture.file(lc::kReadyFileName)));
    }
}

TEST(SelfUpdateService, AHungInstallerEndsTheRunWithinItsLimitAndReleasesTheLock)
{
    ServiceFixture fixture;
    fixture.published = {fixture.release("2.0.118")};
    // The installer sleeps for 60 s against a limit of 2000 ms, so the limit is sure to run out
    // first. The message gives it in seconds, hence "2 s".
    fixture.installerPlan(json::array({{{"when", "Setup-"}, {"sleepMs", 60000}}}));
    fixture.seams.installerWaitLimitMs = 2000;
    const lc::testing::LogWatch log;
    EXPECT_EQ(lc::runLauncherSelfUpdate(fixture.seams), 1);
    EXPECT_EQ(log.count("Launcher update: Launcher installer did not finish within 2 s"), 1u);
    EXPECT_FALSE(fs::exists(fixture.file(lc::kReadyFileName)));
    // Share mode 0 lets the open succeed only when no other handle to the file is open, and
    // OPEN_EXISTING also requires that the run left the file in place.
    const lc::UniqueHandle lock(CreateFileW(fixture.file(lc::kUpdateLockName).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                            nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(lock) << "the lock is free for the next run";
}

TEST(SelfUpdateService, AGameThatOutlastsTheWaitEndsTheRunWithoutInstalling)
{
    ServiceFixture fixture;
    fixture.published = {fixture.release("2.0.118")};
    // 1.5 s against a game that stays for 60 s: the wait is sure to end before the game does.
    fixture.seams.stagedWaitLimitMs = 1500;
    lc::testing::TempFolder game;
    fs::copy_file(lc::testing::helperProgram(), game / L"gta_sa.exe");
    // The game runs from a temporary folder outside the installation, as a game blocks wherever it
    // lies. Declared after game, the process object is destroyed before the folder that holds its
    // file.
    HelperProcess running(game / L"gta_sa.exe", {L"sleep", L"60000"});
    // Giving up the wait is no error: the code is 0 and a later run can install.
    EXPECT_EQ(lc::runLauncherSelfUpdate(fixture.seams), 0);
    EXPECT_TRUE(fixture.runsOf("Setup-").empty());
    EXPECT_FALSE(fs::exists(fixture.file(lc::kReadyFileName)));
    EXPECT_TRUE(fs::exists(lc::cachedInstallerPath(fixture.layout.handoff(), fixture.release("2.0.118"))))
        << "the checked installer stays for the next run";
}

TEST(SelfUpdateService, AnInstallerChangedWhileWaitingIsCheckedAgainAndNeverRun)
{
    ServiceFixture fixture;
    fixture.published = {fixture.release("2.0.118")};
    // A subfolder of the install root that belongs to no release counts too, so this launcher
    // keeps the service waiting.
    auto launcher = runningLauncher(fixture, fixture.layout.installRoot() / L"bin" / lc::kLauncherProgramName);
    const lc::testing::LogWatch log;
    std::future<int> run = fixture.start();
    ASSERT_TRUE(eventually([&] { return fs::exists(fixture.file(lc::kReadyFileName)); }));
    const fs::path cached = lc::cachedInstallerPath(fixture.layout.handoff(), fixture.release("2.0.118"));
    std::string bytes = lc::readFileText(cached);
    // Flips one bit and keeps the size, so a comparison of sizes would miss the change and the
    // digest has to be taken again.
    bytes[bytes.size() - 1] ^= 0x01;
    // The offer is already out, so the installer has passed its first check. Only a second check
    // between the wait and the start can notice this write.
    lc::testing::writeFile(cached, bytes);
    launcher.reset();
    ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(run.get(), 1);
    EXPECT_EQ(log.count("Launcher update: Launcher installer does not match its signed release"), 1u);
    EXPECT_TRUE(fixture.runsOf("Setup-").empty());
}

TEST(SelfUpdateService, ALauncherStartedAgainAfterTheWaitStopsTheRunBeforeTheInstaller)
{
    ServiceFixture fixture;
    const lc::Release release = fixture.release("2.0.118");
    std::unique_ptr<HelperProcess> launcher;
    // The service runs on this thread here, so the seam can capture these locals by reference.
    int asked = 0;
    // The hosts are asked again once the wait is over: the player starts
    // the launcher in that moment.
    fixture.seams.publishedRelease = [&] {
        // The first ask stages the release. Nothing blocks at that point, so the wait ends by
        // itself and the second ask follows. The launcher starts within that ask, after the wait
        // has found none, so the service must look for launchers once more before it runs the
        // installer.
        if (++asked == 2) {
            launcher = runningLauncher(fixture, fixture.layout.installRoot() / L"again" / lc::kLauncherProgramName);
        }
        return release;
    };
    EXPECT_EQ(lc::runLauncherSelfUpdate(fixture.seams), 0);
    // Exactly two asks: the service leaves for good and does not go back to waiting.
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(fixture.runsOf("Setup-").empty());
    EXPECT_EQ(lc::fileVersion(fixture.layout.installRoot() / lc::kLauncherProgramName),
              lc::parseLauncherVersion("2.0.117"));
    EXPECT_FALSE(fs::exists(fixture.file(lc::kReadyFileName)));
}

TEST(SelfUpdateService, ANewerReleaseAfterTheWaitIsFetchedAndInstalledAMixedRecordIsRefused)
{
    {
        SCOPED_TRACE("newer release");
        ServiceFixture fixture;
        // No launcher or game is started here, so the wait ends by itself. 2.0.118 is staged from
        // the first answer, then the second answer replaces it and just 2.0.119 is run.
        fixture.published = {fixture.release("2.0.118"), fixture.release("2.0.119")};
        EXPECT_EQ(lc::runLauncherSelfUpdate(fixture.seams), 0);
        EXPECT_EQ(fixture.runsOf("Setup-2.0.119-").size(), 1u);
        EXPECT_TRUE(fixture.runsOf("Setup-2.0.118-").empty());
        EXPECT_EQ(lc::fileVersion(fixture.layout.installRoot() / lc::kLauncherProgramName),
                  lc::parseLauncherVersion("2.0.119"));
    }
    {
        SCOPED_TRACE("version of one release with the digest of another");
        ServiceFixture fixture;
        // The host serves the 2.0.118 stub under that version, and its bytes cannot match the
        // digest and size of 2.0.119. The installer staged from the first answer must not be used
        // in its place either.
        lc::Release mixed = fixture.release("2.0.118");
        mixed.sha256 = fixture.release("2.0.119").sha256;
        mixed.size = fixture.release("2.0.119").size;
        fixture.published = {fixture.release("2.0.118"), mixed};
        const lc::testing::LogWatch log;
        EXPECT_EQ(lc::runLauncherSelfUpdate(fixture.seams), 1);
        EXPECT_EQ(log.count("Launcher update: Could not download a verified launcher installer from the update mirrors"),
                  1u);
        EXPECT_TRUE(fixture.runsOf("Setup-").empty());
    }
}

TEST(SelfUpdateService, ASecondServiceLeavesAtOnceAndTheFirstOnesFilesStay)
{
    ServiceFixture fixture;
    fixture.published = {fixture.release("2.0.118")};
    fs::create_directories(fixture.layout.handoff());
    // Takes the part of a first service: OPEN_ALWAYS creates the lock file if needed, and share
    // mode 0 keeps every other open out while held lives.
    const lc::UniqueHandle held(CreateFileW(fixture.file(lc::kUpdateLockName).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                            nullptr, OPEN_ALWAYS, 0, nullptr));
    ASSERT_TRUE(held);
    // Both files name pid 1, not the second service's. A service that held the lock would clear
    // such a request as stale, so finding both unchanged shows that it left before touching
    // anything.
    lc::testing::writeFile(fixture.file(lc::kReadyFileName), R"({"pid": 1, "version": "2.0.118"})");
    lc::testing::writeFile(fixture.file(lc::kRestartRequestName), R"({"pid": 1, "version": "2.0.118"})");
    const lc::testing::LogWatch log;
    EXPECT_EQ(lc::runLauncherSelfUpdate(fixture.seams), 0);
    EXPECT_EQ(lc::readFileText(fixture.file(lc::kReadyFileName)), R"({"pid": 1, "version": "2.0.118"})");
    EXPECT_TRUE(fs::exists(fixture.file(lc::kRestartRequestName)));
    EXPECT_EQ(log.count("Launcher update"), 0u);
}

TEST(LauncherProcesses, ALauncherBlocksFromInsideTheRootOrTheDesktopCopyOnly)
{
    struct Case {
        const char* name;
        const char* where;  // "root", "release", "desktop", "portable", "game"
        bool running;
        bool ready;
    };
    // running and ready are not opposites: a game is no launcher process but still blocks the
    // install, while a launcher-named program elsewhere does neither.
    const Case cases[] = {
        {"nothing runs", "", false, true},
        {"the root's launcher", "root", true, false},
        {"another release's launcher", "release", true, false},
        {"the desktop copy", "desktop", true, false},
        {"a launcher-named program elsewhere", "portable", false, true},
        {"a game", "game", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceFixture fixture;
        lc::testing::TempFolder elsewhere;
        const std::string where = c.where;
        std::unique_ptr<HelperProcess> process;
        // The portable name ends in ".EXE", which Windows treats as the same name, so it is the
        // place that keeps it from counting.
        const fs::path path = where == "root"      ? fixture.layout.installRoot() / lc::kLauncherProgramName
                              : where == "release" ? fixture.layout.release("2.0.116") / lc::kLauncherProgramName
                              : where == "desktop" ? fixture.layout.desktopCopy()
                              : where == "portable" ? elsewhere / L"TrevalonLauncher.EXE"
                                                    : elsewhere / L"gta_sa.exe";
        // In the "root" case this overwrites the installed launcher with the helper program; the
        // fixture is built anew for each case, so no other case sees it.
        if (!where.empty()) process = runningLauncher(fixture, path);
        EXPECT_EQ(lc::launcherProcessRunning(fixture.layout.installRoot(), fixture.layout.desktopCopy()), c.running);
        EXPECT_EQ(lc::readyToInstallLauncher(fixture.layout.places()), c.ready);
    }
}

}  // namespace
