// The folder job in this process: verify and install from manifests against
// the run's nginx mirror, the own-folder check of a bundle, the wait for
// another process and the start of the next program.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

#include "core/files.h"
#include "core/text.h"
#include "install/manifest.h"
#include "install/tests/install_fixture.h"
#include "testing/fake_program.h"
#include "testing/helper_process.h"
#include "testing/log_watch.h"
#include "testing/synthetic_build.h"
#include "testing/temp_folder.h"
#include "updater/folder_job.h"
#include "updater/updater.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace lc::testing;

// A small build published on the mirror, its manifest saved as a file.
struct PublishedBuild {
    PublishedBuild() : build(firstBuild(gameRecipe(12, 0), buildVersion(1)))
    {
        writeFile(manifestFile, mirror.publish(build));
    }
    // Writes the files directly, without the updater, so the verify tests start from a folder that
    // owes nothing to the install code.
    void installInto(const fs::path& folder) const
    {
        for (const SyntheticFile& file : build.files) writeFile(folder / lc::utf8ToWide(file.path), file.content);
    }
    PlainMirror mirror;
    TempFolder temp;
    SyntheticBuild build;
    // Uses temp, so it must stay declared after it: members are initialised in declaration order,
    // and the constructor body then writes to this path.
    fs::path manifestFile = temp / L"manifest.json";
};

// Throws when the report is absent or is not JSON, which fails the calling test.
json report(const fs::path& folder)
{
    return json::parse(readFile(folder / lc::kVerificationReportName));
}

TEST(FolderJobVerify, ACompleteFolderPassesAndTheReportSaysSo)
{
    PublishedBuild published;
    TempFolder target;
    published.installInto(target.path());
    lc::Updater updater;
    updater.manifestPath = published.manifestFile.native();
    updater.targetDir = target.path().native();
    updater.verify = true;
    // Not headless, because a headless run leaves the closing title and detail unset and both are
    // checked below.
    updater.noLaunch = true;
    EXPECT_EQ(updater.execute(), 0);
    const std::size_t files = published.build.files.size();
    EXPECT_EQ(report(target.path()), (json{{"checked", files}, {"good", files}, {"missing", 0}, {"damaged", 0}}));
    // The parsed comparison ignores layout, so this pins the raw start: brace, line feed, two
    // spaces of indent, the nine characters of the quoted key, colon and space make 15.
    EXPECT_EQ(readFile(target / lc::kVerificationReportName).substr(0, 15), "{\n  \"checked\": ");
    const lc::UpdaterStatus status = updater.status();
    EXPECT_EQ(status.title, L"Готово");
    EXPECT_EQ(status.detail, L"Файлы проверены");
    EXPECT_EQ(status.progress, 1.0);
    EXPECT_FALSE(status.failed);
    EXPECT_TRUE(updater.finished.load());
}

TEST(FolderJobVerify, AMissingFileIsReportedFirstThenFailsTheJob)
{
    PublishedBuild published;
    TempFolder target;
    published.installInto(target.path());
    fs::remove(target / lc::utf8ToWide(published.build.files.back().path));
    lc::Updater updater;
    updater.manifestPath = published.manifestFile.native();
    updater.targetDir = target.path().native();
    updater.verify = true;
    updater.headless = true;
    EXPECT_EQ(updater.execute(), 1);
    // The report can be read although the job returned 1, which shows that it is written before
    // the failure is raised.
    EXPECT_EQ(report(target.path()).at("missing"), 1);
    const lc::UpdaterStatus status = updater.status();
    // Unlike the success texts, the failure title and detail are set in a headless run too.
    EXPECT_EQ(status.title, L"Ошибка обновления");
    EXPECT_EQ(status.detail, L"File verification failed");
    EXPECT_TRUE(status.failed);
    EXPECT_TRUE(updater.finished.load());
}

TEST(FolderJobManifest, AManifestThatIsNotJsonFailsBeforeTheTargetCheck)
{
    // Neither case sets targetDir. The broken text must fail in the parser first; the null row
    // stands for the valid published manifest, so there the missing target is what surfaces.
    const struct {
        const char* text;
        bool parserMessage;
    } cases[] = {{"{not json", true}, {nullptr, false}};
    PublishedBuild published;
    for (const auto& c : cases) {
        TempFolder temp;
        const fs::path manifest = c.text ? temp / L"bad.json" : published.manifestFile;
        if (c.text) writeFile(manifest, c.text);
        lc::Updater updater;
        updater.manifestPath = manifest.native();
        updater.headless = true;
        EXPECT_EQ(updater.execute(), 1);
        const std::wstring detail = updater.status().detail;
        // The parser's wording belongs to the JSON library, so the test asks just that it is not
        // the target message.
        if (c.parserMessage)
            EXPECT_NE(detail, L"--target is required with --manifest");
        else
            EXPECT_EQ(detail, L"--target is required with --manifest");
    }
}

TEST(FolderJobInstall, InstallsTheBuildFromTheMirrorWithProgress)
{
    PublishedBuild published;
    TempFolder temp;
    // This folder does not exist yet; the install has to create it.
    const fs::path target = temp / L"game";
    lc::Updater updater;
    updater.manifestPath = published.manifestFile.native();
    updater.targetDir = target.native();
    updater.headless = true;
    EXPECT_EQ(updater.execute(), 0) << lc::wideToUtf8(updater.status().detail);
    for (const SyntheticFile& file : published.build.files)
        EXPECT_EQ(readFile(target / lc::utf8ToWide(file.path)), file.content) << file.path;
    // Headless: the result texts of a window run are not set.
    const lc::UpdaterStatus status = updater.status();
    EXPECT_EQ(status.title, L"Обновление программы...");
    const std::wstring count = std::to_wstring(published.build.files.size());
    EXPECT_EQ(status.detail, L"Файл " + count + L" / " + count);
    EXPECT_EQ(status.progress, 1.0);
}

TEST(FolderJobProgress, CountersAndFractionsFollowTheirRules)
{
    lc::Updater updater;
    // The arguments are files done, file count, bytes done and byte total. The text names the file
    // in progress, done + 1 capped at the count: 3 of 3 stays 3, while 0 of 4 shows 1.
    updater.onInstallProgress(3, 3, 0, 0);
    EXPECT_EQ(updater.status().detail, L"Файл 3 / 3");  // never past the count
    EXPECT_EQ(updater.status().progress, 1.0);        // nothing to fetch is all done
    updater.onInstallProgress(0, 4, 25, 100);
    EXPECT_EQ(updater.status().detail, L"Файл 1 / 4");
    // The fraction follows the bytes, 25 / 100, and not the files, which would give 0 / 4.
    EXPECT_EQ(updater.status().progress, 0.25);
    // Verification shows the plain count without adding one, and a total of 0 counts as complete
    // instead of dividing by zero.
    updater.onVerifyProgress(0, 0);
    EXPECT_EQ(updater.status().title, L"Проверка файлов...");
    EXPECT_EQ(updater.status().detail, L"Проверено 0 / 0");
    EXPECT_EQ(updater.status().progress, 1.0);
    // Bundle progress sets the detail and the fraction, 1 / 8 = 0.125, but leaves the title of the
    // previous call, so the order of these calls matters.
    updater.onBundleProgress(1, 8);
    EXPECT_EQ(updater.status().title, L"Проверка файлов...");  // unchanged
    EXPECT_EQ(updater.status().detail, L"Проверка TREVALON: 1 / 8");
    EXPECT_EQ(updater.status().progress, 0.125);
}

// A bundle folder: files listed in "build-manifest.json" beside them.
struct Bundle {
    Bundle()
    {
        SyntheticBuild bundle = firstBuild(gameRecipe(6, 0), "bundle-1");
        // The address is a placeholder that nothing serves: the own-folder check compares local
        // files with the manifest and needs no download.
        writeFile(folder / lc::kBundleManifestName, manifestText(bundle, "https://localhost/unused/"));
        for (const SyntheticFile& file : bundle.files) writeFile(folder / lc::utf8ToWide(file.path), file.content);
        firstFile = folder / lc::utf8ToWide(bundle.files.front().path);
    }
    TempFolder folder;
    fs::path firstFile;
};

TEST(FolderJobOwnFolder, ACompleteBundlePassesAndADamagedOneStopsTheJob)
{
    for (const bool damaged : {false, true}) {
        Bundle bundle;
        // The manifest is already written and still describes the original content, so this
        // overwrite makes the two disagree.
        if (damaged) writeFile(bundle.firstFile, "changed");
        lc::Updater updater;
        updater.baseDir = bundle.folder.path().native();
        updater.noLaunch = true;
        EXPECT_EQ(updater.execute(), damaged ? 1 : 0);
        const lc::UpdaterStatus status = updater.status();
        if (damaged) {
            EXPECT_EQ(status.detail, L"TREVALON bundle was modified or is incomplete");
        } else {
            EXPECT_EQ(status.title, L"Запуск TREVALON...");
            // The detail is left over from the last bundle progress call. rfind with position 0 is
            // a starts-with test, so the counters themselves are not pinned.
            EXPECT_EQ(status.detail.rfind(L"Проверка TREVALON: ", 0), 0u);
        }
    }
}

TEST(FolderJobNextProgram, StartsTheLauncherBesideItWithItsPathAloneInItsFolder)
{
    TempFolder folder;
    // Declared after folder and so destroyed before it, while the directory still exists.
    const ProgramsOfFolderEnd ends(folder.path());
    const FakePlan plan;
    const ReadyEvent started;
    plan.write(json::array({{{"readyEvent", started.name()}}}));
    const fs::path next = placeFakeProgram(folder.path(), L"TrevalonLauncher.exe");
    lc::Updater updater;
    updater.baseDir = folder.path().native();  // no bundle manifest: nothing to check
    EXPECT_EQ(updater.execute(), 0);
    // execute returns without waiting for the program it started, so the recorded runs are read
    // only once the program has signalled; an assertion stops the test if it does not.
    ASSERT_TRUE(started.wait(20000));
    const auto runs = plan.runs();
    ASSERT_EQ(runs.size(), 1u);
    // Equality with the quoted path alone proves that no further argument is passed.
    EXPECT_EQ(lc::utf8ToWide(runs[0].at("commandLine").get<std::string>()), lc::quoteArgument(next.native()));
    // Compares the directories themselves, so a different spelling of the same path still passes.
    EXPECT_TRUE(fs::equivalent(lc::utf8ToWide(runs[0].at("folder").get<std::string>()), folder.path()));
}

TEST(FolderJobNextProgram, TheServicePresetStartsTheUpdaterAndRestartNamesAnother)
{
    TempFolder folder;
    const ProgramsOfFolderEnd ends(folder.path());
    const FakePlan plan;
    const ReadyEvent first;
    plan.write(json::array({{{"readyEvent", first.name()}}}));
    placeFakeProgram(folder.path(), L"TrevalonUpdater.exe");
    // Placed in a subfolder under another name, so it can be started only through restartPath and
    // not by the search beside the service.
    const fs::path other = placeFakeProgram(folder / L"other", L"chosen.exe");
    {
        lc::Updater service(lc::kServiceUpdaterPreset);
        service.baseDir = folder.path().native();
        EXPECT_EQ(service.execute(), 0);
        ASSERT_TRUE(first.wait(20000));
    }
    // A fresh event, since the first one has already been signalled and could not prove a second
    // start.
    const ReadyEvent second;
    plan.write(json::array({{{"readyEvent", second.name()}}}));
    lc::Updater service(lc::kServiceUpdaterPreset);
    service.baseDir = folder.path().native();
    service.restartPath = other.native();
    EXPECT_EQ(service.execute(), 0);
    ASSERT_TRUE(second.wait(20000));
    const auto runs = plan.runs();
    // The record spans both plans, in order of start: the default program first, then the one
    // named by restartPath.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_NE(runs[0].at("program").get<std::string>().find("TrevalonUpdater.exe"), std::string::npos);
    EXPECT_NE(runs[1].at("program").get<std::string>().find("chosen.exe"), std::string::npos);
}

TEST(FolderJobNextProgram, AFolderOrAMissingFileIsNoProgram)
{
    TempFolder folder;
    // A directory with the launcher's name: mere existence of the path must not be enough.
    fs::create_directories(folder / L"TrevalonLauncher.exe");
    // The empty restart path falls back to the launcher name in baseDir and meets the directory;
    // the other names a file that does not exist. Both must give the same message.
    for (const std::wstring restart : {std::wstring(), (folder / L"missing.exe").native()}) {
        lc::Updater updater;
        updater.baseDir = folder.path().native();
        updater.restartPath = restart;
        EXPECT_EQ(updater.execute(), 1);
        EXPECT_EQ(updater.status().detail, L"Next launcher executable is missing");
    }
}

TEST(FolderJobWait, WaitsForTheNamedProcessToEnd)
{
    PublishedBuild published;
    TempFolder target;
    published.installInto(target.path());
    // The sleep should outlast a verification that skipped the wait, in which case the last check
    // would find the helper still active.
    HelperProcess helper(helperProgram(), {L"sleep", L"1500"});
    lc::Updater updater;
    updater.manifestPath = published.manifestFile.native();
    updater.targetDir = target.path().native();
    updater.verify = true;
    updater.headless = true;
    updater.waitPid = helper.id();
    EXPECT_EQ(updater.execute(), 0);
    // The job began only after the helper had ended.
    EXPECT_NE(helper.wait(0), STILL_ACTIVE);
}

TEST(FolderJobWait, ACancelWhileWaitingEndsTheJobAsCancelled)
{
    HelperProcess helper(helperProgram(), {L"sleep", L"60000"});
    lc::Updater updater;
    // An unreadable path on purpose: ending with "Cancelled" and not a read error shows that the
    // wait comes before the manifest is opened.
    updater.manifestPath = L"Z:\\never\\read.json";
    updater.headless = true;
    updater.waitPid = helper.id();
    // Set before execute, so the wait meets the request straight away and the test does not sit
    // through the helper's 60 seconds.
    updater.cancelRequested = true;
    EXPECT_EQ(updater.execute(), 1);
    const lc::UpdaterStatus status = updater.status();
    EXPECT_EQ(status.title, L"Отменено");
    EXPECT_EQ(status.detail, L"Cancelled");
    // Cancelling gives up the wait but leaves the other process running.
    EXPECT_EQ(helper.wait(0), STILL_ACTIVE);
}

TEST(FolderJobWait, NoWaitForItsOwnProcessOrOneThatHasEnded)
{
    DWORD ended = 0;
    {
        HelperProcess helper(helperProgram(), {L"exit", L"0"});
        ASSERT_EQ(helper.wait(20000), 0u);
        // Just the number is kept; the helper object is gone by the time the id is used.
        ended = helper.id();
    }
    // Waiting for its own process could not end by itself, and an ended one leaves nothing to wait
    // for. Both runs must go on to the manifest and fail there.
    for (const DWORD pid : {GetCurrentProcessId(), ended}) {
        lc::Updater updater;
        updater.manifestPath = L"Z:\\no\\such\\manifest.json";
        updater.headless = true;
        updater.waitPid = pid;
        updater.cancelRequested = true;  // a wait would end as "Cancelled"
        EXPECT_EQ(updater.execute(), 1);
        EXPECT_NE(updater.status().detail, L"Cancelled");
    }
}

TEST(FolderJobWait, AProcessThatExistsButCannotBeOpenedIsLogged)
{
    // ERROR_INVALID_PARAMETER is how OpenProcess reports an id with no process, the normal case of
    // one that has already ended, so no note is due. Access denied, error 5, means the process
    // exists and the job goes on without waiting for it.
    EXPECT_FALSE(lc::waitRefusalNote(1234, ERROR_INVALID_PARAMETER).has_value());
    const auto note = lc::waitRefusalNote(1234, ERROR_ACCESS_DENIED);
    ASSERT_TRUE(note.has_value());
    EXPECT_NE(note->find("1234"), std::string::npos);
    EXPECT_NE(note->find("error 5"), std::string::npos);
}

TEST(FolderJobFailure, TheMessageIsLogged)
{
    TempFolder temp;
    const fs::path manifest = temp / L"updater-log-probe.json";
    writeFile(manifest, "[]");
    // Created before the run so that it covers the lines the run writes.
    const LogWatch log;
    lc::Updater updater;
    updater.manifestPath = manifest.native();
    updater.headless = true;
    EXPECT_EQ(updater.execute(), 1);
    // The text is taken from the status, so the test does not depend on which step refuses the
    // manifest. A count of exactly 1 also rules out logging the same failure twice.
    EXPECT_EQ(log.count(lc::wideToUtf8(updater.status().detail)), 1u);
}

}  // namespace
