/*
 * Clears a game folder of running processes in at most two rounds of listing, asking, waiting and
 * terminating. Each round works on a fresh list, so the second catches whatever was started during
 * the first, and an empty list ends the work early. Cancellation and failures leave as exceptions,
 * possibly after some processes have already been closed. The waits add up to at most about 2.8
 * seconds a round.
 */
#include "launcher/session/previous_session.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "core/text.h"

namespace lc {

namespace {

constexpr ULONGLONG kWindowCloseWaitMs = 1200;
constexpr ULONGLONG kTerminateWaitMs = 1600;
constexpr DWORD kPollSleepMs = 25;
constexpr int kPasses = 2;

void checkCancel(const std::atomic<bool>& cancel)
{
    if (cancel.load()) throw std::runtime_error("Cancelled");
}

[[noreturn]] void failFor(const char* text, const GameProcess& process)
{
    throw std::runtime_error(text + wideToUtf8(process.exeName));
}

bool anyAlive(const std::vector<GameProcess>& targets)
{
    return std::any_of(targets.begin(), targets.end(), [](const GameProcess& p) { return p.isAlive(); });
}

// Returns early once all targets have ended and also returns quietly when the limit passes; the
// caller must find out for itself what is left. Cancel is looked at before each 25 ms sleep.
void waitForTargets(const std::vector<GameProcess>& targets, ULONGLONG limitMs, const std::atomic<bool>& cancel)
{
    const ULONGLONG start = GetTickCount64();
    while (anyAlive(targets) && GetTickCount64() - start < limitMs) {
        checkCancel(cancel);
        Sleep(kPollSleepMs);
    }
}

// Targets are named by id, and an id can pass to another process once its owner ends, so identity
// is proved on the very handle that is then used to terminate.
void terminateConfirmed(const GameProcess& target, const std::wstring& folderKey)
{
    if (target.handle && !target.isAlive()) return;
    lease reopened(
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, target.processId));
    // Checked again after opening: a target that ended meanwhile needs no action, and a failed
    // open is then no error.
    if (!target.isAlive()) return;
    if (!reopened) failFor("Windows не разрешила закрыть ", target);
    const GameProcess fresh =
        identifyGameProcess(target.processId, target.parentProcessId, target.exeName, std::move(reopened));
    if (!confirmsTarget(target, fresh, folderKey)) failFor("Не удалось подтвердить процесс игры ", target);
    // A refused termination counts as failure only if the target still lives, since it may have
    // exited by itself just before the call.
    if (!TerminateProcess(fresh.handle.get(), 0) && target.isAlive()) failFor("Windows не разрешила закрыть ", target);
}

}  // namespace

BOOL CALLBACK postCloseToProcessWindows(HWND window, LPARAM targets)
{
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    for (const auto& target : *reinterpret_cast<const std::vector<GameProcess>*>(targets)) {
        // The liveness test keeps the message from a process that took over the id of an ended
        // target.
        if (target.processId == processId && target.isAlive()) {
            // Posting does not wait for the window to answer, so a hung game cannot block the
            // enumeration.
            PostMessageW(window, WM_CLOSE, 0, 0);
            break;
        }
    }
    return TRUE;
}

void postCloseToAllProcessWindows(const std::vector<GameProcess>& targets)
{
    // EnumWindows calls back before it returns, so passing the address of the caller's vector is
    // enough.
    EnumWindows(postCloseToProcessWindows, reinterpret_cast<LPARAM>(&targets));
}

std::vector<GameProcess> terminationOrder(std::vector<GameProcess> targets)
{
    std::stable_partition(targets.begin(), targets.end(),
                          [](const GameProcess& p) { return !isGameExecutable(p.exeName); });
    return targets;
}

bool confirmsTarget(const GameProcess& target, const GameProcess& fresh, const std::wstring& folderKey)
{
    return fresh.creationTime != 0 && fresh.creationTime == target.creationTime && fresh.runsInFolder(folderKey);
}

void closePreviousGameSession(const std::filesystem::path& folder, const std::atomic<bool>& cancel,
                              const AskWindowsToClose& askToClose)
{
    const std::wstring key = normalizedPathKey(folder);
    if (key.empty()) throw std::runtime_error("Не удалось определить папку игры");

    for (int pass = 0; pass < kPasses; ++pass) {
        checkCancel(cancel);
        const GameProcessList list = listGameProcesses();
        if (!list.ok) throw std::runtime_error("Не удалось получить список процессов игры");
        std::vector<GameProcess> targets;
        std::copy_if(list.processes.begin(), list.processes.end(), std::back_inserter(targets),
                     [&](const GameProcess& p) { return p.runsInFolder(key); });
        if (targets.empty()) return;

        checkCancel(cancel);
        askToClose(targets);
        waitForTargets(targets, kWindowCloseWaitMs, cancel);
        checkCancel(cancel);

        targets = terminationOrder(std::move(targets));
        // Cancel is not looked at between terminations; once this loop starts it runs through all
        // targets unless one of them throws.
        for (const auto& target : targets) terminateConfirmed(target, key);
        waitForTargets(targets, kTerminateWaitMs, cancel);
    }
    // The second round ends without a new list, so only this check can tell whether its
    // terminations worked.
    if (isGameRunningIn(folder)) throw std::runtime_error("Не удалось завершить предыдущий сеанс игры");
}

}  // namespace lc
