/*
 * Tests the launcher's side of its own update: reading the ready file as an offer, writing the
 * restart request, starting the updater, and the tick that repeats reading and starting. Each test
 * builds an InstalledLayout whose updater is a helper program that follows a written plan and
 * records its runs, so a plan must be written before the process it is meant for starts.
 * LiveService keeps such a process alive, which gives the ready file the pid of a running program.
 * The tick tests move the App's clock by hand but wait for processes in real time.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/file_version.h"
#include "core/launcher_version.h"
#include "core/win_error.h"
#include "launcher/app/self_update_handoff.h"
#include "launcher/launch/file_identity.h"
#include "launcher/app/tests/app_fixture.h"
#include "launcher/launch/tests/installed_layout.h"
#include "testing/helper_process.h"
#include "testing/log_watch.h"

namespace {

namespace fs = std::filesystem;
using lc::ReadyFile;
using lc::testing::HelperProcess;
using lc::testing::InstalledLayout;
using nlohmann::json;

// The current release's updater, staying alive as a waiting service does.
struct LiveService {
    // A reference, so the layout must outlive the service.
    InstalledLayout& layout;
    std::unique_ptr<HelperProcess> process;

    explicit LiveService(InstalledLayout& installed, const fs::path& program = {}) : layout(installed)
    {
        // Without a program this is the release's own updater. Another path gives a live process
        // of the same version in the wrong place.
        const fs::path updater = program.empty() ? layout.release("2.0.117") / lc::kUpdaterProgramName : program;
        layout.place("2.0.117.0", updater);
        layout.writePlan(json::array({{{"sleepMs", 60000}}}));
        // Started last, once the program and its plan are on disk. The planned sleep of 60 seconds
        // outlasts the tests, which end the service by destroying it.
        process = std::make_unique<HelperProcess>(updater, std::vector<std::wstring>{});
    }
    DWORD pid() const { return process->id(); }
};

// The program keeps its version resource but names a machine this one
// cannot run, so that only its start fails.
void makeUnstartable(const fs::path& program)
{
    std::string bytes = lc::readFileText(program);
    // The offset of the PE header is stored at 0x3C, low byte first: bytes 80 01 give 0x0180. The
    // casts to unsigned char keep a byte such as 0x80 from turning negative and spoiling the
    // result. Two bytes are enough for offsets below 65536.
    const auto header = static_cast<std::size_t>(static_cast<unsigned char>(bytes[0x3C])) |
                        static_cast<std::size_t>(static_cast<unsigned char>(bytes[0x3D])) << 8;
    // The header starts with a four-byte signature, and the machine field follows it, also low
    // byte first.
    bytes[header + 4] = '\xC4';
    bytes[header + 5] = '\x01';
    lc::testing::writeFile(program, bytes);
}

void writeReady(const InstalledLayout& layout, const std::string& text)
{
    lc::testing::writeFile(layout.handoff() / lc::kReadyFileName, text);
}

TEST(UpdateOffer, ReadyFileIsAnOfferOnlyWhenSmallNewerWellFormedAndItsServiceLives)
{
    InstalledLayout layout;
    layout.installOwnBuild();
    // One live service serves all the cases, so a refusal comes from the text of the file and not
    // from a missing process.
    const LiveService service(layout);
    const std::string pid = std::to_string(service.pid());
    const std::string valid = R"({"pid": )" + pid + R"(, "version": "2.0.118"})";
    struct Case {
        const char* name;
        std::string text;
        bool offered;
    };
    // Trailing spaces are legal JSON, so the 512 and 513 byte cases differ in size alone. Version
    // parts compare as numbers from the left: 1.9.500 is older than 2.0.117 because 1 is less than
    // 2, even though 500 is more than 117.
    const Case cases[] = {
        {"valid", valid, true},
        {"members in another order and spacing", "{\"version\":\"2.0.118\",\n\"pid\":" + pid + "}", true},
        {"exactly 512 bytes", valid + std::string(512 - valid.size(), ' '), true},
        {"513 bytes", valid + std::string(513 - valid.size(), ' '), false},
        {"the build's own version", R"({"pid": )" + pid + R"(, "version": "2.0.117"})", false},
        {"an older version", R"({"pid": )" + pid + R"(, "version": "1.9.500"})", false},
        {"a leading zero", R"({"pid": )" + pid + R"(, "version": "2.0.0118"})", false},
        {"version not a string", R"({"pid": )" + pid + R"(, "version": 2})", false},
        {"pid missing", R"({"version": "2.0.118"})", false},
        {"pid a string", R"({"pid": ")" + pid + R"(", "version": "2.0.118"})", false},
        {"not JSON", "{\"pid\": " + pid + ",", false},
        {"a comment", "// staged\n" + valid, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeReady(layout, c.text);
        const auto offer = lc::readUpdateReady(layout.places());
        ASSERT_EQ(offer.has_value(), c.offered);
        if (offer) {
            EXPECT_EQ(*offer, (ReadyFile{"2.0.118", service.pid()}));
        }
    }
}

TEST(UpdateOffer, NoFileAnEndedServiceOrAnotherProgramIsNoOffer)
{
    InstalledLayout layout;
    layout.installOwnBuild();
    EXPECT_FALSE(lc::readUpdateReady(layout.places())) << "no file";

    // The same program, alive, but not the current release's updater.
    const LiveService foreign(layout, layout.release("2.0.118") / lc::kUpdaterProgramName);
    writeReady(layout, R"({"pid": )" + std::to_string(foreign.pid()) + R"(, "version": "2.0.118"})");
    EXPECT_FALSE(lc::readUpdateReady(layout.places())) << "another program";

    DWORD ended = 0;
    {
        const LiveService service(layout);
        ended = service.pid();
        writeReady(layout, R"({"pid": )" + std::to_string(ended) + R"(, "version": "2.0.118"})");
        // The offer has to be valid while the service lives; otherwise the refusal after the block
        // would prove nothing.
        ASSERT_TRUE(lc::readUpdateReady(layout.places()));
    }
    // The ready file has not changed since the check above; only the process it names is gone.
    EXPECT_FALSE(lc::readUpdateReady(layout.places())) << "the service has ended";
}

TEST(RestartRequest, IsWrittenOnlyForTheOfferThatReadyStillHolds)
{
    InstalledLayout layout;
    layout.installOwnBuild();
    const LiveService service(layout);
    // Written by hand with another order and spacing than the launcher's.
    writeReady(layout, "{\"version\": \"2.0.118\",   \"pid\": " + std::to_string(service.pid()) + "}");
    const fs::path request = layout.handoff() / lc::kRestartRequestName;

    // The first differs from the ready file only in its pid and the second only in its version, so
    // both members have to be compared.
    const ReadyFile stale[] = {{"2.0.118", service.pid() + 4}, {"2.0.119", service.pid()}};
    for (const ReadyFile& offer : stale) {
        SCOPED_TRACE(offer.version + " " + std::to_string(offer.pid));
        EXPECT_FALSE(lc::requestLauncherRestart(offer, layout.places()));
        EXPECT_FALSE(fs::exists(request));
    }

    ASSERT_TRUE(lc::requestLauncherRestart({"2.0.118", service.pid()}, layout.places()));
    // Parsed values are compared because the two files differ in order and spacing. The text check
    // below then shows that the request is written in the launcher's own form and is not a copy of
    // the ready file.
    const json written = json::parse(lc::readFileText(request));
    const json ready = json::parse(lc::readFileText(layout.handoff() / lc::kReadyFileName));
    EXPECT_EQ(written, ready);
    EXPECT_EQ(lc::readFileText(request), lc::dumpJson(lc::restartRequestDocument("2.0.118", service.pid())));
}

TEST(BackgroundUpdate, StartsOnlyFromARegisteredInstalledCopyWithTheBuildsOwnUpdater)
{
    struct Case {
        const char* name;
        const char* running;  // "release", "root", "desktop" or "portable"
        const char* registration;  // "root", "elsewhere" or "none"
        const char* updaterVersion;  // "" for no updater
        bool starts;
    };
    const Case cases[] = {
        {"release folder copy", "release", "root", "2.0.117.0", true},
        {"install root copy", "root", "root", "2.0.117.0", true},
        {"desktop copy", "desktop", "root", "2.0.117.0", true},
        {"portable copy", "portable", "root", "2.0.117.0", false},
        {"registration missing", "release", "none", "2.0.117.0", false},
        {"registration elsewhere", "root", "elsewhere", "2.0.117.0", false},
        {"updater of another version", "release", "root", "2.0.118.0", false},
        {"updater with a fourth version part", "release", "root", "2.0.118.1", false},
        {"no updater", "release", "root", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstalledLayout layout;
        // Serves two purposes: the home of the portable copy, and the wrong folder for the
        // registration that points elsewhere.
        lc::testing::TempFolder portable;
        const std::string kind = c.running;
        const fs::path running = kind == "release" ? layout.release("2.0.117") / lc::kLauncherProgramName
                                 : kind == "root"  ? layout.installRoot() / lc::kLauncherProgramName
                                 : kind == "desktop" ? layout.desktopCopy()
                                                     : portable / lc::kLauncherProgramName;
        layout.place("2.0.117.0", running);
        // The value "none" matches neither line, so nothing is registered.
        if (std::string(c.registration) == "root") layout.registerRoot();
        if (std::string(c.registration) == "elsewhere") layout.registerAt(portable.path());
        if (*c.updaterVersion) layout.place(c.updaterVersion, layout.release("2.0.117") / lc::kUpdaterProgramName);

        lc::StartedProcess started = lc::startBackgroundUpdate(layout.places(), running);
        ASSERT_EQ(static_cast<bool>(started), c.starts);
        // A refusal is an empty result, not an exception, and leaves nothing more to check.
        if (!started) continue;
        // The helper must have ended before its record of the run is read.
        ASSERT_EQ(WaitForSingleObject(started.handle.get(), 30000), WAIT_OBJECT_0);
        const auto runs = layout.runs();
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0]["pid"], started.processId);
        const std::wstring line = lc::utf8ToWide(runs[0]["commandLine"].get<std::string>());
        // The whole command line is compared, so an extra option would fail the test too.
        EXPECT_EQ(line, lc::quoteArgument((layout.release("2.0.117") / lc::kUpdaterProgramName).wstring()) +
                            L" --launcher-self-update");
        // Compared as file objects, not as text, because a process may report another spelling of
        // the same folder.
        EXPECT_TRUE(lc::sameFileObjectOrFalse(fs::path(lc::utf8ToWide(runs[0]["cwd"].get<std::string>())),
                                              layout.release("2.0.117")));
    }
}

TEST(BackgroundUpdate, AStartThatFailsSaysWhyWithTheWindowsCode)
{
    InstalledLayout layout;
    layout.installOwnBuild();
    const fs::path updater = layout.release("2.0.117") / lc::kUpdaterProgramName;
    makeUnstartable(updater);
    // The version must still be readable after the patch, so that the error below comes from the
    // start and not from the version check.
    ASSERT_EQ(lc::fileVersion(updater), lc::parseLauncherVersion("2.0.117"));
    try {
        lc::startBackgroundUpdate(layout.places(), layout.installRoot() / lc::kLauncherProgramName);
        FAIL() << "no error";
    } catch (const lc::WindowsError& error) {
        // The expected text takes the code from the error itself, so the test does not depend on
        // which code Windows gives.
        EXPECT_EQ(std::string(error.what()), "Cannot start launcher update process (Windows " +
                                                 std::to_string(error.code()) + ")");
    }
}

// A normal-mode launcher posing as the installed one of the layout, on a
// clock the test moves.
struct InstalledApp {
    // Declared first and so destroyed last, after the launcher that works in its folders.
    InstalledLayout layout;
    std::shared_ptr<std::uint64_t> now = std::make_shared<std::uint64_t>(1000000);
    std::unique_ptr<lc::testing::PlayerApp> fixture;

    explicit InstalledApp(bool isolated = false)
    {
        layout.installOwnBuild();
        lc::AppSeams seams;
        // The seam shares this number with the fixture, so changing *now moves the launcher's
        // clock.
        seams.clock = [now = now] { return *now; };
        seams.knownFolders = layout.folders();
        seams.launcherRegistrationKey = layout.registrationKey();
        seams.runningProgram = layout.installRoot() / lc::kLauncherProgramName;
        // Exactly one of the two fixtures is created, and app() returns the launcher of the one
        // that exists.
        if (isolated) {
            isolatedApp = std::make_unique<lc::testing::IsolatedApp>(std::move(seams));
        } else {
            fixture = std::make_unique<lc::testing::PlayerApp>(std::move(seams));
        }
    }
    lc::App& app() { return isolatedApp ? *isolatedApp->app : *fixture->app; }
    std::unique_ptr<lc::testing::IsolatedApp> isolatedApp;
};

TEST(TickUpdateOffer, TheOfferAppearsAndGoesWithItsServiceAtTheReadPeriod)
{
    InstalledApp installed;
    lc::App& app = installed.app();
    // No updater start: the test's service stands in for it.
    app.nextUpdaterStartMs = UINT64_MAX;
    auto service = std::make_unique<LiveService>(installed.layout);
    writeReady(installed.layout, R"({"pid": )" + std::to_string(service->pid()) + R"(, "version": "2.0.118"})");

    app.tick();
    ASSERT_TRUE(app.updateReady);
    EXPECT_EQ(*app.updateReady, (ReadyFile{"2.0.118", service->pid()}));
    EXPECT_EQ(app.nextReadyReadMs, *installed.now + 1000);

    // The offer outlives its service until the next reading. The first tick read the file at
    // 1000000, so the tick at 1000999 keeps the offer and the one at 1001000 drops it.
    service.reset();
    *installed.now += 999;
    app.tick();
    EXPECT_TRUE(app.updateReady) << "read again before its period";
    *installed.now += 1;
    app.tick();
    EXPECT_FALSE(app.updateReady);
}

TEST(TickBackgroundUpdater, StartsAtOnceThenNotBeforeFiveMinutesAfterTheLastStart)
{
    InstalledApp installed;
    lc::App& app = installed.app();
    // The updater ends at once, so only the five-minute period can hold back the second start.
    installed.layout.writePlan(json::array({{{"exitCode", 0}}}));

    app.tick();
    ASSERT_TRUE(app.updaterProcess);
    const std::uint64_t firstStart = *installed.now;
    EXPECT_EQ(app.nextUpdaterStartMs, firstStart + 300000);
    // Waits for the real end of the first run, since an updater that still runs would block the
    // next start whatever the clock says. With the first start at 1000000, the tick at 1299999
    // starts nothing and the one at 1300000 does.
    ASSERT_EQ(WaitForSingleObject(app.updaterProcess.handle.get(), 30000), WAIT_OBJECT_0);

    *installed.now = firstStart + 299999;
    app.tick();
    EXPECT_EQ(installed.layout.runs().size(), 1u);
    *installed.now = firstStart + 300000;
    app.tick();
    ASSERT_EQ(WaitForSingleObject(app.updaterProcess.handle.get(), 30000), WAIT_OBJECT_0);
    EXPECT_EQ(installed.layout.runs().size(), 2u);
}

TEST(TickBackgroundUpdater, WhileTheUpdaterRunsTheDueTimeStaysAndTheNextStartFollowsItsEnd)
{
    InstalledApp installed;
    lc::App& app = installed.app();
    // Long enough to outlast the ticks below, short enough to end by itself.
    installed.layout.writePlan(json::array({{{"sleepMs", 5000}}}));
    app.tick();
    ASSERT_TRUE(app.updaterProcess);
    const DWORD first = app.updaterProcess.processId;

    *installed.now += 400000;
    app.tick();
    EXPECT_EQ(app.updaterProcess.processId, first) << "a second service while the first runs";
    // The clock stands at 1400000 and the due time of 1300000 has passed, but it is not moved
    // while the first updater runs.
    EXPECT_EQ(app.nextUpdaterStartMs, *installed.now - 400000 + 300000);

    ASSERT_EQ(WaitForSingleObject(app.updaterProcess.handle.get(), 30000), WAIT_OBJECT_0);
    // Replaces the plan before the next start, so that the second updater ends at once.
    installed.layout.writePlan(json::array({{{"exitCode", 0}}}));
    app.tick();
    EXPECT_NE(app.updaterProcess.processId, first);
    // The overdue start happens on the first tick after the end, and the period counts from that
    // tick: 1400000 plus 300000 gives 1700000.
    EXPECT_EQ(app.nextUpdaterStartMs, *installed.now + 300000);
    // Lets the helper end before the layout it runs from is destroyed.
    WaitForSingleObject(app.updaterProcess.handle.get(), 30000);
}

TEST(TickBackgroundUpdater, AFailedStartIsLoggedAndTheTickGoesOn)
{
    InstalledApp installed;
    lc::App& app = installed.app();
    makeUnstartable(installed.layout.release("2.0.117") / lc::kUpdaterProgramName);
    // Created before the tick, so that it sees the line the tick logs.
    const lc::testing::LogWatch log;
    app.tick();
    EXPECT_FALSE(app.updaterProcess);
    EXPECT_EQ(log.count("Cannot start launcher update process (Windows "), 1u);
    // A failed start moves the due time as well, so the launcher does not try again on the next
    // tick.
    EXPECT_EQ(app.nextUpdaterStartMs, *installed.now + 300000);
}

TEST(TickBackgroundUpdater, AnIsolatedLauncherNeitherStartsTheUpdaterNorReadsAnOffer)
{
    InstalledApp installed(true);
    lc::App& app = installed.app();
    // With a live service and a valid ready file a normal launcher would show an offer, so only
    // the isolated mode can explain its absence.
    const LiveService service(installed.layout);
    writeReady(installed.layout, R"({"pid": )" + std::to_string(service.pid()) + R"(, "version": "2.0.118"})");
    app.tick();
    EXPECT_FALSE(app.updaterProcess);
    EXPECT_FALSE(app.updateReady);
    // The service above is a run of the same helper and may be recorded as well, so the runs are
    // told apart by the updater's option and not counted.
    for (const json& run : installed.layout.runs())
        EXPECT_EQ(run["commandLine"].get<std::string>().find("--launcher-self-update"), std::string::npos);
}

}  // namespace
