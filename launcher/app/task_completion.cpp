// The end of the one background task, on the UI thread: every slot the task
// may have filled is taken in one critical section, what any task produces is
// applied, and the Play flow goes on from the first filled slot in a fixed
// order. Only here does a task's outcome reach the screens.
#include <windows.h>

#include <stdexcept>
#include <system_error>

#include "core/launcher_log.h"
#include "core/text.h"
#include "launcher/app/app.h"
#include "launcher/app/dialog_ids.h"
#include "launcher/config/launcher_document.h"
#include "launcher/config/server_feed.h"
#include "launcher/launch/starter_profile.h"

namespace fs = std::filesystem;

namespace lc {
namespace {

constexpr char kSelectionChanged[] = "Выбранная папка игры или сервер изменились. Нажмите «Играть» для нового выбора.";
constexpr char kAnotherBuild[] = "Во время проверки появилась другая версия игры. Запустите обновление.";

// What one task left behind, taken out of the slots at once.
struct TaskOutcome {
    std::wstring result;
    nlohmann::json patch;
    std::optional<nlohmann::json> document;
    bool lookupB = false;
    bool lookupC = false;
    std::optional<GameRelease> release;
    std::optional<PlayRepair> repair;
    fs::path verified;
    std::optional<PlayRepair> play;
    bool playAfterRepair = false;
    std::unique_ptr<GameFolderLock> lock;
    std::unique_ptr<LaunchedSession> launched;
    bool overlay = false;
    bool checkRunning = false;
};

std::string stringSetting(const nlohmann::json& settings, const char* key)
{
    const auto found = settings.find(key);
    return found != settings.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool regularFile(const fs::path& path)
{
    std::error_code error;
    return !path.empty() && fs::is_regular_file(path, error);
}

const Server* selectedServer(const LauncherModel& model)
{
    if (model.selectedServer < 0 || static_cast<std::size_t>(model.selectedServer) >= model.servers.size())
        return nullptr;
    return &model.servers[static_cast<std::size_t>(model.selectedServer)];
}

std::wstring messageOf(const std::exception& error)
{
    return utf8ToWideLenient(error.what());
}

// Each continuation of the Play flow, in the order the slots are looked at.
class TaskContinuation {
public:
    TaskContinuation(App& app, TaskOutcome& outcome) : app_(app), outcome_(outcome) {}

    void run()
    {
        applyProducts();
        if (app_.closePending) {
            // The window goes away after this; the game keeps running
            // untracked, and the marker and the lock are let go.
            outcome_.launched.reset();
            outcome_.lock.reset();
            return;
        }
        const bool cancelled = app_.cancel;
        if (!cancelled && outcome_.repair) return guarded(L"Не удалось подготовить игру", [&] { repair(); });
        if (!cancelled && outcome_.document) return guarded(L"Не удалось подготовить вход", [&] { lookup(); });
        if (outcome_.launched) return launched();
        if (!cancelled && outcome_.play) return guarded(L"Не удалось запустить игру", [&] { play(); });
        plain(cancelled);
    }

private:
    App& app_;
    TaskOutcome& outcome_;

    template <class Step>
    void guarded(const wchar_t* title, Step step)
    {
        try {
            step();
        } catch (const std::exception& error) {
            app_.showMessage(title, messageOf(error));
        }
    }

    void applyProducts()
    {
        if (!outcome_.patch.is_null()) applyServerFeed(app_.model, outcome_.patch);
        if (outcome_.release) app_.acceptGameRelease(std::move(*outcome_.release));
        if (outcome_.verified.empty() || outcome_.verified.wstring() != app_.model.gamePath) return;
        const fs::path starter = outcome_.verified / kStarterFileName;
        if (stringSetting(app_.model.settings, "launchProfile") == kStarterLaunchProfile &&
            !regularFile(app_.model.executable) && regularFile(starter))
            app_.model.executable = starter.wstring();
        app_.recomputeInstallation();
        if (app_.gameInstalled() && !app_.installRecord.version.empty()) {
            app_.model.settings["confirmedGamePath"] = wideToUtf8(app_.model.gamePath);
            app_.saveSettings();
        }
        app_.nextReleasePollMs = 0;
    }

    // The request is for the folder, source and server chosen when it was
    // made; the player may have picked others while the task ran.
    void requireSameSelection(const PlayRepair& request) const
    {
        const Server* server = selectedServer(app_.model);
        if (request.folder.wstring() != app_.model.gamePath || app_.manifestSource() != request.source || !server ||
            server->id != request.serverId)
            throw std::runtime_error(kSelectionChanged);
    }

    void repair()
    {
        PlayRepair& request = *outcome_.repair;
        requireSameSelection(request);
        app_.dialog = 0;
        if (outcome_.verified.empty()) {
            app_.installFiles(std::move(request), false);
            return;
        }
        if (app_.installState() != App::kPlay) throw std::runtime_error(kAnotherBuild);
        app_.startPlay(false, true, request.quickPlay, false);
    }

    void lookup()
    {
        // A null document means the accepted main route was kept after the
        // roster could not be refreshed: there is nothing to apply.
        if (!outcome_.document->is_null()) applyLauncherDocument(app_.model, *outcome_.document);
        app_.recomputeInstallation();
        const Server* server = selectedServer(app_.model);
        if (!server || !server->mainRoster)
            throw std::runtime_error("Выбранный сервер изменился. Выберите SELTIS и нажмите «Играть».");
        if (app_.installState() == App::kPlay) {
            app_.startPlay(true, outcome_.lookupB, outcome_.lookupC, false);
            return;
        }
        if (outcome_.lookupB) throw std::runtime_error("После проверки версия изменилась. Повторите обновление.");
        app_.installFiles(app_.selectionRepair(outcome_.lookupC), false);
    }

    void launched()
    {
        LaunchedSession& record = *outcome_.launched;
        app_.session = std::move(record.session);
        app_.launchMarker = std::move(record.marker);
        app_.failedSessionFolder.clear();
        if (app_.pendingEvidence.is_object()) app_.pendingEvidence["pinnedDxvkActive"] = record.pinnedDxvkActive;
        // A quick play changed the model for this run only: the player's own
        // model comes back now, before anything is saved, so the link's
        // folder, nickname and server never reach the settings.
        app_.commitPendingSettings();
        if (record.pinnedDxvkActive) app_.model.settings["directXWrapper"] = true;
        app_.graphicsPending = false;
        app_.model.settings["graphicsPending"] = false;
        app_.saveSettings();
        if (!app_.session.crashLogText.empty())
            app_.onGameSessionEvent(kSessionFailed, app_.session.crashLogText, false);
        else if (app_.session.state == kSessionFailed)
            app_.onGameSessionEvent(kSessionFailed, app_.session.message, false);
        app_.invalidate();
        outcome_.launched.reset();
    }

    void play()
    {
        app_.recomputeInstallation();
        PlayRepair& request = *outcome_.play;
        requireSameSelection(request);
        switch (app_.installState()) {
        case App::kUpdate:
            if (outcome_.playAfterRepair) throw std::runtime_error(kAnotherBuild);
            outcome_.lock.reset();
            request.version = app_.newestKnownVersion(app_.manifestSource());
            app_.installFiles(std::move(request), false);
            return;
        case App::kPlay:
            app_.dialog = 0;
            app_.gameRunning = false;
            app_.launchSelectedGame(std::shared_ptr<GameFolderLock>(std::move(outcome_.lock)));
            app_.invalidate();
            return;
        default:
            app_.showMessage(L"Подготовка игры", L"Проверьте файлы в выбранной папке игры.");
            return;
        }
    }

    void plain(bool cancelled)
    {
        if (outcome_.checkRunning && !cancelled && !outcome_.verified.empty()) {
            // A passed required verification closes without a word.
            app_.dialog = 0;
            app_.invalidate();
        } else if (app_.reportSendPending) {
            app_.reportSendPending = false;
            app_.messageTitle = L"Отчёт в поддержку";
            app_.messageText = outcome_.result;
            app_.dialog = kFailedSessionDialog;
            app_.invalidate();
        } else if (!outcome_.result.empty() && (!cancelled || outcome_.overlay)) {
            app_.showMessage(cancelled ? L"Операция отменена" : L"Результат", outcome_.result);
        } else {
            app_.commitPendingSettings();
            app_.invalidate();
        }
    }
};

}  // namespace

void App::onTaskFinished() noexcept
{
    TaskOutcome outcome;
    try {
        if (taskThread.joinable()) taskThread.join();
        outcome.checkRunning = requiredCheckRunning;
        requiredCheckRunning = false;
        std::lock_guard lock(taskMutex);
        outcome.result = std::move(taskDetail);
        taskDetail.clear();
        outcome.patch = std::exchange(settingsPatch, nullptr);
        outcome.document = std::exchange(fetchedLauncherDocument, std::nullopt);
        outcome.lookupB = std::exchange(lookupArgB, false);
        if (polledRelease) outcome.release = std::exchange(polledRelease, std::nullopt);
        outcome.repair = std::exchange(repairRequest, std::nullopt);
        outcome.verified = std::exchange(verifiedFolder, fs::path());
        outcome.play = std::exchange(playRequest, std::nullopt);
        outcome.playAfterRepair = std::exchange(playAfterRepair, false);
        outcome.lock = std::move(taskLock);
        outcome.launched = std::move(launchedSession);
        outcome.overlay = progressShown;
        outcome.lookupC = std::exchange(lookupArgC, false);
        busy = false;
    } catch (const std::exception& error) {
        // The task could not be ended cleanly: the player is told instead of
        // the window procedure being left by an exception, and nothing is
        // continued from slots that were not taken.
        logLine(std::string("Cannot finish the background task: ") + error.what());
        try {
            showMessage(L"Не удалось завершить задачу", messageOf(error));
        } catch (const std::exception& shown) {
            logLine(std::string("Cannot show the task failure: ") + shown.what());
        }
        return;
    }
    try {
        TaskContinuation(*this, outcome).run();
    } catch (const std::exception& error) {
        // Applying a patch, a release or a verified folder failed before any
        // continuation could show it under its own title.
        logLine(std::string("Cannot continue after the background task: ") + error.what());
        try {
            showMessage(kActionFailedTitle, messageOf(error));
        } catch (const std::exception&) {
        }
    }
}

}  // namespace lc
