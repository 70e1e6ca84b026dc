/*
 * Tracks one launch from the starter to the end of the game and decides whether that end was
 * normal. begin takes over the starter and the pre-launch snapshot; poll then hands fresh process
 * lists to watch until an end state comes up, reads the crash log and completes the report. The
 * crash-log fields outlive the tracking data, and a non-empty crashLogText overrides the state in
 * poll and live until begin or reset empties it. The seams stay in place through both.
 */
#include "launcher/session/game_session.h"

#include <filesystem>
#include <stdexcept>
#include <utility>

#include "core/launcher_log.h"
#include "launcher/session/known_crash_signatures.h"
#include "launcher/session/session_failure_records.h"

namespace lc {
namespace {

constexpr DWORD kAccessViolation = 0xC0000005;

// The crash log is as the launch found it: the same file with the same time,
// or still absent. A log the game wrote tells its own story of the crash.
bool crashLogUnchanged(const std::wstring& path, std::uint64_t writeTimeAtLaunch)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // Absence counts as unchanged only when the launch saw no file either, which is time 0.
    // Another error, such as denied access, proves nothing and answers false.
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return GetLastError() == ERROR_FILE_NOT_FOUND && writeTimeAtLaunch == 0;
    if (writeTimeAtLaunch == 0 || (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return false;
    const std::uint64_t written =
        (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    return written == writeTimeAtLaunch;
}

}  // namespace

void GameSession::begin(StarterProcess started, PreLaunchSnapshot taken, std::uint64_t nowMs)
{
    // Tested before a member is touched, so this throw leaves an earlier session as it was.
    if (!seams.startupCrashTest || !seams.codeIntegrityMessage)
        throw std::logic_error("the session tracker needs the launch room's crash and code-integrity tests");
    // These values are copied out first because taken is moved into snapshot further down.
    crashLogPath = (std::filesystem::path(taken.gameFolder) / L"crashlog.log").native();
    snapshotTime = taken.snapshotTime;
    crashLogWriteTime = taken.crashLogWriteTime;
    startupCrashRecognised = false;
    crashLogText.clear();
    report = nullptr;

    GameProcess starter = seams.identifyStarter(started.processId, lease(std::move(started.handle)));
    // Has to precede the assignments below, since it empties snapshot and tracked and sets the
    // state to idle.
    clearTracking();
    snapshot = std::move(taken);
    starterUiStatus = started.uiStatus;
    startTickMs = goneTickMs = nowMs;
    state = kSessionStarting;
    if (started.processId != 0) {
        tracked.push_back(std::move(starter));
    } else {
        recordObservation("missingStarterProcessId", nowMs);
        message = L"Не удалось получить процесс запуска игры.";
    }
}

int GameSession::poll(std::uint64_t nowMs)
{
    if (!crashLogText.empty()) return kSessionFailed;
    if (state != kSessionStarting && state != kSessionRunning) return state;
    // Taken before watch moves the state on; afterwards nothing here would tell whether an earlier
    // poll had seen the game alive.
    const bool wasRunning = state == kSessionRunning;
    const int result = watch(seams.listProcesses(), nowMs);
    if (result == kSessionEnded || result == kSessionFailed) {
        // watch has already settled the end state, so an error thrown here
        // reaches the caller once: the next poll returns the state at once.
        if (result == kSessionEnded || crashed)
            crashLogText = readClientCrashLog(crashLogPath, crashLogWriteTime, snapshotTime, report,
                                              startupCrashRecognised, seams.startupCrashTest);
        addExitRecordToReport(report, exitRecord, crashLogText, startupCrashRecognised);
        if (report.is_object()) report["gameProcessPreviouslyObserved"] = wasRunning;
        // endedByTheShutdownFault has to be asked before clearTracking, which drops the lastExit
        // it judges. The state is set again afterwards because clearTracking leaves it idle.
        if (wasRunning && crashed && crashLogText.empty() && endedByTheShutdownFault()) {
            clearTracking();
            state = kSessionEnded;
            report = nullptr;
            return kSessionEnded;
        }
    }
    // A normal end with crash-log text is still reported as failed: state holds kSessionEnded
    // while poll returns kSessionFailed.
    return crashLogText.empty() ? state : kSessionFailed;
}

bool GameSession::endedByTheShutdownFault() const noexcept
{
    if (!lastExit || !lastExit->handle || lastExit->exitCode != kAccessViolation) return false;
    try {
        if (!crashLogUnchanged(crashLogPath, crashLogWriteTime)) return false;
        if (!CrashEvidence::shutdownAfterCleanExit(seams.crashEvidence(*lastExit))) return false;
        logLine("Play: GTA called ExitProcess(0); Windows recorded 0xC0000005 during NVIDIA driver shutdown");
        return true;
    } catch (const std::exception&) {
        // Without the evidence the end stays the crash it looks like.
        return false;
    }
}

bool GameSession::live() const
{
    return crashLogText.empty() && (state == kSessionStarting || state == kSessionRunning);
}

bool GameSession::starterAlive() const
{
    for (const GameProcess& process : tracked) {
        if (!isStarterProcess(process.exeName) || !process.runsInFolder(snapshot.gameFolder)) continue;
        // Creation time 0 cannot identify a process, and one already in the snapshot was running
        // before this launch.
        if (process.creationTime == 0 || snapshot.contains(process) || !process.handle) continue;
        const HANDLE handle = process.handle.get();
        if (seams.processId(handle) != process.processId) continue;
        // A process handle is signalled once the process exits, so a timeout of the zero wait
        // means it still runs.
        if (WaitForSingleObject(handle, 0) != WAIT_TIMEOUT) continue;
        const std::optional<ProcessTimes> times = seams.processTimes(handle);
        if (times && times->creation == process.creationTime) return true;
    }
    return false;
}

void GameSession::clearTracking()
{
    snapshot = PreLaunchSnapshot{};
    tracked.clear();
    state = kSessionIdle;
    startTickMs = goneTickMs = snapshotFailureTickMs = 0;
    goneNoted = snapshotFailureNoted = crashed = starterUiStatus = false;
    message.clear();
    exitRecord = nullptr;
    observation = nullptr;
    lastExit.reset();
}

void GameSession::reset()
{
    clearTracking();
    crashLogText.clear();
    report = nullptr;
    crashLogPath.clear();
    snapshotTime = 0;
    crashLogWriteTime = 0;
    startupCrashRecognised = false;
}

std::wstring GameSession::startupCrashFolder() const
{
    if (!startupCrashRecognised) return {};
    // Derived from crashLogPath because clearTracking empties snapshot.gameFolder. For example,
    // C:\Games\crashlog.log gives C:\Games.
    return std::filesystem::path(crashLogPath).parent_path().native();
}

}  // namespace lc
