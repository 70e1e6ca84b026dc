// Play is pressed in many places (the button, Enter, the page, the failed-
// session dialog); every one of them ends here, so that the game is never
// started twice and the player is told why nothing happens.
#include "launcher/ui/play_actions.h"

#include <array>
#include <string>

#include "core/win_error.h"
#include "launcher/app/app.h"
#include "launcher/app/dialog_ids.h"
#include "launcher/app/self_update_handoff.h"
#include "launcher/config/nickname.h"
#include "launcher/session/game_process.h"

namespace lc {
namespace {

constexpr char kAcceptedPrivacyRevision[] = "2026-12-12.3";
constexpr wchar_t kStillRunningTitle[] = L"Игра ещё запущена";
constexpr wchar_t kStillRunningText[] = L"Дождитесь загрузки игры или закройте её перед повторным входом.";
constexpr wchar_t kUpdateTitle[] = L"Обновление лаунчера";
constexpr wchar_t kUpdateWaitsForGameText[] = L"Выйдите из игры, затем нажмите «Обновить лаунчер».";

// The dialog's buttons act only on the report they were shown with.
bool failedSessionDialogOpen(const App& app)
{
    return app.dialog == kFailedSessionDialog && app.sessionReport.is_object();
}

// A staged launcher update takes the place of Play: once no game runs, the
// launcher asks the service for the restart and closes so that it can
// install. An offer that changed since it was shown is forgotten, and the
// next tick starts a new service at once.
void restartForLauncherUpdate(App& app)
{
    const GameProcessList games = listGameProcesses();
    if (!games.ok || !games.processes.empty()) {
        app.showMessage(kUpdateTitle, kUpdateWaitsForGameText);
        return;
    }
    if (requestLauncherRestart(*app.updateReady, app.launcherPlaces())) {
        app.exitFromTray = true;
        if (app.window) checkWin(PostMessageW(app.window, WM_CLOSE, 0, 0), "Cannot close the launcher window");
        return;
    }
    app.updateReady.reset();
    app.nextUpdaterStartMs = 0;
}

}  // namespace

bool runPlayStep(App& app, std::string_view id)
{
    const bool fromReport = id != "play";
    if (fromReport && !failedSessionDialogOpen(app)) return false;
    // A second press while the first game is still starting must not start
    // its starter again.
    if (app.session.state == kSessionStarting) return false;
    if (fromReport && app.gameCountsAsRunning()) {
        app.showMessage(kStillRunningTitle, kStillRunningText);
        return true;
    }
    // The privacy notice asks again for every new request.
    app.privacyPassed = false;
    if (app.updateReady) {
        restartForLauncherUpdate(app);
        return true;
    }

    app.saveSettings();
    app.recomputeInstallation();
    const int state = app.installState();
    if (app.gameRunning && state != App::kPlay) return true;

    if (fromReport) {
        if (!isValidNickname(app.model.nickname)) {
            app.dialog = kNicknameDialog;
        } else if (id == "repair-play" || state != App::kPlay) {
            app.dialog = kNoDialog;
            app.installFiles(app.selectionRepair(false), false);
        } else {
            app.dialog = kNoDialog;
            app.startPlay(false, false, false, true);
        }
        return true;
    }
    if (state != App::kPlay) {
        app.dialog = kNoDialog;
        app.installFiles(std::nullopt, false);
    } else if (!isValidNickname(app.model.nickname)) {
        app.dialog = kNicknameDialog;
    } else {
        app.dialog = kNoDialog;
        app.startPlay(false, false, false, false);
    }
    return true;
}

bool verifyFolder(App& app)
{
    app.installFiles(std::nullopt, true);
    return true;
}

bool openPrivacyNotice(App& app)
{
    app.openPrivacy({});
    return true;
}

bool acceptPrivacyNotice(App& app)
{
    if (app.dialog != kPrivacyDialog || !app.playPending) return true;
    const std::array<bool, 4> request = {app.pendingPlay[0], app.pendingPlay[1], app.pendingPlay[2],
                                         app.pendingPlay[3]};
    app.playPending = false;
    app.privacyPassed = true;
    app.model.settings["privacyPolicyViewedRevision"] = kAcceptedPrivacyRevision;
    if (app.pendingModel) {
        // The open settings transaction would otherwise put the old
        // revision back when it ends.
        app.pendingModel->settings["privacyPolicyViewedRevision"] = kAcceptedPrivacyRevision;
        app.savePendingSettings();
    } else {
        app.saveSettings();
    }
    app.dialog = kNoDialog;
    app.startPlay(request[0], request[1], request[2], request[3]);
    return true;
}

}  // namespace lc
