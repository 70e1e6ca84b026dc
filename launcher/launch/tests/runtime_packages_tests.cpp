/*
 * Runs lc::installRuntimePackages from start to end on a Computer whose packages come from a local
 * mirror and whose installers are fake programs following a plan. A test picks the packages
 * present, writes the plan, takes the seams, changes some if needed and installs. It then compares
 * the message, the progress, the started command lines and the folders left behind. Installer and
 * detection meet in a marker file: a plan rule creates it, and the presence seam then reports the
 * package as installed. The seams point back into the Computer, so it must outlive them.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/downloads.h"
#include "core/files.h"
#include "core/transfer_errors.h"
#include "core/text.h"
#include "launcher/launch/runtime_packages.h"
#include "launcher/launch/runtime_restart_marker.h"
#include "launcher/launch/tests/fake_program_support.h"
#include "testing/error_message.h"
#include "testing/helper_process.h"
#include "testing/log_watch.h"
#include "testing/loopback.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using lc::testing::FakePlan;
using lc::testing::messageOf;
using lc::testing::TempFolder;
using lc::testing::utf8;
using nlohmann::json;

// Uses the kind as an index into the table, which relies on each row's kind being its position;
// the last test checks that. Errors about one package begin with this name and a line break.
std::string packageName(std::uint32_t kind)
{
    return lc::wideToUtf8(lc::runtimePackages()[kind].name);
}

// One computer as the installer sees it: the packages present at the start,
// a private per-user data folder, a mirror folder standing in for Microsoft's
// servers, and stand-in installers that "install" a package by creating its
// marker, which the detection seam looks for.
struct Computer {
    // Given to the installer as its data folder. The lock file, the restart marker and the folder
    // of each run appear in it.
    TempFolder userData;
    TempFolder game;
    FakePlan plan;
    lc::testing::MirrorFolder mirror{"runtime"};
    // Fixed after construction. A package installed during a test is not added here but shows up
    // through its marker file.
    std::set<std::uint32_t> present;
    std::vector<std::string> progress;
    // Counts the calls of the presence seam, so a test can prove that a run ended without looking
    // at any package.
    std::shared_ptr<std::atomic<int>> detections = std::make_shared<std::atomic<int>>(0);

    // Every package missing except those listed; each served as the given
    // (signed) program.
    explicit Computer(std::set<std::uint32_t> presentAtStart = {0, 1, 2, 3, 4, 5},
                      const fs::path& served = lc::testing::signedProgram(L"microsoft.exe"))
        : present(std::move(presentAtStart))
    {
        const std::string bytes = lc::testing::readFile(served);
        // The number in a served name is the kind. The downloaded file is numbered by its place
        // among the missing packages instead, so kind 1 runs as package-0.exe when it is the first
        // one missing. The bytes are the same for all six.
        for (std::uint32_t kind = 0; kind < 6; ++kind) mirror.write("package-" + std::to_string(kind) + ".exe", bytes);
    }

    fs::path marker(std::uint32_t kind) const { return plan.file((L"present-" + std::to_wstring(kind)).c_str()); }
    std::string markerText(std::uint32_t kind) const { return utf8(marker(kind)); }

    // Keeps the built-in rows apart from their addresses, so the names and installer arguments
    // under test are the real ones. Each call returns an independent set that a test may alter
    // before installing.
    lc::RuntimePackageSeams seams()
    {
        lc::RuntimePackageSeams s;
        for (const lc::RuntimePackage& row : lc::runtimePackages()) {
            lc::RuntimePackage package = row;
            package.url = mirror.httpsUrl("package-" + std::to_string(row.kind) + ".exe");
            s.packages.push_back(package);
        }
        s.userData = userData.path();
        // The marker is looked up at each call, not remembered. This lets the check after an
        // installer see what that installer just created, and lets one installer satisfy a later
        // package too.
        s.present = [this](std::uint32_t kind) {
            ++*detections;
            return present.count(kind) > 0 || GetFileAttributesW(marker(kind).c_str()) != INVALID_FILE_ATTRIBUTES;
        };
        // A fixed answer that does not depend on the markers. These two names, in this order,
        // appear in the message for a v14 runtime that stays missing.
        s.missingVc14 = [] { return std::vector<std::wstring>{L"msvcp140.dll", L"concrt140.dll"}; };
        // Short times, so that the retry and cancel tests do not spend seconds waiting.
        s.retryPause = std::chrono::milliseconds(1);
        s.installer.waitSlice = std::chrono::milliseconds(20);
        return s;
    }

    // Writes one line per call as name, index/count and phase, for example 0/3 followed by
    // download. The index starts at 0, so the last of three packages is 2/3.
    lc::RuntimeProgress progressRecorder()
    {
        return [this](const std::wstring& name, std::size_t index, std::size_t count, bool installing) {
            progress.push_back(lc::wideToUtf8(name) + "|" + std::to_string(index) + "/" + std::to_string(count) +
                               (installing ? "|install" : "|download"));
        };
    }

    // Without a flag from the caller the run gets one that stays false. It is static because the
    // installer takes the flag by reference. Exceptions pass through, so tests wrap this call in
    // messageOf.
    lc::RuntimeInstallResult install(const lc::RuntimePackageSeams& s, const std::atomic<bool>* cancel = nullptr)
    {
        static const std::atomic<bool> never{false};
        return lc::installRuntimePackages(nullptr, game.path(), cancel ? *cancel : never, progressRecorder(), s);
    }

    // Lists the folders of runs that still exist. It holds one while an installer is running, and
    // the tests expect none after success, failure or cancel.
    std::vector<fs::path> runFolders() const
    {
        std::vector<fs::path> folders;
        for (const auto& entry : fs::directory_iterator(userData.path()))
            if (entry.path().filename().native().starts_with(L"runtime-{")) folders.push_back(entry.path());
        return folders;
    }

    // What the stand-ins that ran were started as: "<file> <arguments>".
    std::vector<std::string> installerRuns() const
    {
        std::vector<std::string> runs;
        for (const json& run : plan.runs()) {
            const std::string program = run["program"];
            std::string commandLine = run["commandLine"];
            const std::string file = program.substr(program.find_last_of('\\') + 1);
            // Cuts the command line after the program's own file name and strips the closing quote
            // and the spaces. A line ending in package-0.exe" /q /r:n leaves /q /r:n, which is
            // joined to the name again without the folder. If the name is not found, the whole
            // line is kept so that the failure shows it.
            const size_t arguments = commandLine.find(file);
            commandLine = arguments == std::string::npos ? commandLine : commandLine.substr(arguments + file.size());
            while (!commandLine.empty() && (commandLine[0] == '"' || commandLine[0] == ' ')) commandLine.erase(0, 1);
            runs.push_back(file + " " + commandLine);
        }
        return runs;
    }
};

// Builds one plan rule: when a program is started as described by when, create the marker and exit
// with the code. With an empty marker the installer ends without making its package present, which
// is how a failed or useless installation is played.
json installs(const std::string& when, const std::string& marker, unsigned exitCode = 0)
{
    json rule = {{"when", when}, {"exitCode", exitCode}};
    if (!marker.empty()) rule["touch"] = json::array({marker});
    return rule;
}

// A run with nothing to do still takes the lock, so the hidden lock file is there afterwards. No
// run folder remains and no progress is reported.
TEST(RuntimePackages, NothingIsDownloadedWhenEveryPackageIsPresent)
{
    Computer computer;
    EXPECT_EQ(messageOf([&] {
                  const auto result = computer.install(computer.seams());
                  EXPECT_EQ(result.installed, 0u);
                  EXPECT_FALSE(result.restartPending);
              }),
              "no error");
    EXPECT_TRUE(computer.runFolders().empty());
    EXPECT_TRUE(computer.progress.empty());
    const DWORD lock = GetFileAttributesW((computer.userData / L"runtime-install.lock").c_str());
    // Must stop the test on failure: INVALID_FILE_ATTRIBUTES has every bit set, so the hidden
    // check below would pass for a file that does not exist.
    ASSERT_NE(lock, INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(lock & FILE_ATTRIBUTE_HIDDEN, 0u);
}

// Kinds 1, 2 and 5 are missing. All three downloads come before the first installation, both
// phases follow the table, and each phase counts from 0/3 again.
TEST(RuntimePackages, MissingPackagesAreDownloadedThenInstalledInTableOrderAndTheRunFolderGoes)
{
    Computer computer({0, 3, 4});
    // Each rule creates the marker of the kind that file really is: package-0 is kind 1, package-1
    // is kind 2 and package-2 is kind 5. A wrong pairing would leave a package missing after its
    // installer and end the run with an error.
    computer.plan.write(
        json::array({installs("package-0.exe /q /r:n", computer.markerText(1)),
                     installs("package-1.exe /q /norestart", computer.markerText(2)),
                     installs("package-2.exe /passive /norestart /ChainingPackage TREVALON", computer.markerText(5))}));
    const auto result = computer.install(computer.seams());
    EXPECT_EQ(result.installed, 3u);
    EXPECT_FALSE(result.restartPending);
    const std::string vc2008 = packageName(1), vc2010 = packageName(2), net = packageName(5);
    EXPECT_EQ(computer.progress,
              (std::vector<std::string>{vc2008 + "|0/3|download", vc2010 + "|1/3|download", net + "|2/3|download",
                                        vc2008 + "|0/3|install", vc2010 + "|1/3|install", net + "|2/3|install"}));
    EXPECT_EQ(computer.installerRuns(),
              (std::vector<std::string>{"package-0.exe /q /r:n", "package-1.exe /q /norestart",
                                        "package-2.exe /passive /norestart /ChainingPackage TREVALON"}));
    // Each ran in the run's folder, without the starter's variables.
    for (const json& run : computer.plan.runs()) {
        EXPECT_TRUE(run["folder"].get<std::string>().find("\\runtime-{") != std::string::npos) << run["folder"];
        EXPECT_EQ(run["environment"], json::object());
    }
    EXPECT_TRUE(computer.runFolders().empty());
    // Three requests for three packages, so nothing was fetched twice.
    EXPECT_EQ(lc::testing::mirrorAccesses(computer.mirror.name() + "/package-", 3).size(), 3u);
}

// Kinds 1 and 2 are missing at the start, but the first installer creates both markers. Presence
// is asked again before the next installer starts, so the second is not run, and the count covers
// only the package whose installer ran.
TEST(RuntimePackages, APackageAnEarlierOneInstalledIsSkippedAndNotCounted)
{
    Computer computer({0, 3, 4, 5});
    json both = installs("package-0.exe /q /r:n", computer.markerText(1));
    both["touch"].push_back(computer.markerText(2));
    computer.plan.write(json::array({both}));
    const auto result = computer.install(computer.seams());
    EXPECT_EQ(result.installed, 1u);
    EXPECT_EQ(computer.installerRuns(), std::vector<std::string>{"package-0.exe /q /r:n"});
}

// The exit code and the check afterwards decide together. Code 0 is a failure if the package is
// still absent. 3010 and 1641 count as installed and request a restart, and 1641 does so before
// the package can be seen. 1638 is accepted if the package is present, but is not counted as
// installed.
TEST(RuntimePackages, ExitCodesOfAnInstallerDecideTheRun)
{
    const std::string vc2010 = packageName(2) + "\n";
    struct Case {
        const char* name;
        unsigned exitCode;
        bool installs;
        std::string message;
        std::uint64_t installed;
        bool restart;
    };
    // The low 16 bits of 0x80070666 are 0x666, which is 1638, so that row has to behave like the
    // plain code with the package present.
    const Case cases[] = {
        {"success", 0, true, "no error", 1, false},
        {"success without the package", 0, false, vc2010 + "Windows не обнаружила компонент после установки", 0, false},
        {"restart required", 3010, true, "no error", 1, true},
        {"restart started", 1641, false, "no error", 1, true},
        {"cancelled in the installer", 1602, false, vc2010 + "Установка отменена в окне Microsoft", 0, false},
        {"elevation cancelled in the installer", 1223, false, vc2010 + "Установка отменена в окне Microsoft", 0, false},
        {"another version, present", 1638, true, "no error", 0, false},
        {"another version, absent", 1638, false, vc2010 + "Установщик завершился с кодом 1638", 0, false},
        {"another version as HRESULT", 0x80070666, true, "no error", 0, false},
        {"failure", 1603, false, vc2010 + "Установщик завершился с кодом 1603", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Computer computer({0, 1, 3, 4, 5});
        // Kind 2 is the only one missing, so its file is package-0.exe.
        computer.plan.write(json::array(
            {installs("package-0.exe /q /norestart", c.installs ? computer.markerText(2) : "", c.exitCode)}));
        // When install throws, nothing is assigned and the result keeps its initial state. The
        // failing rows compare that with 0 and false.
        lc::RuntimeInstallResult result;
        EXPECT_EQ(messageOf([&] { result = computer.install(computer.seams()); }), c.message);
        EXPECT_EQ(result.installed, c.installed);
        EXPECT_EQ(result.restartPending, c.restart);
        // The restart file must exist exactly when a restart is reported. A leftover file would
        // block later runs in the same boot, and a missing one would let them continue too early.
        EXPECT_EQ(fs::exists(computer.userData / L"runtime-restart.json"), c.restart);
        EXPECT_TRUE(computer.runFolders().empty());
    }
}

// The first of two missing packages exits with 3010. The run stops there, and the next call
// returns at once with a pending restart and nothing installed. The rule for the second package
// exists so that a wrong start would succeed and show up in the list.
TEST(RuntimePackages, ARestartRequestStopsTheRunAndEveryRunUntilWindowsRestarts)
{
    Computer computer({0, 3, 4});
    computer.plan.write(json::array({installs("package-0.exe /q /r:n", computer.markerText(1), 3010),
                                     installs("package-1.exe", computer.markerText(2))}));
    const auto first = computer.install(computer.seams());
    EXPECT_EQ(first.installed, 1u);
    EXPECT_TRUE(first.restartPending);
    // The packages after it wait for the next attempt.
    EXPECT_EQ(computer.installerRuns(), std::vector<std::string>{"package-0.exe /q /r:n"});

    // An unchanged count shows that the second call answered from the restart file, without
    // checking any package.
    const int detectionsBefore = *computer.detections;
    const auto again = computer.install(computer.seams());
    EXPECT_EQ(again.installed, 0u);
    EXPECT_TRUE(again.restartPending);
    EXPECT_EQ(*computer.detections, detectionsBefore);
    EXPECT_EQ(computer.installerRuns().size(), 1u);
}

// The file holds the boot time and the uptime from when it was written, and both must fit the
// current boot. The boot time may be 5 seconds off, while 6 is another boot. The uptime may not be
// ahead of the present one: a value one hour higher, 3600000 ms, can only come from before a
// restart.
TEST(RuntimePackages, TheRestartMarkerCountsOnlyForTheBootThatWroteIt)
{
    TempFolder folder;
    const fs::path marker = folder / L"runtime-restart.json";
    const std::uint64_t boot = lc::bootSeconds();
    // Read before the checks, so it is never greater than the tick count they compare it with.
    const std::uint64_t uptime = GetTickCount64();
    struct Case {
        const char* name;
        std::string text;
        bool pending;
    };
    const Case cases[] = {
        {"this boot", json({{"bootSeconds", boot}, {"uptimeMillis", uptime}}).dump(), true},
        {"boot a little apart", json({{"bootSeconds", boot + 5}, {"uptimeMillis", uptime}}).dump(), true},
        {"another boot", json({{"bootSeconds", boot - 6}, {"uptimeMillis", uptime}}).dump(), false},
        {"the tick count started again", json({{"bootSeconds", boot}, {"uptimeMillis", uptime + 3600000}}).dump(),
         false},
        {"a negative member", json({{"bootSeconds", boot}, {"uptimeMillis", -1}}).dump(), false},
        {"a text member", json({{"bootSeconds", std::to_string(boot)}, {"uptimeMillis", uptime}}).dump(), false},
        {"not an object", "[1, 2]", false},
        {"damaged", "{\"bootSeconds\": ", false},
    };
    // Text that cannot be parsed or has members of the wrong type counts as no pending restart and
    // does not throw. Otherwise a damaged file could keep components from being installed.
    for (const Case& c : cases) {
        lc::testing::writeFile(marker, c.text);
        EXPECT_EQ(lc::restartStillPending(marker), c.pending) << c.name;
    }
    // A missing file also means nothing is pending. After that the real writer and reader are
    // checked against each other, without JSON made by the test.
    fs::remove(marker);
    EXPECT_FALSE(lc::restartStillPending(marker));
    lc::writeRestartMarker(marker);
    EXPECT_TRUE(lc::restartStillPending(marker));
}

// For kinds 3 and 4, an installer that exits with 0 but leaves the package missing is started once
// more with /repair. Only if that does not help is the error raised, with advice that differs for
// the two kinds. A successful repair counts as one installed package.
TEST(RuntimePackages, TheV14AndTwelveRuntimesAreRepairedOnceWhenTheirLibrariesStayMissing)
{
    struct Case {
        const char* name;
        std::uint32_t kind;
        bool repairInstalls;
        std::string message;
    };
    const Case cases[] = {
        {"v14 repaired", 4, true, "no error"},
        {"v14 still missing", 4, false,
         packageName(4) +
             "\nНедоступны библиотеки x86 msvcp140.dll, concrt140.dll (код установки 0). В приложениях Windows "
             "выберите Microsoft Visual C++ v14 (x86), нажмите «Изменить» и «Восстановить», затем повторите запуск."},
        {"2012 repaired", 3, true, "no error"},
        {"2012 still missing", 3, false,
         packageName(3) +
             "\nНе удалось восстановить библиотеки x86. Откройте настройки и выберите «Проверить целостность файлов»."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::set<std::uint32_t> others = {0, 1, 2, 3, 4, 5};
        others.erase(c.kind);
        Computer computer(others);
        // The rule for /install creates no marker, so the first start leaves the package missing
        // in every row. What the /repair rule does decides the outcome.
        computer.plan.write(
            json::array({installs("package-0.exe /repair", c.repairInstalls ? computer.markerText(c.kind) : ""),
                         installs("package-0.exe /install", "")}));
        lc::RuntimeInstallResult result;
        EXPECT_EQ(messageOf([&] { result = computer.install(computer.seams()); }), c.message);
        EXPECT_EQ(result.installed, c.repairInstalls ? 1u : 0u);
        EXPECT_EQ(computer.installerRuns(), (std::vector<std::string>{"package-0.exe /install /passive /norestart",
                                                                      "package-0.exe /repair /passive /norestart"}));
        const std::string name = packageName(c.kind);
        // The repair is reported as another install step with the same index and a suffix on the
        // name. There is one download line, because both starts use the same file.
        EXPECT_EQ(computer.progress, (std::vector<std::string>{name + "|0/1|download", name + "|0/1|install",
                                                               name + ", восстановление|0/1|install"}));
    }
}

// The rule for package-0.exe would install the package if the file were started. The empty list of
// runs therefore shows that the signature is checked before the start, and no run folder with the
// refused file is left.
TEST(RuntimePackages, OnlyInstallersMicrosoftSignedEverRun)
{
    const std::string message = packageName(1) + "\nПодпись издателя Microsoft не подтверждена";
    for (const fs::path& served : {lc::testing::fakeProgram(), lc::testing::signedProgram(L"other-publisher.exe"),
                                   lc::testing::signedProgram(L"microsoft-untrusted.exe"),
                                   lc::testing::signedProgram(L"microsoft-server-auth.exe")}) {
        SCOPED_TRACE(utf8(served.filename()));
        Computer computer({0, 2, 3, 4, 5}, served);
        computer.plan.write(json::array({installs("package-0.exe", computer.markerText(1))}));
        EXPECT_EQ(messageOf([&] { computer.install(computer.seams()); }), message);
        EXPECT_TRUE(computer.plan.runs().empty());
        EXPECT_TRUE(computer.runFolders().empty());
    }
}

// Going over the size limit is treated like other failed downloads and tried again. The mirror
// sees three requests, and the last error is then raised under the package's name. The lower cap
// applies to this copy of the seams alone.
TEST(RuntimePackages, ADownloadOverTheCapIsTriedThreeTimesThenRefused)
{
    Computer computer({0, 2, 3, 4, 5});
    lc::RuntimePackageSeams seams = computer.seams();
    seams.maxPackageBytes = 4096;
    EXPECT_EQ(messageOf([&] { computer.install(seams); }), packageName(1) + "\nDownload exceeds expected size");
    EXPECT_EQ(lc::testing::mirrorAccesses(computer.mirror.name() + "/package-1.exe", 3).size(), 3u);
    EXPECT_TRUE(computer.plan.runs().empty());
}

TEST(RuntimePackages, ACutDownloadNeverRuns)
{
    // Wine ends a body cut short like a complete one; the file that arrived
    // is then no verified installer.
    const std::string signedBytes = lc::testing::readFile(lc::testing::signedProgram(L"microsoft.exe"));
    struct Case {
        const char* name;
        // Takes the Computer because the half file has to be placed in the mirror that belongs to
        // that row.
        std::function<std::wstring(Computer&)> url;
    };
    const Case cases[] = {
        {"the connection ends early",
         [](Computer&) { return lc::testing::faultUrl("cut?size=300000&at=120000", true); }},
        {"half of the signed installer",
         [&](Computer& computer) {
             computer.mirror.write("half.exe", signedBytes.substr(0, signedBytes.size() / 2));
             return computer.mirror.httpsUrl("half.exe");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Computer computer({0, 2, 3, 4, 5});
        computer.plan.write(json::array({installs("package-0.exe", computer.markerText(1))}));
        lc::RuntimePackageSeams seams = computer.seams();
        // Index 1 is kind 1, since seams() copies the rows in table order, and it is the only
        // package missing here.
        seams.packages[1].url = c.url(computer);
        EXPECT_EQ(messageOf([&] { computer.install(seams); }),
                  packageName(1) + "\nПодпись издателя Microsoft не подтверждена");
        EXPECT_TRUE(computer.plan.runs().empty());
        EXPECT_TRUE(computer.runFolders().empty());
    }
}

// At most three attempts are made, and the error of the third is the one reported. A cancel that
// arrives during a failed attempt ends the run quietly: there is no second attempt and the failure
// is not shown.
TEST(RuntimePackages, AFailedDownloadIsTriedAgainUnlessTheTaskWasCancelled)
{
    struct Case {
        const char* name;
        int failures;
        bool cancelAtFirstFailure;
        std::string message;
        int attempts;
        std::uint64_t installed;
    };
    const Case cases[] = {
        {"two failures, then success", 2, false, "no error", 3, 1},
        {"three failures", 3, false, packageName(1) + "\nHTTP 503", 3, 0},
        {"cancelled at the first failure", 3, true, "no error", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Computer computer({0, 2, 3, 4, 5});
        computer.plan.write(json::array({installs("package-0.exe", computer.markerText(1))}));
        lc::RuntimePackageSeams seams = computer.seams();
        std::atomic<bool> cancel{false};
        int attempts = 0;
        seams.download = [&](const std::wstring& url, const fs::path& path, const std::atomic<bool>& flag,
                             std::uint64_t cap) {
            // With two failures, attempts 1 and 2 throw and attempt 3 downloads the real file. The
            // counter also records how often the installer came back.
            if (++attempts <= c.failures) {
                // Set before the throw, so the flag is already up when the installer handles the
                // error and decides whether to try again.
                if (c.cancelAtFirstFailure) cancel = true;
                throw lc::HttpFailure(503);
            }
            lc::downloadFile(url, path, flag, {}, cap, 0, 0);
        };
        lc::RuntimeInstallResult result;
        EXPECT_EQ(messageOf([&] { result = computer.install(seams, &cancel); }), c.message);
        EXPECT_EQ(attempts, c.attempts);
        EXPECT_EQ(result.installed, c.installed);
    }
}

// DirectX takes two starts but counts as one installed package. The downloaded file first unpacks
// its content into a directx folder, hidden and without elevation. DXSETUP.exe is then run from
// that folder with elevation.
TEST(RuntimePackages, DirectXIsUnpackedHiddenThenItsVerifiedSetUpRunsElevated)
{
    Computer computer({1, 2, 3, 4, 5});
    const std::string setUp = utf8(lc::testing::signedProgram(L"microsoft.exe"));
    const fs::path cab = computer.plan.file(L"dxupdate.cab");
    // Plain data without a signature, which is accepted among the unpacked files. The next test
    // shows that a program under a .cab name is not.
    lc::testing::writeFile(cab, "MSCF cabinet bytes");
    computer.plan.write(json::array({
        {{"when", "package-0.exe /Q /T:"},
         {"unpack", json::array({json::array({setUp, "DXSETUP.exe"}), json::array({setUp, "DSETUP.dll"}),
                                 json::array({setUp, "dsetup32.dll"}), json::array({utf8(cab), "dxupdate.cab"})})}},
        installs("DXSETUP.exe /silent", computer.markerText(0)),
    }));
    std::vector<std::wstring> verbs;
    lc::RuntimePackageSeams seams = computer.seams();
    // Notes the verb and the window mode and then makes the real call, so the programs do run.
    // Mode 0 hides the window and 1 shows it normally. The verb must not be null, as a string is
    // built from it.
    seams.installer.shellExecute = [&](SHELLEXECUTEINFOW& info) {
        verbs.push_back(std::wstring(info.lpVerb) + L" " + std::to_wstring(info.nShow));
        return ShellExecuteExW(&info);
    };
    const auto result = computer.install(seams);
    EXPECT_EQ(result.installed, 1u);
    const auto runs = computer.plan.runs();
    // Asserted because the checks below read the second run by index.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(computer.installerRuns()[1], "DXSETUP.exe /silent");
    EXPECT_TRUE(runs[1]["folder"].get<std::string>().ends_with("\\directx")) << runs[1]["folder"];
    EXPECT_EQ(verbs, (std::vector<std::wstring>{L"open 0", L"runas 1"}));
    EXPECT_TRUE(computer.runFolders().empty());
}

// Each row puts one bad entry into an otherwise complete set of files. The check covers the whole
// folder, including files that DXSETUP.exe is not known to need, and goes by content, so a program
// named as a cabinet is found as well. DXSETUP.exe must not start in any row.
TEST(RuntimePackages, AnUnpackedProgramMicrosoftDidNotSignOrAFolderStopsDirectX)
{
    struct Case {
        const char* name;
        std::string source;
        std::string file;
        std::string message;
    };
    const std::string microsoft = utf8(lc::testing::signedProgram(L"microsoft.exe"));
    const std::string unsigned_ = utf8(lc::testing::fakeProgram());
    const Case cases[] = {
        {"an extra library", unsigned_, "xinput_helper.dll", "Подпись издателя Microsoft не подтверждена"},
        {"a program under a data name", unsigned_, "dxnt.cab", "Подпись издателя Microsoft не подтверждена"},
        {"another publisher's set-up library", utf8(lc::testing::signedProgram(L"other-publisher.exe")), "DSETUP.dll",
         "Подпись издателя Microsoft не подтверждена"},
        {"a folder among the unpacked files", "", "redist", "Недопустимый файл пакета"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Computer computer({1, 2, 3, 4, 5});
        json unpack = json::array();
        // If the row's bad file has one of these names, the good copy is left out, so the bad one
        // takes its place and two entries never claim the same name.
        for (const char* name : {"DXSETUP.exe", "DSETUP.dll", "dsetup32.dll"})
            if (c.file != name) unpack.push_back(json::array({microsoft, name}));
        unpack.push_back(json::array({c.source, c.file}));
        computer.plan.write(json::array(
            {{{"when", "/Q /T:"}, {"unpack", unpack}}, installs("DXSETUP.exe /silent", computer.markerText(0))}));
        EXPECT_EQ(messageOf([&] { computer.install(computer.seams()); }), packageName(0) + "\n" + c.message);
        EXPECT_EQ(computer.installerRuns().size(), 1u);  // the unpack only
        EXPECT_TRUE(computer.runFolders().empty());
    }
}

// An exit code other than 0 from the unpacker ends the run with that code in the message. A
// missing dsetup32.dll does so as well, although the two other files are properly signed. The
// single run in each row is the unpacking.
TEST(RuntimePackages, AFailedUnpackOrAMissingSetUpLibraryStopsDirectX)
{
    const std::string microsoft = utf8(lc::testing::signedProgram(L"microsoft.exe"));
    struct Case {
        const char* name;
        json unpackRule;
        std::string message;
    };
    const Case cases[] = {
        {"unpack fails", {{"when", "/Q /T:"}, {"exitCode", 5}}, "Ошибка распаковки DirectX (код 5)"},
        {"no dsetup32.dll",
         {{"when", "/Q /T:"},
          {"unpack", json::array({json::array({microsoft, "DXSETUP.exe"}), json::array({microsoft, "DSETUP.dll"})})}},
         "Не удалось открыть скачанный пакет"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Computer computer({1, 2, 3, 4, 5});
        computer.plan.write(json::array({c.unpackRule, installs("DXSETUP.exe", computer.markerText(0))}));
        EXPECT_EQ(messageOf([&] { computer.install(computer.seams()); }), packageName(0) + "\n" + c.message);
        EXPECT_EQ(computer.installerRuns().size(), 1u);
    }
}

// Extra files are placed in the run folder after each download, and the folder is inspected at the
// moment an installer is started. By then the installer must have removed what it did not put
// there.
TEST(RuntimePackages, AnythingPlacedBesideTheInstallersIsRemovedBeforeOneRuns)
{
    Computer computer({0, 3, 4, 5});
    computer.plan.write(json::array(
        {installs("package-0.exe", computer.markerText(1)), installs("package-1.exe", computer.markerText(2))}));
    lc::RuntimePackageSeams seams = computer.seams();
    fs::path runFolder;
    seams.download = [&](const std::wstring& url, const fs::path& path, const std::atomic<bool>& cancel,
                         std::uint64_t cap) {
        lc::downloadFile(url, path, cancel, {}, cap, 0, 0);
        // The folder's name is chosen inside the run, so it is learned here from the download path
        // and kept for the start seam below.
        runFolder = path.parent_path();
        // What another program of the player could put there: a library an
        // elevated installer would load from its own folder, and a folder.
        lc::testing::writeFile(runFolder / L"version.dll", "planted");
        fs::create_directories(runFolder / L"planted" / L"inner");
    };
    std::vector<bool> cleanAtStart;
    // Looks at the folder right before the real start. A check after the run would prove nothing,
    // because the whole folder is gone by then.
    seams.installer.shellExecute = [&](SHELLEXECUTEINFOW& info) {
        cleanAtStart.push_back(!fs::exists(runFolder / L"version.dll") && !fs::exists(runFolder / L"planted"));
        return ShellExecuteExW(&info);
    };
    EXPECT_EQ(computer.install(seams).installed, 2u);
    EXPECT_EQ(cleanAtStart, (std::vector<bool>{true, true}));
    EXPECT_TRUE(computer.runFolders().empty());
}

// ShellExecuteExW reports its reason through the last error, so the replacements set one before
// returning FALSE. A declined elevation has a message of its own, while other failures show the
// code, such as 2 for a file not found. The code must also travel with the exception, since
// callers can tell a refusal from a fault by it.
TEST(RuntimePackages, DecliningElevationEndsTheRunWithItsMessage)
{
    Computer computer({0, 2, 3, 4, 5});
    lc::RuntimePackageSeams seams = computer.seams();
    seams.installer.shellExecute = [](SHELLEXECUTEINFOW&) {
        SetLastError(ERROR_CANCELLED);
        return FALSE;
    };
    EXPECT_EQ(messageOf([&] { computer.install(seams); }), packageName(1) + "\nПодтверждение установки отменено");
    // Runs the whole installation a second time to read the code. This also shows that a failed
    // run releases the lock and leaves nothing that blocks the next.
    EXPECT_EQ(lc::testing::windowsCodeOf([&] { computer.install(seams); }), ERROR_CANCELLED);
    seams.installer.shellExecute = [](SHELLEXECUTEINFOW&) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    };
    EXPECT_EQ(messageOf([&] { computer.install(seams); }), packageName(1) + "\nНе удалось открыть установщик (2)");
    EXPECT_EQ(lc::testing::windowsCodeOf([&] { computer.install(seams); }), ERROR_FILE_NOT_FOUND);
}

// The run is refused before any package is handled, so the message carries no package name.
TEST(RuntimePackages, ASecondLauncherFindsTheLockTaken)
{
    Computer computer({0, 2, 3, 4, 5});
    // Opened without sharing, so any further attempt to open the lock file fails. The holder has
    // to stay alive until install has returned.
    const auto holder = lc::testing::holdFileOpen(computer.userData / L"runtime-install.lock", 60000, /*share=*/0);
    EXPECT_EQ(messageOf([&] { computer.install(computer.seams()); }),
              "Папка компонентов недоступна или занята другим окном лаунчера");
    EXPECT_TRUE(computer.plan.runs().empty());
}

// The first run waits in its own thread for a long installer while a second one tries the same
// data folder. Cancelling then ends the first run's wait but not the installer, which must not be
// killed halfway through its work.
TEST(RuntimePackages, WhileOneRunWaitsForItsInstallerASecondIsRefusedAndCancelEndsTheWait)
{
    Computer computer({0, 2, 3, 4, 5});
    lc::testing::ReadyEvent started;
    // The installer signals the event when it is running and then sleeps for ten minutes, far
    // longer than the test takes. The first run can therefore end only through the cancel.
    computer.plan.write(json::array(
        {{{"when", "package-0.exe"}, {"readyEvent", started.name()}, {"sleepMs", 600000}, {"exitCode", 0}}}));
    std::atomic<bool> cancel{false};
    lc::testing::LogWatch log;
    // Starts with values that no expected outcome has, so the checks for 0 and false prove that
    // install returned a result.
    lc::RuntimeInstallResult first{99, true};
    std::string firstMessage;
    // The thread writes first and firstMessage, so the test reads them only after the join.
    std::thread firstLauncher(
        [&] { firstMessage = messageOf([&] { first = computer.install(computer.seams(), &cancel); }); });
    ASSERT_TRUE(started.wait(60000));
    // The running installer's file stays held: it cannot be renamed away and
    // replaced (Windows would let the file of a running program be renamed).
    ASSERT_EQ(computer.runFolders().size(), 1u);
    const fs::path package = computer.runFolders()[0] / L"package-0.exe";
    EXPECT_FALSE(MoveFileW(package.c_str(), (computer.runFolders()[0] / L"renamed.exe").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));

    // Has its own mirror and plan and shares just the data folder with the first, so the refusal
    // must come from the lock in that folder.
    Computer second({0, 2, 3, 4, 5});
    lc::RuntimePackageSeams secondSeams = second.seams();
    secondSeams.userData = computer.userData.path();
    EXPECT_EQ(messageOf([&] { second.install(secondSeams); }),
              "Папка компонентов недоступна или занята другим окном лаунчера");

    cancel = true;
    firstLauncher.join();
    // A cancel is not an error. The run returns normally, and the installer that was left running
    // is not counted.
    EXPECT_EQ(firstMessage, "no error");
    EXPECT_EQ(first.installed, 0u);
    EXPECT_FALSE(first.restartPending);
    const auto runs = computer.plan.runs();
    ASSERT_EQ(runs.size(), 1u);
    const DWORD pid = runs[0]["pid"];
    // The process left behind is noted once in the log with its id, so it can still be traced
    // after the launcher has moved on.
    EXPECT_EQ(log.count("(process " + std::to_string(pid) + ") still runs"), 1u);
    // The installer was left running; the test ends it.
    const lc::UniqueHandle installer(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
    ASSERT_TRUE(installer);
    // A timeout of 0 only asks for the state. WAIT_TIMEOUT means that the process is still running
    // after the first run has returned.
    EXPECT_EQ(WaitForSingleObject(installer.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    TerminateProcess(installer.get(), 1);
    // Waits for the end of the process because Windows keeps the file of a running program locked,
    // and the temporary folders are removed when the test returns.
    WaitForSingleObject(installer.get(), 10000);
}

// The flag is already set when install is called. The run must return normally with a count of 0,
// ask the mirror for nothing and leave no folder.
TEST(RuntimePackages, ACancelBeforeTheDownloadsEndsQuietly)
{
    Computer computer({0, 2, 3, 4, 5});
    std::atomic<bool> cancel{true};
    lc::RuntimeInstallResult result;
    EXPECT_EQ(messageOf([&] { result = computer.install(computer.seams(), &cancel); }), "no error");
    EXPECT_EQ(result.installed, 0u);
    EXPECT_TRUE(computer.runFolders().empty());
    EXPECT_TRUE(lc::testing::mirrorAccesses(computer.mirror.name() + "/package-1.exe", 0).empty());
}

// Checks the real addresses, which the other tests replace. Only the beginning is compared, so the
// rest of an address may change. Each row's kind must equal its index, because packageName and the
// tests that change packages[1] depend on it.
TEST(RuntimePackages, TheBuiltInTableNamesTheSixPackagesOnMicrosoftsHosts)
{
    const auto& table = lc::runtimePackages();
    const std::vector<std::string> hosts = {"https://download.microsoft.com/download/",
                                            "https://download.microsoft.com/download/",
                                            "https://download.microsoft.com/download/",
                                            "https://download.microsoft.com/download/",
                                            "https://aka.ms/vc14/",
                                            "https://go.microsoft.com/fwlink/?LinkId=2085155"};
    // The list of hosts is read with the same index, so a row added to the table needs an entry
    // there as well.
    for (std::uint32_t kind = 0; kind < table.size(); ++kind) {
        EXPECT_EQ(table[kind].kind, kind);
        EXPECT_TRUE(lc::wideToUtf8(table[kind].url).starts_with(hosts[kind])) << kind;
    }
}

}  // namespace
