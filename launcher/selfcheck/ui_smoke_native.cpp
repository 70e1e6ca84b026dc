// Groups of the game-folder flows on the native screens: hit testing at the
// design coordinates of off-screen frames, the main screen's nickname field,
// the settings dialog and the notification area.
#include <windows.h>

#include "launcher/app/dialog_ids.h"
#include "launcher/config/nickname.h"
#include "launcher/launch/interface_profile.h"
#include "launcher/selfcheck/ui_smoke_run.h"
#include "launcher/ui/settings_dialog.h"

namespace lc {

namespace {

// Runs the main screen, the settings dialog and the notification area on the App in run.given,
// mixing dispatched actions with hit tests at fixed design coordinates. The groups share that App
// and run in a fixed order: the first leaves a nickname on each of two rows with row 0 selected,
// the second leaves the settings scrolled to their end, and the last leaves the failure message
// open. Positions are tested after a fresh frame, because a dialog or a scroll offset changes what
// lies under a point. Launches are finished before the next step begins.
bool noRemovedSettingsControls(const App& app)
{
    for (const HitRegion& region : app.hitRegions)
        if (region.id == "executable" || region.id == "manifest" || region.id == "field:3") return false;
    return true;
}

// Selects the whole text of field 1, types over it and commits. The commit belongs here because
// callers switch rows or start a launch right afterwards.
void replaceNickname(App& app, std::wstring_view text)
{
    selectAllIn(app, 1);
    typeText(app, text);
    app.commitFocusedField();
}

// Starts a launch and completes its task, so the next action does not meet a busy launcher.
void playAndFinish(App& app)
{
    app.dispatchAction("play");
    finishTaskOnce(app);
}

// Expects two servers. It sets up the names that later groups rely on and ends with row 0 selected
// and stream mode as it was found.
void mainScreenGroup(SmokeRun& run)
{
    App& app = run.given;
    app.dispatchAction("settings");
    // The offset is set directly to bring the folder section to the tested point, without going
    // through the wheel.
    app.settingsScroll = 650;
    run.check("settings can reset an old custom folder", hitAfterFrame(app, 2250, 1420) == "default-path");

    // The dialog covers the main screen, so it has to be dismissed before the points below can
    // reach the controls under it.
    app.settingsScroll = 0;
    app.dispatchAction("dismiss");
    run.check("main native settings button hit", hitAfterFrame(app, 3274, 112) == "settings");
    // An empty ID means that nothing clickable lies at the point.
    run.check("two servers have no scrollbar", hitAfterFrame(app, 1105, 600).empty());
    run.check("nickname input hit", hitAfterFrame(app, 1500, 190) == "field:1");
    run.check("news banner hit", hitAfterFrame(app, 1800, 1000) == "banner");

    replaceNickname(app, L"Smoke_Player");
    run.check("nickname text replacement", app.model.nickname == L"Smoke_Player");

    // The second row gets a name of its own, which the login group reads.
    app.dispatchAction("server:1");
    // Names are kept per row. This one goes to row 1, and returning to row 0 must bring back
    // Smoke_Player, which the next check confirms.
    replaceNickname(app, L"Second_Smoker");
    app.dispatchAction("server:0");

    // Index 12 lies beyond the two rows. The action must be ignored as a whole, leaving both the
    // selection and the nickname alone.
    app.dispatchAction("server:12");
    run.check("former server index cannot select an absent row",
              app.model.selectedServer == 0 && app.model.nickname == L"Smoke_Player");

    // Mixed_Space results from lowering all letters but the first of each word and turning the
    // space into an underscore.
    replaceNickname(app, L"mIxEd sPaCe");
    run.check("mixed case and space normalize during typing", app.model.nickname == L"Mixed_Space");

    selectAllIn(app, 1);
    app.handleKeyDown(VK_DELETE);
    // Committing an empty name is allowed. It is refused only when Play is dispatched.
    app.commitFocusedField();
    run.check("clearing nickname persists empty text", app.model.nickname.empty());

    app.dispatchAction("play");
    // No launch has been started earlier in this group, so the command line must still be empty
    // here.
    run.check("empty nickname blocks play and opens original-style help",
              app.dialog == kNicknameDialog && app.launchCommandLine.empty());
    run.check("original nickname generate button is clickable", hitAfterFrame(app, 1200, 1680) == "nick-generate");
    run.check("original nickname manual button is clickable", hitAfterFrame(app, 2000, 1680) == "nick-manual");

    app.dispatchAction("nick-manual");
    run.check("manual choice focuses main nickname field",
              app.dialog == kNoDialog && app.focusedField == 1 && app.model.nickname.empty());

    // The manual choice closed the dialog and left the name empty, so Play opens it again for the
    // generate button.
    app.dispatchAction("play");
    app.dispatchAction("nick-generate");
    // The generated text is not known in advance, so it is tested for validity and not against a
    // fixed name.
    run.check("generated RP nickname returns to main field",
              isValidNickname(app.model.nickname) && app.dialog == kNoDialog && app.focusedField == 1);

    // A launch on each row, the second one in stream mode.
    app.commitFocusedField();
    playAndFinish(app);
    app.dispatchAction("toggle:streamMode");
    app.dispatchAction("server:1");
    app.launchCommandLine.clear();
    playAndFinish(app);
    // The second toggle undoes the first, so stream mode does not leak into later groups.
    app.dispatchAction("toggle:streamMode");
    app.dispatchAction("server:0");
}

void settingsGroup(SmokeRun& run)
{
    App& app = run.given;
    app.dispatchAction("settings");
    run.check("settings opens", app.dialog == kSettingsDialog);
    // The same point answered field:1 on the main screen, so a different answer shows that the
    // dialog takes the clicks.
    run.check("settings overlays main input", hitAfterFrame(app, 1500, 190) != "field:1");
    run.check("old interface choice is visible", hitAfterFrame(app, 1200, 460) == "interface:old");
    run.check("new interface choice is visible", hitAfterFrame(app, 2200, 460) == "interface:new");

    clickAt(app, 1200, 460);
    run.check("old selection changes the saved preference", interfaceModeSetting(app.model.settings) == "old");
    app.dispatchAction("interface:new");
    run.check("new selection returns to complete current profile", interfaceModeSetting(app.model.settings) == "new");

    app.settingsScroll = 650;
    run.check("settings folder field is clickable", hitAfterFrame(app, 1500, 1600) == "path");

    clickAt(app, 2150, 1800);
    // The confirmation has to be drawn before its Back button can be clicked.
    drawFrame(app);
    run.check("settings packages button opens Microsoft package confirmation", app.dialog == kPackagesDialog);
    clickAt(app, 1310, 1540);
    run.check("packages back returns to settings", app.dialog == kSettingsDialog);

    // Back has closed the confirmation, so it is opened again to try the other button. Both lead
    // back to the settings, so the idle state is what shows that confirming started no work.
    app.dispatchAction("packages");
    drawFrame(app);
    clickAt(app, 2180, 1540);
    run.check("packages confirmation uses its own action without starting work in smoke mode",
              app.dialog == kSettingsDialog && !busyOf(app));

    app.scrollByWheel(-1);
    run.check("speed dropdown remains reachable after interface section", hitAfterFrame(app, 1500, 2150) == "speed");

    // The null default lets a missing key be compared too: going from missing to true or false
    // counts as a change.
    const nlohmann::json foliage = app.model.settings.value("disableFoliage", nlohmann::json());
    app.dispatchAction("toggle:disableFoliage");
    run.check("preference toggles locally", app.model.settings.value("disableFoliage", nlohmann::json()) != foliage);

    app.dispatchAction("speed");
    // The list entry is found at height 1580, above the control at 2150, so the list has opened
    // upward.
    run.check("dropdown opens upward inside window", hitAfterFrame(app, 1000, 1580) == "setspeed:0");
    app.dispatchAction("setspeed:25");
    run.check("speed setting and dropdown close",
              app.model.settings.value("speedLimit", nlohmann::json()) == 25 && !app.speedListOpen);

    // A step far longer than the content must stop exactly at the maximum.
    app.scrollByWheel(-100);
    run.check("settings scroll ends at help section", app.settingsScroll == kSettingsScrollMax);
    // The regions are read straight from the app, so a frame at the final scroll position has to
    // be drawn first.
    drawFrame(app);
    run.check("removed client settings controls are absent", noRemovedSettingsControls(app));
}

// Plays two hidden sessions through hand-made session events, without a game: one that runs and
// ends, and one that fails to start.
void notificationAreaGroup(SmokeRun& run)
{
    App& app = run.given;
    const nlohmann::json hide = app.model.settings.value("hideOnGame", nlohmann::json());
    app.dispatchAction("toggle:hideOnGame");
    run.check("hide on game setting toggles", app.model.settings.value("hideOnGame", nlohmann::json()) != hide);

    // The toggle leaves a value that depends on the starting one, so it is fixed to true before
    // hiding.
    app.model.settings["hideOnGame"] = true;
    const bool hidden = app.hideToTray();
    run.check("successful tray registration permits hiding", hidden && app.hiddenInTray && app.trayIconShown);
    app.onGameSessionEvent(kSessionRunning, L"", false);
    run.check("running game keeps launcher hidden", app.hiddenInTray && app.trayIconShown);
    app.onGameSessionEvent(kSessionEnded, L"", false);
    run.check("game exit restores launcher and removes tray icon", !app.hiddenInTray && !app.trayIconShown);

    // The previous event brought the window back, so it is hidden again. This time the reason
    // passed with the event must also reach the message dialog.
    app.hideToTray();
    app.onGameSessionEvent(kSessionFailed, L"Synthetic startup failure", false);
    run.check("startup failure restores launcher with reason",
              !app.hiddenInTray && !app.trayIconShown && app.dialog == kMessageDialog &&
                  contains(app.messageText, L"Synthetic startup failure"));
}

}  // namespace

void runNativeScreenGroups(SmokeRun& run)
{
    mainScreenGroup(run);
    settingsGroup(run);
    notificationAreaGroup(run);
}

}  // namespace lc
