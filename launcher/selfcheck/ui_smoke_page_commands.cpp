// The page half of the interface state self-check, second part: the page's
// commands, its transfer controls and the failed-session and privacy
// dialogs, all sent as the page's own JSON messages.
#include <windows.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "builddata/privacy_policy.h"
#include "core/text.h"
#include "launcher/app/dialog_ids.h"
#include "launcher/config/nickname.h"
#include "launcher/selfcheck/ui_smoke_page_groups.h"

namespace lc {

using nlohmann::json;

namespace {

// How long a released pause may take to let its worker go.
constexpr auto kReleaseBound = std::chrono::seconds(2);

json message(const char* type)
{
    // nlohmann::json turns a list whose elements are all pairs starting with a string into an
    // object, so this is {"type": ...} and not an array.
    return {{"type", type}};
}

json dialogAction(const char* id)
{
    return {{"type", "dialog"}, {"id", id}};
}

json setting(const char* key, json value)
{
    return {{"type", "set"}, {"key", key}, {"value", std::move(value)}};
}

// Lists the action IDs in dialog order. A dialog that is not an object gives an empty list, so
// callers test for that before they index.
std::vector<std::string> actionIds(const json& dialog)
{
    std::vector<std::string> ids;
    if (!dialog.is_object()) return ids;
    // An action without an ID adds an empty string and keeps its place, so positions in the result
    // match the dialog.
    for (const json& action : dialog.value("actions", json::array())) ids.push_back(action.value("id", ""));
    return ids;
}

// Relies on the rows, IDs and names from setUpPageApp. Each block continues from the state that
// the previous one left.
void pageCommandGroup(SmokeRun& run, App& app)
{
    // The name is typed while server 51 is selected, so New_Player must be stored in row 0 and
    // stay there when 77 is chosen.
    sendPageMessage(app, {{"type", "nickname"}, {"value", "new player"}});
    sendPageMessage(app, {{"type", "server"}, {"id", 77}});
    run.check("design selects by ID and keeps per-server names",
              app.model.nickname == L"Second_Player" && app.model.nicknames.at(0) == L"New_Player");

    sendPageMessage(app, {{"type", "server"}, {"id", 51}});
    // Zero would be a valid row index but is no known ID, so the selection must stay on 51.
    sendPageMessage(app, {{"type", "server"}, {"id", 0}});
    run.check("design ignores an unknown server ID and restores normalized name",
              app.model.nickname == L"New_Player" && app.designState().value("nicknameValid", false));

    sendPageMessage(app, {{"type", "nickname"}, {"value", ""}});
    run.check("design can clear an unfinished name", app.model.nickname.empty());

    // The dialog is opened directly, because its action counts only while it is showing. The
    // packages dialog below proves the other side: the same action changes nothing there.
    app.dialog = kNicknameDialog;
    sendPageMessage(app, dialogAction("nick-generate"));
    run.check("design generator returns an accepted name",
              isValidNickname(app.model.nickname) && app.dialog == kNoDialog);

    const std::wstring generated = app.model.nickname;
    sendPageMessage(app, message("packages"));
    sendPageMessage(app, dialogAction("nick-generate"));
    run.check("design ignores stale or hidden dialog actions",
              app.dialog == kPackagesDialog && app.model.nickname == generated);

    sendPageMessage(app, dialogAction("dismiss"));
    sendPageMessage(app, setting("speedLimit", 25));
    // The rejected -1 comes after the accepted 25, so 25 must survive.
    sendPageMessage(app, setting("speedLimit", -1));
    sendPageMessage(app, setting("interfaceMode", "old"));
    // Both options are requested, and the one sent last wins: directXWrapper stays on and useEnb
    // is turned off.
    sendPageMessage(app, setting("useEnb", true));
    sendPageMessage(app, setting("directXWrapper", true));
    const json applied = app.designState().at("settings");
    run.check("design applies validated preferences and resolves Vulkan/ENB conflict",
              applied.value("speedLimit", json()) == 25 && applied.value("interfaceMode", json()) == "old" &&
                  applied.value("directXWrapper", json()) == true && applied.value("useEnb", json()) == false);

    // Three messages must leave no trace: a key the page may not set, text where a boolean
    // belongs, and an internal action used as a message type. Comparing the whole settings object
    // reveals a change in any key.
    const json before = app.model.settings;
    sendPageMessage(app, setting("launcherApiUrl", "https://launcher.example.org/api.json"));
    sendPageMessage(app, setting("runAs", "true"));
    sendPageMessage(app, message("toggle:runAs"));
    run.check("design rejects arbitrary settings, type confusion and internal commands", app.model.settings == before);

    const std::wstring nickname = app.model.nickname;
    // A path is filled in so the reset has something to preserve, and userOverrides is removed so
    // the reset has to work without it.
    app.model.gamePath = L"X:\\Example";
    app.model.settings.erase("userOverrides");
    sendPageMessage(app, message("reset"));
    const json reset = app.designState().at("settings");
    // Before the reset the mode was old and the limit 25, so both defaults are real changes.
    run.check("design reset works on a fresh profile and preserves player and game location",
              reset.value("interfaceMode", json()) == "new" && reset.value("speedLimit", json()) == 0 &&
                  reset.value("path", json()) == "X:\\Example" && app.model.nickname == nickname);
}

// Only the stage and the byte count vary between reports. The values are positional and must
// follow the member order of InstallProgress.
InstallProgress transferProgress(const std::string& stage, std::uint64_t bytes)
{
    return {stage, std::string(), 0, 1, bytes, 8};
}

// One report of a download in progress, as its sink passes the pause gate.
void feedTransferProgress(App& app, const std::string& stage)
{
    // The gate expects taskMutex to be locked already and takes the lock itself as an argument,
    // which allows it to let go of the mutex while it waits.
    std::unique_lock lock(app.taskMutex);
    app.pauseGate(lock, transferProgress(stage, 3), app.cancel);
}

bool pausedOf(App& app)
{
    std::lock_guard guard(app.taskMutex);
    return app.paused;
}

// Pauses a transfer in the stage, holds a worker in the gate and lets the
// release free it: passes when the worker was held, came out in time with
// the gate's word that it waited, and nothing stays paused.
bool checkPausedTransfer(App& app, const std::string& stage, const std::function<void()>& release)
{
    // An earlier case may have ended by cancelling, so the flag is cleared before a new transfer
    // begins.
    app.cancel = false;
    // The report has to come before the pause, since a pause is refused while no transfer is in
    // progress.
    feedTransferProgress(app, stage);
    sendPageMessage(app, message("pause"));

    // Tells this thread that the worker is running, so no guessed delay is needed.
    std::promise<void> started;
    std::future<void> running = started.get_future();
    std::future<bool> worker = std::async(std::launch::async, [&app, &started, stage] {
        // The worker signals while holding taskMutex. Whoever locks that mutex afterwards can
        // succeed only once the worker is waiting in the gate or has left it.
        std::unique_lock lock(app.taskMutex);
        started.set_value();
        return app.pauseGate(lock, transferProgress(stage, 4), app.cancel);
    });
    running.wait();

    bool held = false;
    const json state = app.designState();
    // A zero wait only polls: a future that is not ready means the worker is still inside the
    // gate.
    if (state.value("canPause", false) && state.value("paused", false))
        held = worker.wait_for(std::chrono::seconds(0)) != std::future_status::ready;

    release();
    const bool inTime = worker.wait_for(kReleaseBound) == std::future_status::ready;
    // If the release did not work, the worker is freed here, because get would otherwise block.
    // inTime stays false, so the case is still reported as failed.
    if (!inTime) app.resumeTask();
    const bool waited = worker.get();
    // The worker must have been held, freed in time and told that it waited. A pause flag left
    // behind would fail the case as well.
    return held && inTime && waited && !pausedOf(app);
}

// Imitates a running task by setting its fields by hand. busy stays true until failedSessionGroup
// clears it.
void transferControlGroup(SmokeRun& run, App& app)
{
    {
        std::lock_guard guard(app.taskMutex);
        app.busy = true;
        app.progress = 0.375;
        app.taskTitle = L"Проверка";
    }
    sendPageMessage(app, message("pause"));
    // The launcher is busy, but no transfer report has arrived yet, so there is nothing that may
    // be paused.
    run.check("design refuses pause outside transfers", !pausedOf(app));

    const auto sendResume = [&app] { sendPageMessage(app, message("resume")); };
    const auto sendCancel = [&app] { sendPageMessage(app, message("cancel")); };
    const bool resumed = checkPausedTransfer(app, "download", sendResume);
    // Resume and cancel both free the worker; the cancel flag tells them apart. It must be false
    // after a resume and true after a cancel.
    run.check("design pauses ordinary transfers and resumes the same worker", resumed && !app.cancel);
    const bool archive = checkPausedTransfer(app, "bundle_download", sendCancel);
    run.check("design releases archive transfers on cancel", archive && app.cancel);
    const bool fallback = checkPausedTransfer(app, "download", [&app] { app.resumeTask(); });
    run.check("design releases a paused transfer for legacy UI fallback", fallback && !app.cancel);
    // Escape counts as a cancel here, so the flag must be set as well as the worker released.
    const bool escape = checkPausedTransfer(app, "download", [&app] { app.handleKeyDown(VK_ESCAPE); });
    run.check("legacy Escape releases a paused transfer", escape && app.cancel);

    app.cancel = false;
    feedTransferProgress(app, "download");
    sendPageMessage(app, message("pause"));
    // The pause is still set when the stage changes to install. The gate must drop it and return
    // at once: this thread is the only one left to resume, so waiting here would hang the run.
    feedTransferProgress(app, "install");
    bool stranded = true;
    {
        std::lock_guard guard(app.taskMutex);
        stranded = app.paused || app.pausable;
    }
    run.check("a late pause cannot strand atomic installation", !stranded);

    // Work still counts as running, so the new name must be ignored while the cancel message gets
    // through.
    const std::wstring nickname = app.model.nickname;
    sendPageMessage(app, {{"type", "nickname"}, {"value", "Ignore_During_Work"}});
    sendPageMessage(app, message("cancel"));
    const json state = app.designState();
    // The progress of 0.375 is shown as 37.5 percent. Both numbers are exact in binary, so they
    // can be compared for equality.
    run.check("design relays real progress, protects in-flight configuration and signals cancellation",
              state.value("progress", json()) == 37.5 && state.value("title", json()) == "Проверка" &&
                  state.value("busy", false) && state.value("cancelling", false) && app.model.nickname == nickname);
}

void failedSessionGroup(SmokeRun& run, App& app)
{
    {
        // Ends the imitated work of the transfer checks before the dialogs are tried.
        std::lock_guard guard(app.taskMutex);
        app.busy = false;
    }
    app.dialog = kFailedSessionDialog;
    // The private entry is a marker: its text is searched for later in everything the page
    // receives.
    app.sessionReport = {{"gameProcessPreviouslyObserved", false},
                         {"processName", "tvlstarter.exe"},
                         {"windowsExitCode", "0x00000001"},
                         {"private", "local-report-only"}};
    const json state = app.designState();
    const std::vector<std::string> ids = actionIds(state.value("dialog", json()));
    // The whole state is searched, not just the dialog. The replace handler substitutes invalid
    // UTF-8, so dump does not throw on it.
    run.check(
        "design offers startup retry and local report export without exposing report contents",
        ids.size() >= 3 && ids[0] == "retry-entry" && ids[1] == "save-crash" && ids[2] == "send-crash" &&
            state.dump(-1, ' ', false, json::error_handler_t::replace).find("local-report-only") == std::string::npos);

    // Only this flag changes, and with it the first offer: repair-play for a game that had been
    // running, retry-entry for one that had not.
    app.sessionReport["gameProcessPreviouslyObserved"] = true;
    const std::vector<std::string> crashIds = actionIds(app.buildDesignDialog());
    run.check("design offers repair for a game crash", !crashIds.empty() && crashIds[0] == "repair-play");

    sendPageMessage(app, dialogAction("dismiss"));
    // Dismissing must drop the stored report along with the dialog.
    run.check("design dismiss clears the local crash session",
              app.buildDesignDialog().is_null() && app.sessionReport.is_null());
}

// Opens the policy once with a game start waiting for it and once for reading only, and compares
// the actions on offer.
void privacyGroup(SmokeRun& run, App& app)
{
    PrivacyRequest pending;
    pending.playPending = true;
    app.openPrivacy(pending);
    const json dialog = app.buildDesignDialog();
    // The type is tested first, because value throws when called on a json that is not an object.
    const std::string text = dialog.is_object() ? dialog.value("text", std::string()) : std::string();
    const std::vector<std::string> ids = actionIds(dialog);
    // The text is compared with the full embedded document, so a shortened version would fail.
    // Continue must come first and dismiss last.
    run.check("privacy dialog exposes the entire embedded policy and separate cancel action",
              text == privacyPolicyDocument.get() && dialog.value("kind", json()) == "privacy" && !ids.empty() &&
                  ids.front() == "privacy-continue" && ids.back() == "dismiss");
    run.check("policy discloses scope outside the game and actual crash-report retention",
              text.find("могут выходить за пределы папки игры") != std::string::npos &&
                  text.find("нет общего автоматического срока удаления") != std::string::npos);
    bool excerptsGone = true;
    for (const char* excerpt : {"SteamID", "SHA-256", "Что не следует смешивать", "заголовки окон"})
        excerptsGone = excerptsGone && text.find(excerpt) == std::string::npos;
    run.check("requested policy excerpts are removed", excerptsGone);

    // Declining must also withdraw the waiting start, not just close the dialog.
    sendPageMessage(app, dialogAction("dismiss"));
    run.check("declining privacy does not launch and clears acknowledgement",
              !app.playPending && !app.privacyPassed && app.dialog == kNoDialog);

    // A default request has no start pending, so the first action is privacy-open and no longer
    // privacy-continue.
    app.openPrivacy(PrivacyRequest{});
    const std::vector<std::string> readOnly = actionIds(app.buildDesignDialog());
    run.check("read-only policy access cannot start a game", !readOnly.empty() && readOnly[0] == "privacy-open");

    // This action is not on offer in the read-only dialog, so sending it anyway must neither close
    // the dialog nor count as consent.
    sendPageMessage(app, dialogAction("privacy-continue"));
    run.check("invisible privacy continue cannot be injected from the web view",
              app.dialog == kPrivacyDialog && !app.privacyPassed);
    sendPageMessage(app, dialogAction("dismiss"));
}

}  // namespace

// The order matters: the commands need the state from setUpPageApp, and the failed-session group
// clears the busy flag that the transfer group leaves set.
void runPageCommandGroups(SmokeRun& run, App& page)
{
    pageCommandGroup(run, page);
    transferControlGroup(run, page);
    failedSessionGroup(run, page);
    privacyGroup(run, page);
}

}  // namespace lc
