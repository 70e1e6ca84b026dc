// The message, failed-session, packages, help and privacy dialogs: their
// pictures checked by pixels in known regions, their buttons found where
// they are drawn, the privacy text's scrolling and the rows their buttons
// reach. Each dialog is also saved under the build's screenshots folder for a
// look by eye.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "builddata/privacy_policy.h"
#include "core/text.h"
#include "launcher/app/dialog_ids.h"
#include "launcher/ui/tests/paint_fixture.h"
#include "launcher/ui/tests/ui_fixture.h"

namespace lc::painttest {
namespace {

using nlohmann::json;
using Ids = std::vector<std::string>;

// The plain button's colour below follows from this one: alpha 0x1F is 31/255, about 0.12, so red
// is 9 + 246 * 0.12 = 39, green 22 + 233 * 0.12 = 50 and blue 37 + 218 * 0.12 = 64. Changing the
// panel's fill means working out both constants again.
constexpr Rgb kPanel{9, 22, 37};
// "#1FFFFFFF" and "#FF2563EB" buttons over the panel.
constexpr Rgb kPlainButton{39, 50, 64};
// The alpha byte is FF, so the panel does not show through and the colour is just the hex digits:
// 0x25, 0x63, 0xEB.
constexpr Rgb kBlueButton{37, 99, 235};
// The main screen under the "#99000000" shade is far darker than any button.
constexpr int kShadeCeiling = 110;

// A canvas point and the widget a click there must reach.
struct Click {
    // An empty id means that no region may answer at this point, as outside a dialog's panel.
    const char* id;
    float x;
    float y;
};

// The centre of a box, where a player clicks.
Click centreOf(const char* id, Box box)
{
    // For example {450, 1830, 1700, 150} gives 450 + 850 = 1300 and 1830 + 75 = 1905.
    return {id, box.x + box.width / 2, box.y + box.height / 2};
}

// A report of a session that failed after the game was seen.
json crashReport()
{
    return {{"gameProcessPreviouslyObserved", true}, {"processName", "trevalon.exe"}, {"windowsExitCode", "0xC0000005"}};
}

// The same failure before the game came up: the starter gave up.
json startupReport()
{
    // The observed flag is present and false, and the starter ended with code 1. isStartupFailure
    // asks for both, so this report changes the first button's label where crashReport does not.
    return {{"gameProcessPreviouslyObserved", false},
            {"processName", "tvlstarter.exe"},
            {"windowsExitCode", "0x00000001"}};
}

// Each test puts the app into a dialog's state, compares the ids of the painted regions, clicks
// points through the app's own hit test and then samples colours from a captured frame. Boxes and
// points are in canvas units and repeat the painter's layout as literals, so moving a button means
// changing the numbers here too.
class DialogTest : public PaintedApp {
protected:
    // Answers from the regions of the last painted frame, so paint after changing the dialog and
    // before asking.
    std::string clicked(float x, float y) const { return app.hitTest(x, y); }

    void expectClicks(const std::vector<Click>& clicks)
    {
        // The regions must belong to the dialog as it is now, not to the frame painted before the
        // test changed it.
        app.paintFrame(false);
        for (const Click& c : clicks) EXPECT_EQ(clicked(c.x, c.y), c.id) << "at " << c.x << ", " << c.y;
    }

    // Near-white pixels inside box: strokes of text, on the panel and on
    // either button fill alike.
    static int lightPixels(const PixelFrame& frame, Box box)
    {
        // Samples every third canvas unit both ways, so the result counts samples and not the
        // area: a box of 1500 x 120 gives 500 * 40 = 20000 of them. The minimum counts in the
        // tests are shares of such totals.
        int count = 0;
        for (float y = box.y; y < box.y + box.height; y += 3)
            for (float x = box.x; x < box.x + box.width; x += 3) {
                const Rgb c = at(frame, x, y);
                // The darkest channel decides, which keeps the fills out: it is 9 on the panel, 39
                // on a plain button and 37 on a blue one, though the blue button's own blue
                // reaches 235. Only a pixel light in all three channels passes 130.
                if (std::min({c.r, c.g, c.b}) > 130) ++count;
            }
        return count;
    }

    // Writes the dialog's state straight into the app, so no session has to run and fail. The
    // report alone decides which buttons appear; the default texts only have to be long enough to
    // be found by lightPixels.
    void failedSession(json report, std::wstring title = L"Игра завершилась с ошибкой",
                       std::wstring text = L"Клиент игры закрылся с кодом 0xC0000005.")
    {
        app.dialog = kFailedSessionDialog;
        app.sessionReport = std::move(report);
        app.messageTitle = std::move(title);
        app.messageText = std::move(text);
    }

    // Saves the open dialog at 1800 x 1200 under the build's screenshots
    // folder; the pixel checks keep the fixture's smaller capture.
    void saveForALook(const std::wstring& name)
    {
        const std::filesystem::path folder = testing::programFolder().parent_path() / L"screenshots";
        std::filesystem::create_directories(folder);
        // The fixture's renderer is set aside and put back below, so that pixel checks after a
        // save still read a capture of the usual size.
        std::unique_ptr<Renderer> small = std::move(app.renderer);
        app.renderer = std::make_unique<Renderer>(testing::programFolder() / L"assets", nullptr, 1800, 1200);
        // The new renderer has drawn nothing yet, so the dialog is painted again before the
        // picture is saved.
        app.paintFrame(false);
        app.renderer->savePng(folder / name);
        app.renderer = std::move(small);
        EXPECT_TRUE(std::filesystem::is_regular_file(folder / name));
    }
};

// --- Privacy dialog

TEST_F(DialogTest, PrivacyDialogWithAWaitingLaunchOffersToContinueOrNotToStart)
{
    // A non-empty argument is a launch that waits for the player's answer: openPrivacy keeps its
    // flags and sets playPending. Neighbouring flags differ, so a shift by one place would show.
    app.openPrivacy({true, false, true, false, true});
    EXPECT_EQ(app.dialog, kPrivacyDialog);
    EXPECT_TRUE(app.playPending);
    EXPECT_TRUE(app.pendingPlay[0] && !app.pendingPlay[1] && app.pendingPlay[2] && !app.pendingPlay[3]);
    // The panel itself is the region "modal". It comes first in the list, yet the buttons lying on
    // it win the click, as the points below show.
    EXPECT_EQ(paintedIds(), (Ids{"modal", "privacy-continue", "dismiss", "privacy-open"}));
    expectClicks({centreOf("privacy-continue", {450, 1830, 1700, 150}), centreOf("dismiss", {2200, 1830, 900, 150}),
                  centreOf("privacy-open", {450, 2050, 1100, 100}), {"modal", 1800, 1200}, {"", 200, 200}});

    const PixelFrame frame = paintedPixels();
    EXPECT_TRUE(similar(at(frame, 380, 1200), kPanel));
    // Fills are sampled near a button's left edge, here 30 units in from 450, because the centred
    // label could cover the middle.
    EXPECT_TRUE(similar(at(frame, 480, 1905), kBlueButton));
    EXPECT_TRUE(similar(at(frame, 2230, 1905), kPlainButton));
    EXPECT_TRUE(similar(at(frame, 480, 2100), kPlainButton));
    // Outside the panel the main screen lies under the shade.
    const Rgb outside = at(frame, 150, 1200);
    // The lightest channel is compared, so no channel may exceed the ceiling.
    EXPECT_LT(std::max({outside.r, outside.g, outside.b}), kShadeCeiling);
    EXPECT_GT(lightPixels(frame, {450, 290, 1500, 120}), 40) << "no title";
    // This box is the text's view, 2630 wide and 1120 high. The scrolling test relies on the same
    // two sizes.
    EXPECT_GT(lightPixels(frame, {450, 600, 2630, 1120}), 1000) << "no policy text";
    saveForALook(L"dialog-privacy-continue.png");
}

// The privacy button on the main screen opens the dialog just for reading, so there is nothing to
// continue. The values set first are leftovers of an earlier opening, which the action must clear.
TEST_F(DialogTest, PrivacyDialogWithoutALaunchOnlyClosesOrOpensThePage)
{
    app.pendingPlay[1] = true;
    app.playPending = true;
    app.privacyScroll = 300;
    app.dispatchAction("privacy");
    EXPECT_EQ(app.privacyScroll, 0);
    EXPECT_FALSE(app.playPending);
    EXPECT_EQ(paintedIds(), (Ids{"modal", "dismiss", "privacy-open"}));
    // 1300, 1905 is the centre of the continue button in the other variant. Here the click must
    // reach the bare panel.
    expectClicks({{"modal", 1300, 1905}, centreOf("dismiss", {2200, 1830, 900, 150}),
                  centreOf("privacy-open", {450, 2050, 1100, 100})});
    const PixelFrame frame = paintedPixels();
    EXPECT_TRUE(similar(at(frame, 480, 1905), kPanel)) << "a continue button is drawn";
    saveForALook(L"dialog-privacy.png");
}

TEST_F(DialogTest, PrivacyTextScrollsWithinItsViewAndTheThumbFollows)
{
    app.openPrivacy({});
    app.paintFrame(false);
    // An assertion that stops the test, because without a scroll range the steps below would have
    // nothing to move.
    ASSERT_GT(app.privacyScrollMax, 0) << "the built-in policy is longer than its view";
    // Measured with the view's width and the text's size, so the lines wrap as they do in the
    // dialog. The limit is what does not fit: a text 3000 high in a view of 1120 could scroll by
    // 1880.
    const float height = app.renderer->measureTextHeight(utf8ToWide(privacyPolicyDocument.get()), 2630, 40, false);
    EXPECT_FLOAT_EQ(app.privacyScrollMax, height - 1120);

    // Top: the thumb at the top of the track, the track's bottom empty.
    PixelFrame frame = paintedPixels();
    // x 3156 lies on the scroll bar, right of the text's box, which ends at 3080. The two heights
    // are 15 units inside the view's top at 600 and its bottom at 1720.
    const Rgb thumbTop = at(frame, 3156, 615);
    const Rgb trackBottom = at(frame, 3156, 1705);
    EXPECT_GT(thumbTop.r, 150);
    EXPECT_LT(trackBottom.r, 100);
    // The empty track must still be visible: lighter than the panel's red of 9 by more than 20,
    // yet darker than the thumb.
    EXPECT_GT(trackBottom.r, kPanel.r + 20);

    // Half way the text runs past both edges of its view and is cut there.
    app.privacyScroll = app.privacyScrollMax / 2;
    // A field set directly shows up only after a new frame, so the picture is captured again.
    frame = paintedPixels();
    EXPECT_GT(lightPixels(frame, {450, 600, 2630, 1120}), 1000);
    // The strips above and below stop three units short of the view, at 597 and 1723, so blended
    // pixels on the cutting edge do not count as text.
    EXPECT_EQ(lightPixels(frame, {450, 552, 2630, 45}), 0) << "text above its view";
    EXPECT_EQ(lightPixels(frame, {450, 1723, 2630, 100}), 0) << "text below its view";

    // End: the thumb at the bottom of the track.
    app.handleKeyDown(VK_END);
    // The key handler stops at the limit that the last painted frame worked out.
    EXPECT_FLOAT_EQ(app.privacyScroll, app.privacyScrollMax);
    frame = paintedPixels();
    EXPECT_GT(at(frame, 3156, 1705).r, 150);
    EXPECT_LT(at(frame, 3156, 615).r, 100);
    saveForALook(L"dialog-privacy-end.png");

    // Wheel and keys move by their steps and stop at the ends.
    app.handleKeyDown(VK_HOME);
    EXPECT_EQ(app.privacyScroll, 0);
    // No frame is painted between these steps, so the handlers themselves must keep the value in
    // range. A negative turn moves down the text.
    app.scrollByWheel(-1);
    EXPECT_FLOAT_EQ(app.privacyScroll, 260);
    app.handleKeyDown(VK_NEXT);
    // 260 from the wheel and 950 from the key make 1210, so the built-in policy must have at least
    // that much to scroll.
    EXPECT_FLOAT_EQ(app.privacyScroll, 260 + 950);
    app.scrollByWheel(1000);
    EXPECT_EQ(app.privacyScroll, 0);
    app.scrollByWheel(-1000);
    EXPECT_FLOAT_EQ(app.privacyScroll, app.privacyScrollMax);
}

// Here the field is written past the handlers, so only painting can correct it. That covers a
// stale position kept while the text or its limit changed.
TEST_F(DialogTest, PrivacyScrollOutOfRangeIsClampedByTheNextFrame)
{
    app.openPrivacy({});
    app.paintFrame(false);
    const float limit = app.privacyScrollMax;
    // Below the range goes to 0, above it goes to the limit, and the half-way value must come
    // through unchanged.
    const struct {
        float set;
        float painted;
    } cases[] = {{-500, 0}, {limit + 1000, limit}, {limit / 2, limit / 2}};
    for (const auto& c : cases) {
        app.privacyScroll = c.set;
        app.paintFrame(false);
        EXPECT_FLOAT_EQ(app.privacyScroll, c.painted) << c.set;
        // The limit depends on the text and not on the position, so no case may alter it.
        EXPECT_FLOAT_EQ(app.privacyScrollMax, limit);
    }
}

TEST_F(DialogTest, ShortPolicyHasNoScrollBarAndNoScroll)
{
    // The override needs a name: an unnamed temporary would be destroyed at the end of this
    // statement, before anything is painted.
    const BuildValue<std::string>::Override shortText(privacyPolicyDocument, "Короткая политика.");
    app.openPrivacy({});
    // Set after openPrivacy, which puts the position back to 0 and would otherwise hide whether
    // painting corrects it.
    app.privacyScroll = 400;
    const PixelFrame frame = paintedPixels();
    EXPECT_EQ(app.privacyScrollMax, 0);
    EXPECT_EQ(app.privacyScroll, 0);
    // These are the points where the long policy shows its thumb and track. Bare panel colour at
    // both means that no bar is drawn.
    EXPECT_TRUE(similar(at(frame, 3156, 615), kPanel));
    EXPECT_TRUE(similar(at(frame, 3156, 1705), kPanel));
    // With a limit of 0 the end of the text is also its start.
    app.handleKeyDown(VK_END);
    EXPECT_EQ(app.privacyScroll, 0);
}

// Guards statements in the policy that must survive an edit of its text. The search compares
// bytes, so a phrase must match to the letter, with its spaces and capitals.
TEST(PrivacyPolicy, BuiltInTextSaysWhereEvidenceComesFromAndHowLongReportsStay)
{
    const std::string& text = privacyPolicyDocument.get();
    EXPECT_NO_THROW((void)utf8ToWide(text)) << "the policy is not UTF-8";
    const char* const phrases[] = {
        "могут выходить за пределы папки игры",
        "нет общего автоматического срока удаления",
        // The revision the continue button records.
        "Редакция 2026-12-12.3",
    };
    for (const char* phrase : phrases) EXPECT_NE(text.find(phrase), std::string::npos) << phrase;
}

// --- Failed-session and message dialogs

TEST_F(DialogTest, FailedSessionWithAReportOffersItsFiveActions)
{
    failedSession(crashReport());
    EXPECT_EQ(paintedIds(), (Ids{"modal", "retry-entry", "repair-play", "save-crash", "dismiss", "send-crash"}));
    // The last two points lie left of the buttons, on either side of the panel's lower edge at
    // 2050: 2020 is still panel and 2080 is outside.
    expectClicks({centreOf("retry-entry", {900, 1530, 440, 150}), centreOf("repair-play", {1365, 1530, 460, 150}),
                  centreOf("save-crash", {1850, 1530, 530, 150}), centreOf("dismiss", {2405, 1530, 310, 150}),
                  centreOf("send-crash", {1250, 1710, 1100, 130}), {"modal", 850, 2020}, {"", 850, 2080}});

    const PixelFrame frame = paintedPixels();
    // The panel reaches 2050 to hold the note under the buttons.
    EXPECT_TRUE(similar(at(frame, 850, 2020), kPanel));
    // Each fill is read 15 units in from its button's left edge, for example 915 for the button at
    // 900. The retry and send buttons are blue and the other three plain.
    EXPECT_TRUE(similar(at(frame, 915, 1605), kBlueButton));
    EXPECT_TRUE(similar(at(frame, 1380, 1605), kPlainButton));
    EXPECT_TRUE(similar(at(frame, 1865, 1605), kPlainButton));
    EXPECT_TRUE(similar(at(frame, 2420, 1605), kPlainButton));
    EXPECT_TRUE(similar(at(frame, 1265, 1775), kBlueButton));
    EXPECT_GT(lightPixels(frame, {900, 1850, 1800, 100}), 20) << "no note about what is sent";
    EXPECT_GT(lightPixels(frame, {920, 780, 1760, 180}), 40) << "no title";
    EXPECT_GT(lightPixels(frame, {920, 1000, 1760, 480}), 40) << "no text";
    saveForALook(L"dialog-failed-session.png");
}

// A report counts only when it is a JSON object. Null, an array and a string all lead to the
// smaller dialog, which has nothing to save or send.
TEST_F(DialogTest, FailedSessionWithoutAReportOffersTheCheckAndClose)
{
    const json missing[] = {nullptr, json::array({1}), "report"};
    for (const json& report : missing) {
        // The dump names the value in a failure message, since the same checks run for all three.
        SCOPED_TRACE(report.dump());
        failedSession(report);
        EXPECT_EQ(paintedIds(), (Ids{"modal", "verify", "dismiss"}));
        expectClicks({centreOf("verify", {935, 1530, 960, 150}), centreOf("dismiss", {1930, 1530, 735, 150}),
                      {"", 850, 1850}});
        const PixelFrame frame = paintedPixels();
        EXPECT_TRUE(similar(at(frame, 850, 1780), kPanel));
        const Rgb below = at(frame, 850, 1850);
        // 1780 above is still panel and 1850 is not, so the panel must end between them. The
        // taller panel of the variant with a report would cover both points.
        EXPECT_LT(std::max({below.r, below.g, below.b}), kShadeCeiling) << "the panel is taller than 1150";
        EXPECT_TRUE(similar(at(frame, 950, 1605), kBlueButton));
        EXPECT_TRUE(similar(at(frame, 1945, 1605), kPlainButton));
    }
    // The loop leaves the string report in place, so the saved picture gets a fresh state with
    // none.
    failedSession(nullptr);
    saveForALook(L"dialog-failed-session-no-report.png");
}

TEST_F(DialogTest, FirstActionOfAStartupFailureRetriesTheEntry)
{
    // The label is the only difference between the two pictures: centred in
    // the button, the shorter "Повторить вход" leaves empty where the wider
    // "Повторить запуск" begins.
    const float centre = 900 + 440 / 2.0f;
    // A centred label starts half its width left of the centre, which is 1120: a label 360 wide
    // would start at 940.
    const float launchStart = centre - app.renderer->measureTextWidth(L"Повторить запуск", 38, true) / 2;
    const float entryStart = centre - app.renderer->measureTextWidth(L"Повторить вход", 38, true) / 2;
    // More than 12 leaves the strip below wider than 3 units, which is at least two columns of
    // samples.
    ASSERT_GT(entryStart - launchStart, 12);
    ASSERT_GT(launchStart, 905) << "the label does not fit its button";
    // Runs from 3 units after the wide label's start to 6 units before the short one's, so the
    // soft edges of the letters fall outside.
    const Box between{launchStart + 3, 1575, entryStart - launchStart - 9, 60};

    failedSession(crashReport());
    // The game had been seen, so the wider label is drawn and its first letters reach the strip.
    // After a start-up failure the same strip must stay empty.
    EXPECT_GT(lightPixels(paintedPixels(), between), 0);
    failedSession(startupReport());
    EXPECT_EQ(lightPixels(paintedPixels(), between), 0);
    saveForALook(L"dialog-failed-session-startup.png");
}

TEST_F(DialogTest, ClosingTheFailedSessionDropsItsReport)
{
    failedSession(crashReport());
    app.paintFrame(false);
    // 2560, 1605 is the centre of the close button {2405, 1530, 310, 150}. Passing the hit's id on
    // to dispatchAction takes the same path as a real click.
    app.dispatchAction(clicked(2560, 1605));
    EXPECT_EQ(app.dialog, kNoDialog);
    EXPECT_TRUE(app.sessionReport.is_null());
    // "privacy" is the last region of the main screen, so finding it there shows that the dialog
    // no longer covers the screen.
    EXPECT_EQ(paintedIds().back(), "privacy");
}

TEST_F(DialogTest, MessageDialogHasOneButtonWhateverReportIsKept)
{
    // A report may still be kept when an unrelated message opens. The dialog's kind must decide
    // the buttons, or the message would offer to send a crash.
    app.sessionReport = crashReport();
    app.showMessage(L"Не удалось выполнить действие", L"Сервер обновлений не ответил.");
    EXPECT_EQ(paintedIds(), (Ids{"modal", "dismiss"}));
    expectClicks({centreOf("dismiss", {1050, 1530, 1500, 150}), {"", 850, 1850}});
    const PixelFrame frame = paintedPixels();
    EXPECT_TRUE(similar(at(frame, 1070, 1605), kPlainButton));
    saveForALook(L"dialog-message.png");
}

// --- Packages and help dialogs

TEST_F(DialogTest, PackagesDialogGoesBackOrInstalls)
{
    app.dialog = kPackagesDialog;
    EXPECT_EQ(paintedIds(), (Ids{"modal", "packages-back", "packages-install"}));
    // The panel takes the click at y 900 and nothing does at 1750, which is below its lower edge.
    expectClicks({centreOf("packages-back", {940, 1480, 790, 140}), centreOf("packages-install", {1770, 1480, 890, 140}),
                  {"modal", 1800, 900}, {"", 1800, 1750}});
    const PixelFrame frame = paintedPixels();
    EXPECT_TRUE(similar(at(frame, 960, 1550), kPlainButton));
    EXPECT_TRUE(similar(at(frame, 1790, 1550), kBlueButton));
    EXPECT_GT(lightPixels(frame, {950, 1000, 1700, 350}), 40) << "no text";
    saveForALook(L"dialog-packages.png");
}

TEST_F(DialogTest, HelpDialogShowsTheBuiltInPicture)
{
    app.dialog = kHelpDialog;
    EXPECT_EQ(paintedIds(), (Ids{"modal", "dismiss"}));
    expectClicks({centreOf("dismiss", {1350, 1930, 900, 140}), {"modal", 1800, 1000}, {"", 200, 1000}});
    // Checked first, so that a picture absent from the build's assets is not mistaken for a
    // painting error.
    ASSERT_TRUE(std::filesystem::is_regular_file(testing::programFolder() / L"assets" / L"images" / L"game" /
                                                 L"f1_help_overlay.png"));
    const PixelFrame frame = paintedPixels();
    EXPECT_GT(lightPixels(frame, {450, 350, 2700, 1518}), 400) << "the picture is not drawn";
    // x 400 is on the panel's margin, left of the picture that begins at 450.
    EXPECT_TRUE(similar(at(frame, 400, 1000), kPanel));
    saveForALook(L"dialog-help.png");
}

}  // namespace
}  // namespace lc::painttest

// --- What the dialogs' buttons do

namespace lc::testing {
namespace {

TEST(DialogActions, PrivacyPageOpensOnlyFromThePrivacyDialog)
{
    UiApp ui;
    // No dialog is open yet, so the action must be ignored. The port records links in a list,
    // which lets the test tell "not opened" from "opened once".
    ui.app.dispatchAction("privacy-open");
    EXPECT_TRUE(ui.port->links.empty());
    ui.app.openPrivacy({});
    ui.app.dispatchAction("privacy-open");
    EXPECT_EQ(ui.port->links, (std::vector<std::wstring>{L"https://www.trevalon.invalid/downloads/privacy-policy.html"}));
    // Opening the page is no answer to the dialog, so it stays open.
    EXPECT_EQ(ui.app.dialog, kPrivacyDialog);
}

// An action's id alone is not enough: the handler must also check the open dialog. In the last two
// rows the dialog is a different one and has to stay as it was.
TEST(DialogActions, PackagesButtonsActOnlyInThePackagesDialog)
{
    struct Case {
        const char* id;
        int dialog;
        int after;
    };
    const Case cases[] = {
        {"packages-back", kPackagesDialog, kSettingsDialog},
        // Isolated: back to the settings and no installer task.
        {"packages-install", kPackagesDialog, kSettingsDialog},
        {"packages-back", kNoDialog, kNoDialog},
        {"packages-install", kMessageDialog, kMessageDialog},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " in dialog " + std::to_string(c.dialog));
        // A new app for each case, so a dialog or task left by one row cannot reach the next.
        UiApp ui(true);
        ui.app.dialog = c.dialog;
        ui.app.dispatchAction(c.id);
        EXPECT_EQ(ui.app.dialog, c.after);
        EXPECT_FALSE(ui.heldTask);
    }
}

// A report is a start-up failure when its observed flag is present and false and one of three
// things holds: the start-up timed out, the route was unavailable, or one of the two starters
// exited with code 1. The rows break one condition at a time: code 1 counts for tvlstarter.exe but
// not for trevalon.exe, and the starter's 0xC0000005 does not count.
TEST(StartupFailure, OnlyAFailureBeforeTheGameWasSeenIsAStartupFailure)
{
    struct Case {
        const char* name;
        nlohmann::json report;
        bool startup;
    };
    const Case cases[] = {
        {"no report", nullptr, false},
        {"not an object", nlohmann::json::array(), false},
        {"the game was seen", {{"gameProcessPreviouslyObserved", true}, {"launcherObservation", "gameStartupTimedOut"}},
         false},
        {"observation missing", {{"launcherObservation", "gameStartupTimedOut"}}, false},
        {"start-up timed out",
         {{"gameProcessPreviouslyObserved", false}, {"launcherObservation", "gameStartupTimedOut"}}, true},
        {"route unavailable", {{"gameProcessPreviouslyObserved", false}, {"starterFailure", "vornRouteUnavailable"}},
         true},
        {"starter gave up",
         {{"gameProcessPreviouslyObserved", false}, {"processName", "tvlstarter.exe"}, {"windowsExitCode", "0x00000001"}},
         true},
        {"second starter gave up",
         {{"gameProcessPreviouslyObserved", false},
          {"processName", "tvlstarter_r.exe"},
          {"windowsExitCode", "0x00000001"}},
         true},
        {"starter crashed",
         {{"gameProcessPreviouslyObserved", false}, {"processName", "tvlstarter.exe"}, {"windowsExitCode", "0xC0000005"}},
         false},
        {"the game exited with 1",
         {{"gameProcessPreviouslyObserved", false}, {"processName", "trevalon.exe"}, {"windowsExitCode", "0x00000001"}},
         false},
        {"exit code missing", {{"gameProcessPreviouslyObserved", false}, {"processName", "tvlstarter.exe"}}, false},
        {"other starter failure", {{"gameProcessPreviouslyObserved", false}, {"starterFailure", "other"}}, false},
    };
    // One app serves all rows, because each row replaces the whole report and the answer is read
    // at once.
    IsolatedApp fixture;
    for (const Case& c : cases) {
        fixture.app->sessionReport = c.report;
        EXPECT_EQ(fixture.app->isStartupFailure(), c.startup) << c.name;
    }
}

}  // namespace
}  // namespace lc::testing
