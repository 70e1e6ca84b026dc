// The launcher's side of a watched game session: the tick's poll of the
// tracker, the reaction to its states (hide while the game runs, come back
// and keep the report when it ends) and the settings changes that had to wait
// until no game runs from the folder.
#include <windows.h>

#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "core/launcher_log.h"
#include "core/release_folder.h"
#include "core/text.h"
#include "install/manifest_mirrors.h"
#include "launcher/app/app.h"
#include "launcher/app/dialog_ids.h"
#include "launcher/launch/enb_switch.h"
#include "launcher/launch/starter_profile.h"
#include "launcher/session/game_process.h"
#include "launcher/session/prelaunch_snapshot.h"

namespace fs = std::filesystem;

namespace lc {
namespace {

constexpr std::uint64_t kGamePollPeriodMs = 500;

constexpr wchar_t kSettingFailedTitle[] = L"Не удалось применить настройку";
constexpr wchar_t kInterfaceTaskTitle[] = L"Меняем интерфейс";
constexpr wchar_t kInterfaceAppliedText[] = L"Выбранный интерфейс применён.";
constexpr wchar_t kStartingTitle[] = L"Игра запускается";
constexpr wchar_t kNoTrayIconText[] = L"Не удалось добавить значок в трей. Лаунчер останется открытым.";
constexpr wchar_t kNoGameProcessText[] = L"Процесс игры не появился. Попробуйте запустить её снова.";

// What a failed session left behind, for the title of its message.
struct FailureFacts {
    bool fromCrashLog = false;
    bool gameExit = false;     // the game itself ended unexpectedly
    bool observation = false;  // the launcher could not tell what happened
};

struct FailureTitle {
    bool FailureFacts::*applies;
    const wchar_t* title;
};

// The first matching row names the failure; none: the game did not start.
constexpr FailureTitle kFailureTitles[] = {
    {&FailureFacts::fromCrashLog, L"Клиент сохранил отчёт об ошибке"},
    {&FailureFacts::gameExit, L"Игра неожиданно завершилась"},
    {&FailureFacts::observation, L"Не удалось проверить состояние игры"},
};
constexpr wchar_t kNotStartedTitle[] = L"Игра не запустилась";

const wchar_t* failureTitle(const FailureFacts& facts)
{
    for (const FailureTitle& row : kFailureTitles)
        if (facts.*row.applies) return row.title;
    return kNotStartedTitle;
}

// The settings key mirroring each change that waits for the game.
struct PendingChange {
    bool App::*flag;
    const char* key;
};
constexpr PendingChange kInterfaceChange{&App::interfacePending, "interfacePending"};
constexpr PendingChange kGraphicsChange{&App::graphicsPending, "graphicsPending"};

void setPending(App& app, const PendingChange& change, bool pending)
{
    app.*change.flag = pending;
    app.model.settings[change.key] = pending;
    app.saveSettings();
}

bool settingFlag(const nlohmann::json& settings, const char* key)
{
    const auto found = settings.find(key);
    return found != settings.end() && found->is_boolean() && found->get<bool>();
}

std::wstring errorText(const std::exception& error)
{
    try {
        return utf8ToWide(error.what());
    } catch (const std::exception&) {
        return L"Invalid UTF-8";
    }
}

// Task thread, on the copy of the model taken when the task started.
std::wstring applyInterfaceAfterGame(App& app, const LauncherModel& copy)
{
    app.switchInterfaceProfile(copy);
    return kInterfaceAppliedText;
}

void reportFailedSession(App& app, const std::wstring& message, bool fromCrashLog)
{
    if (!app.isolated) logLine("Play: " + wideToUtf8(message));
    const nlohmann::json& report = app.sessionReport;
    FailureFacts facts;
    facts.fromCrashLog = fromCrashLog;
    facts.gameExit = report.is_object() && report.value("failureKind", nlohmann::json()) == "gameExit";
    facts.observation = report.is_object() && report.contains("launcherObservation");
    app.showMessage(failureTitle(facts), message.empty() ? std::wstring(kNoGameProcessText) : message);
    if ((fromCrashLog || report.is_object()) && starterProfileApplies(app.model, isOfficialManifestUrl))
        app.dialog = kFailedSessionDialog;
}

// The event of a session whose tracker has settled on its end state.
int settledEvent(const GameSession& session)
{
    return session.crashLogText.empty() ? session.state : kSessionFailed;
}

// An error of the tracker's end work after a failure: the failure has just
// put its own message in the dialog, so the error goes to the log instead of
// taking its place.
void logEndWorkError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        logLine(std::string("Play: the end of the session could not be recorded: ") + failure.what());
    }
}

// Polls a live session and raises its event. Returns the error of the
// tracker's end work to be shown once the rest of the poll has run; after a
// failure it returns none, the failure's own message saying what the player
// needs.
std::exception_ptr pollSession(App& app, std::uint64_t now)
{
    GameSession& session = app.session;
    if (!session.live()) return nullptr;
    int event = 0;
    std::exception_ptr endWorkError;
    try {
        event = session.poll(now);
    } catch (const std::exception&) {
        // Nothing has ended yet: the next poll asks again.
        if (session.live()) throw;
        // The tracker settles its end state before its end work and never
        // raises it again: without the end the launcher would stay hidden
        // with the launch marker held.
        endWorkError = std::current_exception();
        event = settledEvent(session);
    }
    const bool fromCrashLog = !session.crashLogText.empty();
    app.onGameSessionEvent(event, fromCrashLog ? session.crashLogText : session.message, fromCrashLog);
    if (endWorkError && event == kSessionFailed) {
        logEndWorkError(endWorkError);
        return nullptr;
    }
    return endWorkError;
}

}  // namespace

void App::pollGame()
{
    if (isolated) return;
    const std::uint64_t now = nowMs();
    if (now < nextGamePollMs) return;
    nextGamePollMs = now + kGamePollPeriodMs;
    // The change the poll is applying when an error comes.
    const PendingChange* applying = nullptr;
    try {
        // Raised after the rest of the poll, which the end of a session
        // concerns as much as any other.
        const std::exception_ptr endWorkError = pollSession(*this, now);

        const bool running =
            session.live() ? session.state == kSessionRunning : isGameExecutableRunningIn(fs::path(model.gamePath));
        if (running != gameRunning) {
            gameRunning = running;
            if (window) InvalidateRect(window, nullptr, FALSE);
        }

        bool taskBusy = false;
        bool interfaceCameBack = false;
        {
            std::lock_guard lock(taskMutex);
            taskBusy = busy;
            if (!busy) interfaceCameBack = std::exchange(interfaceDeferred, false);
        }
        if (interfaceCameBack) setPending(*this, kInterfaceChange, true);

        if (interfacePending && !taskBusy && !session.live() && !isGameRunningIn(fs::path(model.gamePath))) {
            applying = &kInterfaceChange;
            setPending(*this, kInterfaceChange, false);
            startTask(
                kInterfaceTaskTitle, [this, copy = model] { return applyInterfaceAfterGame(*this, copy); }, true);
            applying = nullptr;
        }

        if (graphicsPending && !taskBusy && !session.live()) {
            applying = &kGraphicsChange;
            if (applyEnbSetting(model) != EnbSwitch::kDeferred) setPending(*this, kGraphicsChange, false);
            applying = nullptr;
        }
        if (endWorkError) std::rethrow_exception(endWorkError);
    } catch (const std::exception& error) {
        // An error that lasts (a backup folder that cannot be written, a
        // damaged game file) would come back on every poll: the change is
        // given up and said once, the player can choose it again.
        if (applying) setPending(*this, *applying, false);
        std::wstring text = errorText(error);
        if (text != shownGamePollFailure) {
            shownGamePollFailure = text;
            showMessage(kSettingFailedTitle, std::move(text));
        }
        return;
    }
    shownGamePollFailure.clear();
}

void App::onGameSessionEvent(int event, std::wstring message, bool fromCrashLog)
{
    if (event == kSessionRunning) {
        // gameRunning turns true right after the first running event, so the
        // launcher hides, or says it cannot, once per session.
        if (!gameRunning && settingFlag(model.settings, "hideOnGame") && !hideToTray())
            showMessage(kStartingTitle, kNoTrayIconText);
        return;
    }
    if (event != kSessionEnded && event != kSessionFailed) return;

    if (std::unique_ptr<LaunchMarker> marker = std::move(launchMarker)) marker->release();
    restoreFromTray();
    sessionReport = session.report.is_object() ? session.report : session.observation;
    privacyPassed = false;
    supportReportId.clear();
    supportReportBody = nullptr;
    failedExit = session.lastExit;
    failedSessionFolder = session.startupCrashFolder();
    if (sessionReport.is_object()) {
        sessionReport["launcherVersion"] = wideToUtf8(std::wstring(kLauncherVersion));
        if (pendingEvidence.is_object())
            for (const auto& [key, value] : pendingEvidence.items()) sessionReport[key] = value;
    }
    pendingEvidence = nullptr;
    session.reset();

    if (event == kSessionFailed) reportFailedSession(*this, message, fromCrashLog);
}

}  // namespace lc
