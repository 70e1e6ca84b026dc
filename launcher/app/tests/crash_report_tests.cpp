#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "builddata/support_host.h"
#include "core/files.h"
#include "launcher/app/crash_report.h"
#include "launcher/app/dialog_ids.h"
#include "launcher/app/tests/app_fixture.h"
#include "launcher/session/support_report.h"
#include "testing/support_service.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using lc::App;
using lc::GameExit;
using lc::kFailedSessionDialog;
using lc::testing::readFile;
using lc::testing::TempFolder;
using nlohmann::json;

// The support title heads both outcomes of a send; only the text below it tells delivery from
// failure. The prefix is completed with the report's identifier.
constexpr wchar_t kSupportTitle[] = L"Отчёт в поддержку";
constexpr wchar_t kDeliveredPrefix[] = L"Отчёт доставлен в поддержку. Номер: ";

// The report of a crashed game as the session events leave it.
json crashReport()
{
    // The evidence starts as "unconfirmed", so a test can tell whether building the document
    // replaced it. The exit code is the same 0xC0000005 that openFailedSession puts into the
    // failed exit.
    return {
        {"failureKind", "gameExit"},
        {"exceptionEvidence", "unconfirmed"},
        {"windowsExitCode", "0xC0000005"},
        {"processName", "gta_sa.exe"},
        {"gameProcessPreviouslyObserved", true},
        {"launcherVersion", "2.0.117"},
    };
}

// The event mixes a member that survives the filter of a sent report, faultModule, with one that
// does not, applicationVersion. The export and send tests rely on that difference.
json windowsEvent()
{
    return {{"source", "windows-application-error"}, {"faultModule", "other"}, {"faultModuleOffset", "0x1"},
            {"applicationVersion", "1.0.0.0"}};
}

// What Windows recorded of the failed process comes from the test; the
// failed-session dialog is open with the crash report.
struct Evidence {
    json value;
    bool throws;
    // Every exit the app asked about, in order. Its size shows how often the document was built
    // with a failed process present.
    std::vector<GameExit> asked;

    explicit Evidence(json evidence = nullptr, bool fails = false) : value(std::move(evidence)), throws(fails) {}

    // Takes seams that may already be filled in and replaces only crashEvidence. The lambda keeps
    // this, so the Evidence must neither move nor die before the app that holds the seams.
    lc::AppSeams seams(lc::AppSeams seams = {})
    {
        seams.crashEvidence = [this](const GameExit& exit) {
            // Recorded before the throw, so a collection that fails still counts as asked.
            asked.push_back(exit);
            if (throws) throw std::runtime_error("event log closed");
            return value;
        };
        return seams;
    }
};

// Puts the app into the state that export and send both require: the dialog, a report and a failed
// exit. It sets the fields directly and starts no game. Tests then take away one of the three to
// see what depends on it.
void openFailedSession(App& app, json report = crashReport())
{
    app.dialog = kFailedSessionDialog;
    app.sessionReport = std::move(report);
    app.failedExit = GameExit{4242, 133'000'000'000'000'000ull, L"c:\\games\\gta_sa.exe", 0xC0000005u,
                              133'000'000'100'000'000ull, {}};
}

// Each case names only the members that differ from the session report. An event outranks a dump
// as evidence, and the client's own report outranks both. Missing, malformed or failed evidence
// yields windowsDetailsAvailable false and leaves the other members alone.
TEST(CrashReportDocument, CompletesTheReportWithWhatWindowsRecorded)
{
    const json event = windowsEvent();
    const json dump = {{"faultModule", "other"}, {"shutdownAfterCleanExit", true}};
    json native = crashReport();
    native["nativeReportAvailable"] = true;
    native["exceptionEvidence"] = "native-client-report";
    json nativeAsText = crashReport();
    // The string "true" is not the boolean true, so this flag must not protect the evidence: it
    // still becomes "windows-event".
    nativeAsText["nativeReportAvailable"] = "true";

    const struct {
        const char* name;
        json report;
        json evidence;
        bool throws;
        json added;  // members the document gains or changes
    } cases[] = {
        {"an event", crashReport(), {{"event", event}, {"dump", dump}}, false,
         {{"windowsDetailsAvailable", true},
          {"windowsDetails", {{"event", event}, {"dump", dump}}},
          {"exceptionEvidence", "windows-event"}}},
        {"a dump alone", crashReport(), {{"dump", dump}}, false,
         {{"windowsDetailsAvailable", true},
          {"windowsDetails", {{"dump", dump}}},
          {"exceptionEvidence", "windows-minidump-metadata"}}},
        {"the client's own report keeps its evidence", native, {{"event", event}}, false,
         {{"windowsDetailsAvailable", true}, {"windowsDetails", {{"event", event}}}}},
        {"a client report flag that is no boolean", nativeAsText, {{"event", event}}, false,
         {{"windowsDetailsAvailable", true},
          {"windowsDetails", {{"event", event}}},
          {"exceptionEvidence", "windows-event"}}},
        {"no evidence", crashReport(), nullptr, false, {{"windowsDetailsAvailable", false}}},
        {"evidence that is no object", crashReport(), json::array({event}), false,
         {{"windowsDetailsAvailable", false}}},
        {"a collection that failed", crashReport(), {{"event", event}}, true, {{"windowsDetailsAvailable", false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Evidence evidence{c.evidence, c.throws};
        lc::testing::IsolatedApp isolated(evidence.seams());
        App& app = *isolated.app;
        openFailedSession(app, c.report);
        json expected = c.report;
        // update replaces members of the same name and adds the rest. In the first case
        // "unconfirmed" becomes "windows-event", while processName and the others stay.
        expected.update(c.added);
        EXPECT_EQ(lc::buildCrashReportDocument(app), expected);
        EXPECT_EQ(app.sessionReport, c.report);  // the session's own report stays as it was
        // Exactly one question per build, also in the case where the collection throws.
        ASSERT_EQ(evidence.asked.size(), 1u);
        EXPECT_EQ(evidence.asked[0].processId, 4242u);
        EXPECT_EQ(evidence.asked[0].exitCode, 0xC0000005u);
    }
}

TEST(CrashReportDocument, WithoutAFailedProcessIsTheSessionReportAsItIs)
{
    Evidence evidence{{{"event", windowsEvent()}}};
    lc::testing::IsolatedApp isolated(evidence.seams());
    App& app = *isolated.app;
    openFailedSession(app);
    // With no failed exit there is nothing to ask Windows about, so not even
    // windowsDetailsAvailable is added. Compare the next test, where an exit is present but empty
    // and the member appears as false.
    app.failedExit.reset();
    EXPECT_EQ(lc::buildCrashReportDocument(app), crashReport());
    EXPECT_TRUE(evidence.asked.empty());
}

TEST(CrashReportDocument, AnExitWindowsKnowsNothingOfHasNoWindowsDetails)
{
    // The real collection: an exit without process identity has no
    // evidence, and under Wine the event log has none either.
    lc::testing::IsolatedApp isolated;
    App& app = *isolated.app;
    openFailedSession(app);
    app.failedExit = GameExit{};
    json expected = crashReport();
    expected["windowsDetailsAvailable"] = false;
    EXPECT_EQ(lc::buildCrashReportDocument(app), expected);
}

// An export through the real file system, with the drive type and the write
// as the test decides.
struct Export {
    // Every drive root the app asked about, in order of the calls.
    std::vector<std::wstring> roots;
    // Read at the time of the call, so a test can change it between two exports of the same run.
    UINT driveType = DRIVE_FIXED;
    // Left empty, the file is really written; a test sets it to make the write fail.
    std::function<bool(HANDLE, std::string_view)> write;
    Evidence evidence{{{"event", windowsEvent()}}};
    TempFolder target;
    // Declared after evidence and target, so the app is destroyed before the fixtures its seams
    // refer to.
    std::unique_ptr<lc::testing::IsolatedApp> isolated;
    App* app = nullptr;

    // Both reportFile lambdas keep this, as the evidence seam does through its own object, so an
    // Export is used where it was built and is not copied or moved.
    Export()
    {
        lc::AppSeams seams = evidence.seams();
        seams.reportFile.driveType = [this](const std::wstring& root) {
            roots.push_back(root);
            return driveType;
        };
        seams.reportFile.write = [this](HANDLE file, std::string_view text) {
            if (write) return write(file, text);
            DWORD written = 0;
            // Success means that all bytes were accepted and flushed. A short write counts as
            // failure even when WriteFile itself returns true.
            return WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                   written == text.size() && FlushFileBuffers(file);
        };
        isolated = std::make_unique<lc::testing::IsolatedApp>(std::move(seams));
        app = isolated->app.get();
        json report = crashReport();
        report["gamePath"] = "C:\\Games\\Тревалон";  // saved as it is: only a sent report is filtered
        openFailedSession(*app, report);
    }
    fs::path file(const wchar_t* name = L"TREVALON-crash.json") const { return target / name; }
    // Lists whatever lies in the target folder under any name, so a leftover temporary file would
    // be noticed as well as the report.
    std::vector<fs::path> files() const
    {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(target.path())) found.push_back(entry.path());
        return found;
    }
};

TEST(CrashReportExport, WritesTheWholeUnfilteredDocumentIntoANewFile)
{
    Export run;
    ASSERT_TRUE(run.app->exportCrashReport(run.file().wstring()));
    const std::string saved = readFile(run.file());
    // Building the document a second time gives the same text because the evidence and the session
    // report have not changed since the export.
    EXPECT_EQ(saved, lc::dumpJson(lc::buildCrashReportDocument(*run.app)));
    // The file must start with the JSON itself, not with a UTF-8 byte order mark.
    EXPECT_NE(saved.substr(0, 3), "\xef\xbb\xbf");
    const json document = json::parse(saved);
    EXPECT_EQ(document.value("gamePath", ""), "C:\\Games\\Тревалон");
    EXPECT_EQ(document["windowsDetails"]["event"].value("applicationVersion", ""), "1.0.0.0");
    EXPECT_EQ(document.value("exceptionEvidence", ""), "windows-event");
    // Indented by two, keys in order, Cyrillic as UTF-8.
    EXPECT_EQ(saved.substr(0, 40), "{\n  \"exceptionEvidence\": \"windows-event\"");
    EXPECT_NE(saved.find("\"C:\\\\Games\\\\Тревалон\""), std::string::npos);
    ASSERT_FALSE(run.roots.empty());
    // The drive type is asked for the root of the target path, such as C:\, and not for the whole
    // path.
    EXPECT_EQ(run.roots.back(), run.file().root_path().wstring());
    // Saving leaves the report to be sent as it was.
    EXPECT_TRUE(run.app->supportReportId.empty());
    EXPECT_TRUE(run.app->supportReportBody.is_null());
}

TEST(CrashReportExport, NeverOverwritesAFile)
{
    Export run;
    ASSERT_TRUE(run.app->exportCrashReport(run.file().wstring()));
    const std::string first = readFile(run.file());
    // Changes the report so that an overwrite would show; with an unchanged one the old and new
    // files would be equal.
    run.app->sessionReport["processName"] = "tvlstarter.exe";
    EXPECT_FALSE(run.app->exportCrashReport(run.file().wstring()));
    EXPECT_EQ(readFile(run.file()), first);
    // A new name saves the report again.
    EXPECT_TRUE(run.app->exportCrashReport(run.file(L"second.json").wstring()));
    EXPECT_NE(readFile(run.file(L"second.json")), first);

    lc::testing::writeFile(run.file(L"player.json"), "the player's own file");
    EXPECT_FALSE(run.app->exportCrashReport(run.file(L"player.json").wstring()));
    EXPECT_EQ(readFile(run.file(L"player.json")), "the player's own file");
}

// One run serves all the refused paths, since each of them must leave the folder empty for the
// next. The first two use a valid local path and are refused for the drive type alone; the others
// report a fixed drive and are refused for their form.
TEST(CrashReportExport, APathOffThisMachineOrNotAbsoluteCreatesNothing)
{
    Export run;
    const std::wstring local = run.file().wstring();
    const std::wstring drive = local.substr(0, 2);  // "C:"
    const std::wstring rest = local.substr(2);      // "\users\...\TREVALON-crash.json"
    const struct {
        const char* name;
        std::wstring path;
        UINT driveType;
    } cases[] = {
        {"a mapped network drive", local, DRIVE_REMOTE},
        {"a mapped network drive in long form", L"\\\\?\\" + local, DRIVE_REMOTE},
        {"a UNC share", L"\\\\nas\\share\\TREVALON-crash.json", DRIVE_FIXED},
        {"a UNC share in long form", L"\\\\?\\UNC\\nas\\share\\TREVALON-crash.json", DRIVE_FIXED},
        {"a UNC share with forward slashes", L"//nas/share/TREVALON-crash.json", DRIVE_FIXED},
        {"a relative path", L"TREVALON-crash.json", DRIVE_FIXED},
        {"a path relative to the drive", drive + L"TREVALON-crash.json", DRIVE_FIXED},
        {"a path rooted on the current drive", rest, DRIVE_FIXED},
        {"an empty path", L"", DRIVE_FIXED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run.driveType = c.driveType;
        EXPECT_FALSE(run.app->exportCrashReport(c.path));
        EXPECT_TRUE(run.files().empty());
    }
    // The long form of a local path is a local path.
    run.driveType = DRIVE_FIXED;
    run.roots.clear();
    EXPECT_TRUE(run.app->exportCrashReport(L"\\\\?\\" + local));
    EXPECT_EQ(run.roots, std::vector<std::wstring>{drive + L"\\"});
}

// The failing write receives a real open file, so the app has to remove what it created. Each case
// gets its own Export and therefore an empty folder.
TEST(CrashReportExport, AWriteThatFailsPartWayLeavesNoFile)
{
    const struct {
        const char* name;
        std::function<bool(HANDLE, std::string_view)> write;
    } cases[] = {
        {"the disk fills up half-way",
         [](HANDLE file, std::string_view text) {
             DWORD written = 0;
             // Half the text reaches the file, for example 150 bytes of 301, and is flushed, so a
             // partial report really exists when failure is returned.
             WriteFile(file, text.data(), static_cast<DWORD>(text.size() / 2), &written, nullptr);
             FlushFileBuffers(file);
             return false;
         }},
        {"nothing could be written", [](HANDLE, std::string_view) { return false; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Export run;
        run.write = c.write;
        EXPECT_FALSE(run.app->exportCrashReport(run.file().wstring()));
        EXPECT_TRUE(run.files().empty());
    }
}

// The dialog and the report are tested apart: first a report under another dialog, then the right
// dialog with a null report. Either gap is enough to refuse.
TEST(CrashReportExport, NeedsTheFailedSessionDialogWithItsReport)
{
    for (const int dialog : {lc::kNoDialog, lc::kMessageDialog, lc::kSettingsDialog}) {
        SCOPED_TRACE(dialog);
        Export run;
        run.app->dialog = dialog;
        EXPECT_FALSE(run.app->exportCrashReport(run.file().wstring()));
        EXPECT_TRUE(run.files().empty());
    }
    Export run;
    run.app->sessionReport = nullptr;
    EXPECT_FALSE(run.app->exportCrashReport(run.file().wstring()));
    EXPECT_TRUE(run.files().empty());
}

// A launcher in normal mode whose support host is the run's stand-in service,
// with a failed session's dialog open.
struct Send {
    Evidence evidence{{{"event", windowsEvent()}}};
    // Members are built in this order, so the support host is already replaced when the player app
    // is constructed, and the app is gone before the override ends.
    lc::BuildValue<lc::SupportHost>::Override host{lc::supportHost,
                                                   lc::SupportHost{L"localhost", lc::testing::supportServicePort()}};
    lc::testing::PlayerApp player{evidence.seams()};
    App& app = *player.app;

    Send()
    {
        // The nickname goes into the body that is sent, and one that breaks the rule stops the
        // report from being prepared.
        app.model.nickname = L"Ivan_Petrov";
        openFailedSession(app);
    }
    // What the UI thread does when the task's end arrives.
    void finish()
    {
        // The join comes first, so the task has ended before its result is handled. The check lets
        // finish() also be called when no thread was started.
        if (app.taskThread.joinable()) app.taskThread.join();
        app.onTaskFinished();
    }
    bool busy()
    {
        std::lock_guard lock(app.taskMutex);
        return app.busy;
    }
};

TEST(SessionCrashSend, DeliversTheReportAndShowsItsNumberInTheDialog)
{
    Send run;
    run.app.sendSessionCrash();
    EXPECT_TRUE(run.app.reportSendPending);
    {
        // The inner block gives the mutex back before finish() joins; a task waiting for it could
        // otherwise never end.
        std::lock_guard lock(run.app.taskMutex);
        EXPECT_EQ(run.app.taskTitle, L"Отправляем отчёт в поддержку");
        EXPECT_TRUE(run.app.progressShown);
    }
    const std::string id = run.app.supportReportId;
    // The identifier is 32 lowercase hexadecimal digits, and the service files the request under
    // the same one.
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    run.finish();
    EXPECT_FALSE(run.app.reportSendPending);
    EXPECT_EQ(run.app.dialog, kFailedSessionDialog);
    EXPECT_EQ(run.app.messageTitle, kSupportTitle);
    EXPECT_EQ(run.app.messageText, kDeliveredPrefix + lc::utf8ToWide(id));

    const auto received = lc::testing::supportRequests(id);
    ASSERT_EQ(received.size(), 1u);
    const json body = json::parse(received[0].body);
    EXPECT_EQ(body, run.app.supportReportBody);
    EXPECT_EQ(body.value("nickname", ""), "Ivan_Petrov");
    EXPECT_EQ(body["report"].value("exceptionEvidence", ""), "windows-event");
    EXPECT_EQ(body["report"]["windowsDetails"]["event"].value("faultModule", ""), "other");
    // The filter reaches into nested objects: faultModule arrives, applicationVersion does not,
    // though an export keeps it.
    EXPECT_FALSE(body["report"]["windowsDetails"]["event"].contains("applicationVersion"));
}

TEST(SessionCrashSend, ARetrySendsTheSameIdentifierAndTheSameBytes)
{
    Send run;
    const std::string id = lc::testing::uniqueReportId();
    // Setting the identifier beforehand lets the replies be scripted for it. A send keeps an
    // identifier that is already there, which is also what makes a retry reuse it.
    run.app.supportReportId = id;
    // The first request gets 503 and counts as failed, the second gets 201 and counts as
    // delivered.
    lc::testing::scriptSupportReplies(id, {{503, ""}, {201}});
    run.app.sendSessionCrash();
    run.finish();
    EXPECT_EQ(run.app.dialog, kFailedSessionDialog);
    EXPECT_EQ(run.app.messageTitle, kSupportTitle);
    EXPECT_EQ(run.app.messageText, lc::utf8ToWide(lc::kCrashReportSendFailedText));
    const json prepared = run.app.supportReportBody;

    // The report changing meanwhile does not change what is sent.
    run.app.sessionReport["processName"] = "tvlstarter.exe";
    // Had the retry built the document anew, the evidence would now be missing and the body would
    // differ from the first.
    run.evidence.value = nullptr;
    run.app.sendSessionCrash();
    run.finish();
    EXPECT_EQ(run.app.messageText, kDeliveredPrefix + lc::utf8ToWide(id));
    EXPECT_EQ(run.app.supportReportId, id);
    EXPECT_EQ(run.app.supportReportBody, prepared);
    EXPECT_EQ(run.evidence.asked.size(), 1u);  // the document was built once

    const auto received = lc::testing::supportRequests(id);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].body, received[1].body);
    EXPECT_EQ(received[0].body, lc::crashReportBodyText(prepared));
}

// A refused send leaves no trace: no task, no identifier and no prepared body that a later send
// could pick up.
TEST(SessionCrashSend, IsIgnoredOutsideTheFailedSessionDialogAndInIsolatedMode)
{
    for (const int dialog : {lc::kNoDialog, lc::kMessageDialog}) {
        SCOPED_TRACE(dialog);
        Send run;
        run.app.dialog = dialog;
        run.app.sendSessionCrash();
        EXPECT_FALSE(run.app.reportSendPending);
        EXPECT_FALSE(run.busy());
        EXPECT_TRUE(run.app.supportReportId.empty());
        EXPECT_TRUE(run.app.supportReportBody.is_null());
    }
    {
        Send run;
        run.app.sessionReport = nullptr;
        run.app.sendSessionCrash();
        EXPECT_FALSE(run.busy());
        EXPECT_TRUE(run.app.supportReportId.empty());
    }
    Evidence evidence{{{"event", windowsEvent()}}};
    // The dialog, report and nickname are all in order here, so isolated mode is the only thing
    // left to stop the send.
    lc::testing::IsolatedApp isolated(evidence.seams());
    App& app = *isolated.app;
    app.model.nickname = L"Ivan_Petrov";
    openFailedSession(app);
    app.sendSessionCrash();
    EXPECT_FALSE(app.reportSendPending);
    EXPECT_TRUE(app.supportReportId.empty());
    std::lock_guard lock(app.taskMutex);
    EXPECT_FALSE(app.busy);
}

// Preparation fails before a task starts. The send goes through dispatchAction, which turns the
// failure into a message dialog in place of the failed-session one, unlike a delivery failure,
// which keeps that dialog.
TEST(SessionCrashSend, AReportThatCannotBePreparedIsReportedByTheActionAndNothingIsPending)
{
    const struct {
        const char* name;
        const wchar_t* nickname;
        json report;
    } cases[] = {
        {"a nickname that breaks the rule", L"ivan", crashReport()},
        {"a report that filters to nothing", L"Ivan_Petrov", {{"gamePath", "C:\\Games"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Send run;
        // Without a failed process the document gains nothing.
        run.app.failedExit.reset();
        run.app.model.nickname = c.nickname;
        run.app.sessionReport = c.report;
        run.app.dispatchAction("send-crash");
        EXPECT_EQ(run.app.dialog, lc::kMessageDialog);
        EXPECT_EQ(run.app.messageTitle, L"Не удалось выполнить действие");
        EXPECT_EQ(run.app.messageText, lc::utf8ToWide(lc::kCrashReportSendFailedText));
        EXPECT_FALSE(run.app.reportSendPending);
        EXPECT_FALSE(run.busy());
        EXPECT_TRUE(run.app.supportReportBody.is_null());
    }
}

TEST(SessionCrashSend, AThreadThatCannotStartLeavesNothingPending)
{
    Evidence evidence{{{"event", windowsEvent()}}};
    lc::AppSeams seams = evidence.seams();
    seams.startThread = lc::testing::failingThreadStart;
    lc::testing::PlayerApp player(std::move(seams));
    App& app = *player.app;
    app.model.nickname = L"Ivan_Petrov";
    openFailedSession(app);
    // Called directly and not as an action, so the exception reaches the test. The flags must have
    // been taken back by then, or the launcher would stay busy with a task that does not exist.
    EXPECT_THROW(app.sendSessionCrash(), std::system_error);
    EXPECT_FALSE(app.reportSendPending);
    // Declared last, so the mutex is released before player is destroyed.
    std::lock_guard lock(app.taskMutex);
    EXPECT_FALSE(app.busy);
}

}  // namespace
