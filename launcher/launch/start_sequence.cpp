/*
 * Carries a Play request from the launcher model to a running process. startGameProcess refuses
 * early when the executable is missing or the game is running, then changes the game folder step
 * by step, and startWithEnbSwitched makes the last tweaks and creates the process. Two models
 * travel side by side: the caller's, which most folder steps read, and a prepared copy, which
 * supplies the executable, the folder and the command line. The order matters: the running check
 * comes before the first folder change, and the ENB switch is committed only once a process
 * exists.
 */
#include "launcher/launch/start_sequence.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "builddata/game_host.h"
#include "builddata/starter_builds.h"
#include "core/fs_error.h"
#include "core/launcher_log.h"
#include "core/path_forms.h"
#include "core/text.h"
#include "core/win_error.h"
#include "install/manifest_mirrors.h"
#include "install/withdrawn_cache.h"
#include "launcher/launch/code_integrity_message.h"
#include "launcher/launch/crowd_graphics_profile.h"
#include "launcher/launch/crowd_render_profile.h"
#include "launcher/launch/damaged_graphics_settings.h"
#include "launcher/launch/dxvk_switch.h"
#include "launcher/launch/file_identity.h"
#include "launcher/launch/foliage_variant.h"
#include "launcher/launch/game_file_guards.h"
#include "launcher/launch/help_overlay.h"
#include "launcher/launch/interface_profile.h"
#include "launcher/launch/limit_adjuster.h"
#include "launcher/launch/reference_timecycle.h"
#include "launcher/launch/runtime_detection.h"
#include "launcher/launch/starter_command_line.h"
#include "launcher/launch/starter_transport.h"
#include "launcher/session/game_process.h"

namespace lc {
namespace {

namespace fs = std::filesystem;

constexpr const wchar_t* kCheckingServer = L"Проверяем подключение к игровому серверу…";
constexpr const wchar_t* kStartingClient = L"Запускаем клиент игры…";
// SEE_MASK_NOCLOSEPROCESS is what makes the shell return a process handle, which startElevated
// depends on; SEE_MASK_FLAG_NO_UI keeps the shell's own error boxes away, as failures are reported
// through refuseStart.
constexpr DWORD kShellStartFlags = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;

[[noreturn]] void refuse(const std::string& message)
{
    throw std::runtime_error(message);
}

void refuseIfCancelled(const std::atomic<bool>* cancel)
{
    // A null cancel means the start cannot be cancelled.
    if (cancel && cancel->load()) refuse("Запуск отменён");
}

// The steps with every empty member filled with the real one.
GameFolderSteps realSteps(GameFolderSteps steps)
{
    // Each member is tested on its own, so replacing one step leaves the others real.
    if (!steps.withdrawnSweep) steps.withdrawnSweep = [](const fs::path& folder) { removeWithdrawnCache(folder); };
    if (!steps.limitAdjuster) steps.limitAdjuster = [](const LauncherModel& m) { return applyLimitAdjusterConfig(m); };
    if (!steps.damagedGraphicsSettings)
        steps.damagedGraphicsSettings = [](const LauncherModel& m) { setAsideInvalidGraphicsSettings(m); };
    if (!steps.helpOverlay) steps.helpOverlay = [](const LauncherModel& m) { return applyHelpOverlay(m); };
    if (!steps.interfaceProfile)
        steps.interfaceProfile = [](const LauncherModel& m) { return applyInterfaceProfile(m); };
    if (!steps.dxvk) steps.dxvk = [](const LauncherModel& m, bool recover) { return applyDxvkSwitch(m, recover); };
    if (!steps.enb) steps.enb = [](const LauncherModel& m, const fs::path& backups) { return switchEnb(m, backups); };
    if (!steps.crowdProfile) steps.crowdProfile = [](const LauncherModel& m) { applyCrowdProfile(m); };
    if (!steps.crowdRenderProfile)
        steps.crowdRenderProfile = [](const LauncherModel& m) { applyCrowdRenderProfile(m); };
    if (!steps.foliage) steps.foliage = [](const LauncherModel& m) { applyFoliageSwitch(m); };
    if (!steps.referenceTimecycle)
        steps.referenceTimecycle = [](const LauncherModel& m) { applyReferenceTimecycle(m); };
    return steps;
}

// Followed links included: a folder, a missing file and a dangling link are
// all "not found"; another failure of the query is a file-system error.
bool isRegularFileFollowingLinks(const fs::path& path)
{
    // Asking for attributes only, with full sharing, lets the query work while others have the
    // file open. The backup flag lets a folder be opened too, so that it reaches the attribute
    // test below instead of failing as an access error.
    const UniqueHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) {
        if (isMissingPathError(GetLastError())) return false;
        throwFileSystemError("status", path);
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file.get(), &information)) throwFileSystemError("status", path);
    return (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool isBuild(const fs::path& path, const KnownGameFile& build)
{
    // The one known size and hash fill both pairs of parameters.
    return isKnownFileBuild(path, build.size, build.sha256, build.size, build.sha256);
}

bool takesUiStatusOption(const fs::path& executable)
{
    // The build is recognised by its contents, not its file name; an executable outside the list
    // does not get the option.
    for (const KnownGameFile& build : starterBuilds.get().uiStatus)
        if (isBuild(executable, build)) return true;
    return false;
}

void sweepWithdrawnFiles(const LauncherModel& model, const LauncherModel& copy, const GameFolderSteps& steps)
{
    const fs::path gameFolder = model.gamePath;
    steps.withdrawnSweep(gameFolder);
    // The executable may lie outside the game folder or below it, and then its own folder is swept
    // as well. Comparing the folders as file objects avoids a second sweep when two spellings lead
    // to the same one.
    const fs::path exeFolder = absoluteNormalPath(fs::path(copy.executable)).parent_path();
    if (!sameFileObject(exeFolder, gameFolder)) steps.withdrawnSweep(exeFolder);
}

// The Windows error of a refused start as the player's message, the code
// beside it.
[[noreturn]] void refuseStart(DWORD error, const char* genericPrefix)
{
    // The prefix has to end with an open bracket, which is closed here: code 5 with the prefix of
    // startDirectly gives "Не удалось запустить клиент (5)". A code that has a code-integrity
    // message gets that text instead.
    throwWindowsError(error, [genericPrefix](unsigned long code) {
        const std::wstring integrity = codeIntegrityLaunchMessage(code);
        if (!integrity.empty()) return wideToUtf8(integrity);
        return std::string(genericPrefix) + std::to_string(code) + ")";
    });
}

StartedProcess startElevated(const LauncherModel& startCopy, const std::wstring& commandLine, const StartSeams& seams)
{
    // The shell takes the parameters without the executable, so the quoted executable and one
    // separator are cut off the front. With a quoted form of 12 characters the parameters begin at
    // index 13; a command line of just those 12 characters gives empty parameters, where
    // substr(13) would throw. This relies on the command line starting with exactly what
    // quoteArgument returns.
    const size_t skipped = quoteArgument(startCopy.executable).size() + 1;
    const std::wstring parameters = commandLine.size() > skipped ? commandLine.substr(skipped) : std::wstring();
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = kShellStartFlags;
    info.lpVerb = L"runas";
    info.lpFile = startCopy.executable.c_str();
    info.lpParameters = parameters.c_str();
    info.lpDirectory = startCopy.gamePath.c_str();
    info.nShow = SW_SHOWNORMAL;
    const BOOL started = seams.shellExecute ? seams.shellExecute(info) : ShellExecuteExW(&info);
    UniqueHandle process(info.hProcess);
    if (!started) {
        // Read before the handle is reset, since closing a handle may overwrite the last error.
        const DWORD error = GetLastError();
        process.reset();
        // ERROR_CANCELLED is what Windows reports when the player declines the elevation prompt,
        // so it gets its own message.
        if (error == ERROR_CANCELLED) throwWindowsError(error, "Запуск от администратора отменён пользователем");
        refuseStart(error, "Не удалось запустить клиент от администратора (");
    }
    // The shell can report success without handing over a process, and GetProcessId returns 0 on
    // failure; either way there is nothing to follow, so the start counts as failed.
    const DWORD processId = process ? GetProcessId(process.get()) : 0;
    if (!process || processId == 0) refuse("Windows не вернула процесс клиента; запуск не подтверждён");
    return StartedProcess(std::move(process), processId);
}

StartedProcess startDirectly(const LauncherModel& startCopy, const std::wstring& commandLine, const StartSeams& seams)
{
    // CreateProcessW may write into its command line, so it gets a modifiable, zero-terminated
    // copy.
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    const wchar_t* application = startCopy.executable.c_str();
    const wchar_t* folder = startCopy.gamePath.c_str();
    // The real call passes on no handles, and its null environment gives the child the launcher's
    // own environment as it is at this moment.
    const BOOL ok = seams.createProcess ? seams.createProcess(application, buffer.data(), folder, startup, started)
                                        : CreateProcessW(application, buffer.data(), nullptr, nullptr, FALSE, 0,
                                                         nullptr, folder, &startup, &started);
    if (!ok) refuseStart(GetLastError(), "Не удалось запустить клиент (");
    UniqueHandle process(started.hProcess);
    // Held only so that the thread handle is closed; the process handle moves on to the caller.
    const UniqueHandle thread(started.hThread);
    return StartedProcess(std::move(process), started.dwProcessId);
}

// The further tweaks and the start itself, while the ENB rename may still be
// undone.
StartedProcess startWithEnbSwitched(const LauncherModel& model, const LauncherModel& startCopy,
                                    const std::wstring& commandLine, const std::atomic<bool>* cancel,
                                    const LaunchOptions& options, const StartSeams& seams, const GameFolderSteps& steps)
{
    // Outside the try blocks on purpose of effect: a failure here stops the start and makes the
    // caller roll ENB back, whereas the tweaks below are optional and their failures are only
    // logged. When the crowd render profile fails, the foliage step is skipped with it.
    steps.crowdProfile(model);
    try {
        steps.crowdRenderProfile(model);
        steps.foliage(model);
    } catch (const std::exception& e) {
        logLine(std::string("Optional graphics settings: ") + e.what());
    }
    try {
        steps.referenceTimecycle(model);
    } catch (const std::exception& e) {
        logLine(std::string("Reference timecycle: ") + e.what());
    }

    // The last look at cancel. The exception reaches startGameProcess, which undoes the ENB
    // switch; once the process call is made, a cancel no longer has any effect here.
    refuseIfCancelled(cancel);
    reportProgress(options, kStartingClient);
    return playerAskedForElevation(model.settings) ? startElevated(startCopy, commandLine, seams)
                                                   : startDirectly(startCopy, commandLine, seams);
}

}  // namespace

void reportProgress(const LaunchOptions& options, const std::wstring& text)
{
    if (options.progress) options.progress(text);
}

bool playerAskedForElevation(const nlohmann::json& settings)
{
    // The comparisons are by JSON type as well as value, so 1 or "true" does not count. {"runAs":
    // true} alone gives false; with "userOverrides": {"runAs": true} beside it the result is true.
    if (!settings.is_object()) return false;
    const auto runAs = settings.find("runAs");
    if (runAs == settings.end() || *runAs != true) return false;
    const auto overrides = settings.find("userOverrides");
    if (overrides == settings.end() || !overrides->is_object()) return false;
    const auto mark = overrides->find("runAs");
    return mark != overrides->end() && *mark == true;
}

StartedProcess startGameProcess(const LauncherModel& model, const fs::path& enbBackupFolder, bool* dxvkActive,
                                const std::atomic<bool>* cancel, LaunchOptions options, const StartSeams& seams)
{
    const OfficialManifestTest official =
        seams.isOfficialManifestUrl
            ? seams.isOfficialManifestUrl
            : OfficialManifestTest([](const std::string& url) { return isOfficialManifestUrl(url); });
    // Asked again at each use, but always about the caller's model, so changes made to the copies
    // do not influence the answer.
    const auto profile = [&] { return starterProfileApplies(model, official); };
    const GameFolderSteps steps = realSteps(seams.steps);

    refuseIfCancelled(cancel);

    // Set only for the starter's own start: removed again whichever way this
    // call ends, so no later child of the launcher inherits them.
    std::optional<StarterTransport> transport;
    if (profile()) {
        const std::wstring& host = gameHostName.get();
        transport.emplace(host);
        logLine("Play: starter transport configured for " + wideToUtf8(host));
    }

    // The executable is checked in the copy, not in model, because the copy is what gets started.
    LauncherModel copy = applyStarterProfile(model, official);
    if (!isRegularFileFollowingLinks(copy.executable)) refuse("Исполняемый файл клиента не найден");
    const bool running = seams.gameRunning ? seams.gameRunning(model.gamePath) : isGameRunningIn(model.gamePath);
    if (running) refuse("Игра уже запущена. Закройте её перед новым запуском.");
    sweepWithdrawnFiles(model, copy, steps);

    bool uiStatus = false;
    if (profile()) {
        checkGraphicsPath(copy.executable, false);
        reportProgress(options, kCheckingServer);
        waitForLocalUdpPort(copy.executable, seams.starterUdpPort, cancel);
        // This has to happen before the command line is built from the arguments. The option text
        // starts with its own space, so it can be appended directly; uiStatus remembers the choice
        // for the result.
        if (options.requestUiStatus && takesUiStatusOption(copy.executable)) {
            copy.arguments += kUiStatusOption;
            uiStatus = true;
        }
    }

    // The step returns the model that is used from here on, so the command line and the start must
    // take startCopy, not copy.
    const LauncherModel startCopy = steps.limitAdjuster(copy);
    const std::wstring commandLine = buildGameCommandLine(startCopy);
    steps.damagedGraphicsSettings(startCopy);
    // A result of 2 from this step or the next ends the start with a request to close the game;
    // other results let it go on.
    if (profile() && steps.helpOverlay(model) == 2) refuse("Закройте игру перед применением подсказки F1");
    if (profile() && steps.interfaceProfile(model) == 2) refuse("Закройте игру перед сменой интерфейса");

    // A separate copy, so that switching ENB off for DXVK leaves the player's settings in model as
    // they were for the later steps.
    LauncherModel enbModel = model;
    const bool dxvk = steps.dxvk(model, options.recoverD3d9On12Crash);
    // ENB and DXVK never run together.
    if (dxvk) enbModel.settings["useEnb"] = false;
    // A deferred switch is refused before the try block, so no rollback is attempted for it.
    EnbSwitch enb = steps.enb(enbModel, enbBackupFolder);
    if (enb.status() == EnbSwitch::kDeferred)
        refuse("Игра уже запущена. Закройте её перед новым запуском и применением ENB.");

    // Every failure from here on undoes the ENB rename first; when it cannot
    // be undone the player learns where the backup stays.
    StartedProcess started;
    try {
        started = startWithEnbSwitched(model, startCopy, commandLine, cancel, options, seams, steps);
    } catch (const std::exception& e) {
        // After a successful rollback the original exception goes on unchanged. Otherwise a new
        // message joins its text with the path of the backup.
        if (enb.rollback()) throw;
        refuse(std::string(e.what()) + ". ENB не удалось вернуть; резерв: " + wideToUtf8(enb.backup().native()));
    }
    // Reached only with a started process; from here the ENB change is meant to stay.
    enb.commit();
    started.uiStatus = uiStatus;
    // Written last, so a failed start leaves the caller's flag untouched.
    if (dxvkActive) *dxvkActive = dxvk;
    return started;
}

}  // namespace lc
