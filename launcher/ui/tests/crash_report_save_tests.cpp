/*
 * Checks the "save-crash" action, which writes a failed session's report to a file the player
 * picks. SaveRun builds a launcher whose port answers the file chooser with a set path and records
 * the choosers and message boxes, so a test reads the outcome from the port and from the file on
 * disk. The seams must be filled before the PlayerApp is built, because they are moved into it;
 * the dialog and the report are set on the finished App.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/files.h"
#include "launcher/app/dialog_ids.h"
#include "launcher/app/tests/app_fixture.h"
#include "launcher/app/tests/recording_ui_port.h"
#include "testing/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using lc::App;
using nlohmann::json;

// Shown when the chosen name cannot be used, here because the file already exists.
constexpr wchar_t kRetryText[] = L"Выберите новое имя файла в доступной локальной папке.";

// A player's launcher with a failed session's report and a chooser that
// answers with a file in the test's folder.
struct SaveRun {
    // Shared with the App through the seams, so the test can read what was recorded and change
    // saveAnswer between dispatches.
    std::shared_ptr<lc::testing::RecordingUiPort> port = std::make_shared<lc::testing::RecordingUiPort>();
    std::unique_ptr<lc::testing::PlayerApp> player;
    // Borrowed from player, which owns the App.
    App* app = nullptr;
    lc::testing::TempFolder target;

    SaveRun()
    {
        lc::AppSeams seams;
        seams.ui = port;
        // Returns a json null, so the report holds just what the test puts into sessionReport.
        seams.crashEvidence = [](const lc::GameExit&) { return json(); };
        player = std::make_unique<lc::testing::PlayerApp>(std::move(seams));
        app = player->app.get();
        app->dialog = lc::kFailedSessionDialog;
        app->sessionReport = {{"failureKind", "gameExit"}, {"windowsExitCode", "0xC0000005"}};
        port->saveAnswer = (target / L"report.json").wstring();
    }
};

TEST(SaveCrashReport, OffersTheChooserForTheFailedSessionsReportAndSavesANewFile)
{
    SaveRun run;
    run.app->dispatchAction("save-crash");
    // ASSERT ends the test here if no chooser was recorded; the lines below index element 0.
    ASSERT_EQ(run.port->saveChoosers.size(), 1u);
    EXPECT_EQ(run.port->saveChoosers[0].title, L"Сохранить отчёт об этом сбое на компьютере");
    ASSERT_EQ(run.port->saveChoosers[0].filter.size(), 1u);
    EXPECT_EQ(run.port->saveChoosers[0].filter[0].label, L"Отчёт о сбое (*.json)");
    EXPECT_EQ(run.port->saveChoosers[0].filter[0].pattern, L"*.json");
    EXPECT_EQ(run.port->saveNames[0], L"TREVALON-crash.json");
    const json saved = json::parse(lc::readFileText(run.target / L"report.json"));
    // A missing key gives an empty string, so the comparison fails instead of throwing.
    EXPECT_EQ(saved.value("windowsExitCode", std::string()), "0xC0000005");
    EXPECT_TRUE(run.port->boxes.empty());

    // The same name again: the file is never overwritten, and the player is
    // asked for another name.
    run.app->dispatchAction("save-crash");
    ASSERT_EQ(run.port->boxes.size(), 1u);
    EXPECT_EQ(run.port->boxes[0].text, kRetryText);
    EXPECT_EQ(run.port->boxes[0].caption, L"TREVALON");
    // MB_ICONINFORMATION is a signed constant; the cast avoids comparing signed with unsigned.
    EXPECT_EQ(run.port->boxes[0].flags, static_cast<UINT>(MB_ICONINFORMATION));

    // A cancelled chooser writes nothing and says nothing.
    run.port->saveAnswer.clear();
    run.app->dispatchAction("save-crash");
    // The count is still 1 from the second save, as the port keeps its records for the whole run.
    EXPECT_EQ(run.port->boxes.size(), 1u);
}

TEST(SaveCrashReport, NothingIsOfferedWithoutTheDialogAndItsReport)
{
    // Each row breaks one of the two conditions and leaves the other met, so both are tested
    // separately.
    const struct {
        const char* what;
        int dialog;
        json report;
    } cases[] = {
        {"another dialog", lc::kMessageDialog, {{"failureKind", "gameExit"}}},
        {"the dialog without a report", lc::kFailedSessionDialog, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SaveRun run;
        // The SaveRun constructor has already set a dialog and a report that would allow saving;
        // both are replaced before the dispatch.
        run.app->dialog = c.dialog;
        run.app->sessionReport = c.report;
        run.app->dispatchAction("save-crash");
        EXPECT_TRUE(run.port->saveChoosers.empty());
        EXPECT_FALSE(fs::exists(run.target / L"report.json"));
    }
}

}  // namespace
