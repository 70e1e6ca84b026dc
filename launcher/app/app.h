#pragma once
// The launcher's one application object. It owns everything the launcher
// knows at run time; its operations live in the files of their own concern
// (task_runner.cpp, installation_record.cpp, preferences.cpp, tick.cpp, ...),
// this header declares the state once, grouped by concern.
//
// Threads: the UI thread touches everything; the task thread only the task
// slots (under taskMutex), cancel and the fields that stay constant while a
// task runs; poll threads only their own result fields before they clear
// their running flag.
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/folders.h"
#include "install/game_folder_lock.h"
#include "install/install_progress.h"
#include "install/install_transaction.h"
#include "install/manifest.h"
#include "launcher/app/app_records.h"
#include "launcher/app/crash_report_file.h"
#include "launcher/app/ui_port.h"
#include "launcher/config/configuration_loading.h"
#include "launcher/config/launcher_model.h"
#include "launcher/config/server_query.h"
#include "launcher/launch/installed_launcher.h"
#include "launcher/launch/runtime_packages.h"
#include "launcher/launch/start_sequence.h"
#include "launcher/launch/started_process.h"
#include "launcher/session/game_session.h"
#include "launcher/session/prelaunch_snapshot.h"
#include "render/nickname_effect.h"
#include "render/renderer.h"

namespace lc::design {
class Host;
}

namespace lc {

// The posted message that tells the UI thread the background task has ended.
inline constexpr UINT kTaskFinishedMessage = WM_APP + 1;

// Where tests step in; every empty member is the real thing.
struct AppSeams {
    // Normal mode's settings file, content cache and registry key; empty:
    // the per-user ones. Isolated mode reads and writes none of them.
    std::optional<ConfigurationPlaces> places;
    // The shell's known folders behind the default install folder.
    KnownFolderLookup knownFolders;
    // Milliseconds of GetTickCount64 for every due time, the carousel and
    // the effect, so that a test runs the tick without waiting.
    std::function<std::uint64_t()> clock;
    // Starts a thread running the body; the real one constructs std::thread.
    // A test makes it throw std::system_error as Windows does when no thread
    // can be created.
    std::function<std::thread(std::function<void()>)> startThread;
    // Message boxes, links and menus of the shell; empty: the real shell.
    // Tests give a recording port so that nothing can block on a dialog.
    std::shared_ptr<UiPort> ui;
    // The start sequence's own test points (game-folder steps, the process
    // start); empty members are the real ones.
    StartSeams start;
    // What ran before a launch; empty: the real process walk. The walk sees
    // every process of the machine, so tests running side by side narrow it
    // to the processes of their own folders.
    std::function<PreLaunchSnapshot(const std::filesystem::path&)> preLaunchSnapshot;
    // The runtime packages step of a Play preparation: this machine's
    // detection, Microsoft's downloads and the per-user data folder unless a
    // test gives its own (no test may fetch from outside the loopback).
    RuntimePackageSeams runtimePackages;
    // The Windows evidence of a failed process; empty: the event log and the
    // dumps. Under Wine the event log shows nothing, so tests hand it in.
    std::function<nlohmann::json(const GameExit&)> crashEvidence;
    // The drive type and the write of a saved crash report.
    ReportFileSeams reportFile;
    // The installed launcher's uninstall key (empty: the real one) and the
    // program that counts as running (empty: this one), so that a test can
    // pose as an installed launcher in a layout of its own; the layout's
    // folders come from knownFolders.
    std::wstring launcherRegistrationKey;
    std::filesystem::path runningProgram;
};

// A task body returns its result text; an exception's message becomes it.
using TaskBody = std::function<std::wstring()>;

class App {
public:
    // root is the running program's folder. Starts no thread and no timer,
    // touches no window and writes nothing.
    App(const std::filesystem::path& root, bool isolated, AppSeams seams = {});
    // Cancels the task, lifts a pause and joins every thread; never throws.
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // --- Background task (task_runner.cpp)
    // Drops the request while a task runs. A thread that cannot be started
    // leaves the launcher idle again and throws std::system_error.
    void startTask(std::wstring title, TaskBody body, bool showProgress);
    // Task thread: called by download progress sinks with the lock held;
    // true when it waited for a resume.
    bool pauseGate(std::unique_lock<std::mutex>& lock, const InstallProgress& progress,
                   const std::atomic_bool& cancelFlag);
    void resumeTask();

    // --- Installation record (installation_record.cpp)
    std::string manifestSource() const;
    std::string newestKnownVersion(const std::string& source) const;
    bool gameInstalled() const;
    void recomputeInstallation();
    // What the main button does for the selected folder; installState()
    // returns one of these as its int.
    enum InstallState { kInstall = 0, kVerify = 1, kUpdate = 2, kPlay = 3 };
    int installState() const;
    // The install that brings the selected folder and server up to the
    // newest known build; serverId stays 0 while no server is selected.
    PlayRepair selectionRepair(bool quickPlay) const;
    void setGameFolder(std::wstring folder);

    // --- Preferences and settings (preferences.cpp)
    void setPreference(const std::string& key, const nlohmann::json& value);
    void resetPreferences();
    void saveSettings() noexcept;
    // Saves the model an open settings transaction holds, for a change that
    // must outlast the transaction; nothing when none is open.
    void savePendingSettings() noexcept;
    void commitPendingSettings();
    void showMessage(std::wstring title, std::wstring text);

    // --- Settings application (settings_application.cpp)
    // Makes next the live model after switching the F1 help image and the
    // ENB files it changes, saves it and starts the interface switch of a
    // changed mode. Errors of the folder switches reach the caller with the
    // live model and the settings file unchanged.
    void applySettings(LauncherModel next);
    // The login dialog's server and nickname become the selection and are
    // saved; with thenPlay the Play action follows.
    void commitLoginServer(bool thenPlay);

    // --- Play request (play_request.cpp)
    // Picks the road of one Play attempt on the UI thread without waiting for
    // the network: the privacy notice, a verification or update first, the
    // server-address lookup, or the preparation task. Throws to the caller.
    void startPlay(bool addressChecked, bool afterRepair, bool quickPlay, bool retryEntry);
    // Task thread: one report of the start-up check into the progress
    // overlay; takes taskMutex for the whole report, a pause included.
    void reportPreparationProgress(const InstallProgress& report);
    // Task thread (runtime_components.cpp): installs the runtime packages the
    // game lacks; nothing in isolated mode. Throws "Cancelled", the restart
    // message or the installer's error.
    void prepareComponents(const std::filesystem::path& folder);
    // UI thread: the packages view's install, as a task of its own; back to
    // the settings dialog first. Throws when the game runs.
    void installPackages();
    // A release produced by a task or a poll (game_release.cpp): kept only for
    // the current source and when it is not older than the kept one.
    void acceptGameRelease(GameRelease release);

    // --- Quick play (quick_play.cpp)
    // UI thread: the link's server, nickname and folder for this run only
    // (the model from before waits in pendingModel), then Play, or the
    // install that continues into Play. Outside isolated mode a folder other
    // than the saved one is put to the player first; declined, nothing
    // changes. Throws the refusals to the caller.
    void quickPlay(const QuickPlayRequest& request);
    bool quickPlayFolderConfirmed(const std::filesystem::path& folder);

    // --- Task completion (task_completion.cpp)
    // UI thread, on the task's posted end: takes every slot at once and
    // continues the Play flow from the first filled one. Never throws: an
    // error of ending the task is shown as a message like any other.
    void onTaskFinished() noexcept;

    // --- Install, verify and update task (install_task.cpp)
    // UI thread: installs, verifies or updates the model's game folder in the
    // background task; a repair makes the finished task continue into Play.
    // Refusals reach the caller before any task starts (std::runtime_error,
    // std::filesystem::filesystem_error, FileSystemError,
    // WithdrawnGameFileError). Dropped while a task runs.
    void installFiles(std::optional<PlayRepair> repair, bool userVerify);
    // Task thread: the game manifest of an https source (over its mirrors)
    // or of a local manifest file.
    Manifest loadGameManifest(const std::string& source, std::string_view requiredRevision);

    // --- Launch task (launch_task.cpp)
    // UI thread. Records the facts of the session about to begin and the full
    // command line, then starts the launch task, which holds lock until its
    // thread ends. The command-line builder's errors reach the caller and no
    // task starts; isolated mode computes the command line and starts nothing.
    void launchSelectedGame(std::shared_ptr<GameFolderLock> lock);

    // --- Game session events (session_events.cpp)
    // UI thread, from the tick: polls the live session, keeps gameRunning and
    // applies the interface and graphics changes that waited for the game.
    void pollGame();
    // What the launcher does for a session state (1 starting, 2 running,
    // 3 ended, 4 failed); message is the crash-log text when fromCrashLog.
    // Taken by value: callers pass the session's own text, which the end of
    // the session clears.
    void onGameSessionEvent(int event, std::wstring message, bool fromCrashLog);

    // --- Crash report of a failed session (crash_report.cpp, crash_report_file.cpp)
    // Saves the report into a new local file; false, with no file left,
    // when the failed-session dialog is not open or the file cannot be
    // written completely.
    [[nodiscard]] bool exportCrashReport(const std::wstring& path);
    // Sends the report in the background task, with one identifier and one
    // body for every retry of the same failed session. Nothing outside the
    // failed-session dialog or in isolated mode; a report that cannot be
    // prepared throws the send failure before any task starts.
    void sendSessionCrash();
    nlohmann::json crashEvidenceOf(const GameExit& exit) const;

    // --- Timer tick (tick.cpp)
    void tick();
    // Starts a poll thread into slot with running set; a thread that cannot
    // be started is logged under name and running is cleared again, so the
    // poll is tried at a later tick. Never throws.
    void startPollThread(std::thread& slot, std::atomic_bool& running, const char* name,
                         std::function<void()> body) noexcept;

    // --- Polls of the tick (content_poll.cpp, server_poll.cpp,
    // manual_refresh.cpp, game_release.cpp, required_verification.cpp,
    // public_stats.cpp). force lifts the isolated-mode block for the
    // self-checks; the tick passes false.
    void pollLauncherApi(bool force);
    void pollServers(bool force);
    // F5: makes the polls due now, or downloads a legacy server feed.
    void refresh();
    void pollGameRelease();
    void pollRequiredVerification(std::uint64_t now, bool force);
    void pollPublicStats(std::uint64_t now);
    // The same rule with each request replaced by a new promise of the
    // caller's list (self-check only).
    void pollPublicStatsWith(std::uint64_t now, bool force, std::vector<std::promise<nlohmann::json>>& promises);
    // Results of the last server-query pass; written by the query thread only
    // while queryRunning is set.
    std::vector<ServerQueryResult> queryResults;
    // Set by the destructor: the poll threads and jobs give up their network
    // work at their next check instead of running into their time-outs.
    // Separate from cancel, which every task start clears.
    std::atomic_bool pollsStopping{false};
    // --- Self-update hand-off (self_update_handoff.cpp)
    // The installed-launcher layout as this App sees it.
    InstalledLauncherPlaces launcherPlaces() const;
    // Tick steps, outside isolated mode only: the offer in "ready.json" read
    // every second (a change repaints), and the background updater started
    // every five minutes while none of ours is alive (errors are logged).
    void pollUpdateOffer(std::uint64_t now);
    void pollBackgroundUpdater(std::uint64_t now);

    // --- What the libraries below take as parameters (app_seams.cpp)
    InstallEnvironment installEnvironment() const;
    UiPort& ui() const;
    // A live tracked session is the game itself; without one the processes
    // of the game folder tell (an empty folder runs no game).
    bool gameCountsAsRunning() const;

    // --- Window and notification icon (app.cpp, ui/launcher_window.cpp,
    // ui/tray_icon.cpp)
    void invalidate() const;
    bool setTrayIcon(bool shown);
    bool hideToTray();
    void restoreFromTray();

    // --- Hit regions, keys and text fields (ui/hit_regions.cpp, ui/text_input.cpp)
    void addHitRegion(Box box, std::string id);
    std::string hitTest(float x, float y) const;
    void handleKeyDown(WPARAM key);
    void handleTextInput(wchar_t unit);
    void commitFocusedField();
    void focusField(int field);
    void scrollByWheel(float notches);
    void nicknameChanged();

    // --- Actions (ui/action_dispatcher.cpp, ui/links.cpp)
    void dispatchAction(const std::string& id);
    void openSectionLink(const std::string& name);
    // A card or section of the page: the project's own sites, or a section
    // with its built-in address when the content names none. Nothing in an
    // isolated copy.
    void openProjectLink(const std::string& name);

    // --- Interface choice and the login and nickname dialogs
    // (ui/interface_choice.cpp, ui/login_dialog.cpp, ui/nickname_dialog.cpp)
    // "old" or "new" (anything else does nothing): remembered, then switched
    // by a task now or kept for after the game while a game runs.
    void chooseInterface(const std::string& name);
    // Task thread, on a copy of the model: the profile switch under the
    // game-folder lock. A game that came back before the switch defers the
    // change (interfaceDeferred) and throws.
    void switchInterfaceProfile(const LauncherModel& copy);
    std::wstring applyInterfaceTask(const LauncherModel& copy);
    void openLoginDialog();
    void loginDialog();
    void nicknameModal();

    // --- Frame, widgets and screens (ui/frame.cpp, ui/widgets.cpp,
    // ui/main_screen.cpp, ui/message_dialog.cpp). Painters read state and
    // register hit regions; they change nothing else.
    void paintFrame(bool withEffect);
    void snapshotFrameForEffect();
    float hoverScale(const std::string& id);
    void button(Box box, const std::wstring& label, std::string id, float fontSize, const std::wstring& fill);
    void textField(Box box, const std::wstring& text, int field, float fontSize);
    void toggle(Box box, const std::wstring& title, const std::wstring& description, const std::string& key);
    void toggleSwitch(Box box, const std::wstring& label, const std::string& key);
    void interfaceCard(Box box, const std::wstring& label, const std::string& id, const std::string& mode);
    void arrowRow(Box box, const std::wstring& label, std::string id);
    // A settings section's title with its rule to ruleEnd on the canvas.
    static constexpr float kSectionRuleEnd = 1941.0f;
    void sectionHeading(const std::wstring& title, float y, float ruleEnd = kSectionRuleEnd);
    std::wstring actionCaption(int state) const;
    void main();

    // --- Message, packages, help and privacy dialogs (ui/message_dialog.cpp,
    // ui/packages_dialog.cpp, ui/help_dialog.cpp, ui/privacy_dialog.cpp)
    // Shows the privacy notice from the top of its text; a request with
    // playPending set is replayed by its "privacy-continue".
    void openPrivacy(PrivacyRequest request);
    // Dialogs 4 and 5: the message, or the failed session with its actions.
    void messageDialog();
    void packagesDialog();
    void helpOverlayDialog();
    // Also keeps privacyScroll within the painted text and privacyScrollMax.
    void privacyDialog();

    // --- Failed game session (app/startup_failure.cpp)
    // Whether the failed session's report says the game never came up, so
    // that the player is offered to retry the entry rather than a launch.
    bool isStartupFailure() const;
    // Dialog 1 (ui/settings_dialog.cpp).
    void settingsDialog();

    // --- HTML page: state document, requests and native fallback (ui/design_*.cpp)
    // The document the page draws from; takes taskMutex once for the task keys.
    nlohmann::json designState();
    // Timer pushes (force false) are paced and sent only when the text
    // changed; a forced push always goes out. Watches the page's ready deadline.
    void pushDesignState(bool force);
    // WM_APP+50: handles the host's queue in order, re-entry safe.
    void drainDesignMessages();
    // One page request; malformed ones are only logged.
    void handleDesignMessage(const nlohmann::json& message);
    // The open dialog as the page draws it, null when it draws none.
    nlohmann::json buildDesignDialog() const;
    void postNicknameEffect(bool reducedMotion, bool sound);
    // WM_APP+51: releases the host and shows the native screens, once.
    void fallBackToNativeUi();

    std::uint64_t nowMs() const;

    // ===== Identity, model and drawing
    HWND window = nullptr;
    std::filesystem::path assetsRoot;
    LauncherModel model;
    std::unique_ptr<Renderer> renderer;
    NicknameEffect effect;
    std::optional<std::uint64_t> fixedClock;

    // ===== Screen state
    std::wstring lastCommittedNickname;
    bool effectAnimating = false;
    std::pair<int, int> sizingStartSize{0, 0};
    std::vector<HitRegion> hitRegions;
    // The last painting failure written to the log, so that a layer failing
    // on every frame is logged once.
    std::string lastPaintFailure;
    std::string hoveredId;
    std::string pressedId;
    std::map<std::string, float> hover;
    int dialog = 0;
    int focusedField = 0;
    std::uint64_t caret = 0;
    std::uint64_t selectionAnchor = 0;
    float serverScroll = 0;
    float settingsScroll = 0;
    float pointerX = -1.0f;
    float pointerY = -1.0f;
    int bannerIndex = 0;
    std::uint64_t eventIndex = 0;
    std::uint64_t carouselSwitchMs = 0;
    bool projectsOpen = false;
    bool speedListOpen = false;
    bool gpuListOpen = false;
    bool loginServerListOpen = false;
    // How far the login dialog's server list is scrolled, in canvas units.
    float loginServerScroll = 0;
    bool trackingMouse = false;
    bool draggingScroll = false;
    // Fixed at construction.
    const bool isolated;
    bool closePending = false;
    bool trayIconShown = false;
    float dragStartY = 0;
    float dragStartScroll = 0;
    std::wstring loginNickname;
    std::wstring messageTitle;
    std::wstring messageText;
    std::wstring savedNickname;
    int loginServer = -1;
    nlohmann::json sessionReport;
    std::string supportReportId;
    nlohmann::json supportReportBody;
    bool reportSendPending = false;
    bool pendingPlay[4] = {false, false, false, false};
    bool playPending = false;
    bool privacyPassed = false;
    float privacyScroll = 0;
    float privacyScrollMax = 0;
    nlohmann::json pendingEvidence;
    std::filesystem::path failedSessionFolder;

    // ===== Task slots: every member from pausable to progressShown is read
    // and written only with taskMutex held, by the UI and the task thread.
    std::mutex taskMutex;
    std::condition_variable pauseCondition;
    bool pausable = false;
    bool paused = false;
    std::wstring taskTitle;
    std::wstring taskDetail;
    std::filesystem::path verifiedFolder;
    std::optional<PlayRepair> playRequest;
    bool playAfterRepair = false;
    std::unique_ptr<GameFolderLock> taskLock;
    std::unique_ptr<LaunchedSession> launchedSession;
    std::optional<GameRelease> polledRelease;
    std::optional<PlayRepair> repairRequest;
    nlohmann::json settingsPatch;
    std::optional<nlohmann::json> fetchedLauncherDocument;
    bool lookupArgB = false;
    double progress = 0.0;
    bool busy = false;
    bool progressShown = false;
    bool lookupArgC = false;
    // Read by every long operation of the task without the lock.
    std::atomic_bool cancel{false};

    // ===== Background work
    std::thread taskThread;
    std::thread queryThread;
    std::thread apiThread;
    std::atomic_bool apiRunning{false};
    nlohmann::json apiResult;
    std::string apiError;
    std::uint64_t nextApiRefreshMs = 0;
    std::uint64_t nextReleasePollMs = 0;
    std::uint64_t releasePollSequence = 0;
    std::future<GameRelease> releaseFuture;
    std::optional<GameRelease> acceptedRelease;
    // The folder, source and installed version the install record describes.
    InstalledGameInfo installRecord;
    std::string packagedVersionFloor;
    StartedProcess updaterProcess;
    // The launcher release the updater's service has staged, while it lives.
    std::optional<ReadyFile> updateReady;
    std::uint64_t nextUpdaterStartMs = 0;
    std::uint64_t nextReadyReadMs = 0;
    std::atomic_bool queryRunning{false};
    std::uint64_t nextQueryMs = 0;

    // ===== Game session
    // (fields of the session events)
    // The tracker of the launched game session.
    GameSession session;
    // Set by the interface task, under taskMutex, when the game came back
    // before the switch: the poll puts interfacePending back once the task
    // has ended, so the change still applies after the game closes.
    bool interfaceDeferred = false;
    // The text of the last failure of the game poll shown to the player: a
    // failure repeating on every poll is shown once.
    std::wstring shownGamePollFailure;

    // (fields of the launch task)
    // The exit record of the last failed session; a new launch forgets it.
    // Also written by the session events when a session fails.
    std::optional<GameExit> failedExit;

    std::wstring launchCommandLine;
    std::unique_ptr<LaunchMarker> launchMarker;
    bool hiddenInTray = false;
    bool exitFromTray = false;
    bool graphicsPending = false;
    bool interfacePending = false;
    bool gameRunning = false;
    bool verificationRequired = false;
    bool requiredCheckStarted = false;
    bool requiredCheckRunning = false;
    std::filesystem::path requiredCheckFolder;
    std::string requiredCheckSource;
    std::uint64_t nextRequiredCheckMs = 0;

    // ===== Settings transaction, statistics and HTML interface
    std::optional<LauncherModel> pendingModel;
    std::uint64_t nextGamePollMs = 0;
    nlohmann::json publicStats;
    std::future<nlohmann::json> statsFuture;
    std::uint64_t nextStatsPollMs = 0;
    bool designActive = false;
    std::uint64_t nextDesignPushMs = 0;
    // The HTML face's web-view host (ui/design_host.h): made on WM_CREATE in
    // the HTML face, released by the fallback and on WM_DESTROY.
    std::shared_ptr<design::Host> designHost;

    // ===== Window failures: no exception leaves the window procedure
    // Why WM_CREATE refused the window, for the entry's error message.
    std::string windowCreationError;
    // Handler failures already shown to the player: a failure that repeats
    // on every frame is logged and shown once, not once per frame.
    std::vector<std::wstring> shownWindowFailures;

private:
    AppSeams seams_;
    // Tells the player once that settings could not be saved.
    bool saveFailureShown_ = false;

    std::thread startThread(std::function<void()> body);
    void storeModel(const LauncherModel& stored) noexcept;
};

// The task thread's body: runs the task, stores its result text, posts the
// end to the window.
void runTaskWorker(App* app, TaskBody body);

// The fixed floor of the game build known to be published, below any packaged
// start-up catalog's version.
inline constexpr const char* kPublishedVersionFloor = "20261212-080000-vorn-crt-compat";

}  // namespace lc
