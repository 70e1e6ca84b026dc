// The tracker's state machine: one step per fresh enumeration. Between the
// start and the first sight of the game the session waits on start-up
// deadlines; once the game ran, its disappearance ends the session; exit codes
// of the tracked processes say whether the end was a failure.
#include <algorithm>

#include "launcher/session/game_session.h"
#include "launcher/session/session_candidates.h"
#include "launcher/session/session_failure_records.h"

namespace lc {
namespace {

// A starter that has run this long without a game decides the start as soon
// as nothing of the launch runs any more; from the hard deadline on the start
// is decided whatever still runs.
constexpr std::uint64_t kStartupDecisionMs = 30000;
constexpr std::uint64_t kStartupDeadlineMs = 60000;
// How long failed enumerations are borne once nothing else proves the game
// alive.
constexpr std::uint64_t kEnumerationToleranceMs = 30000;
// Two polls at least this far apart without the game end a running session;
// one miss can be a process between its exit and its successor.
constexpr std::uint64_t kGoneMs = 750;
// The starter's own code when the route to the project's login is down.
constexpr DWORD kRouteUnavailableCode = 20002;

constexpr const wchar_t* kAskForReport = L" Нажмите «Отправить в поддержку» или «Сохранить отчёт».";
constexpr const wchar_t* kCrashUnconfirmed = L" Причина завершения пока не подтверждена.";
constexpr const wchar_t* kNoGameSeen = L" Лаунчер не обнаружил запущенную игру.";

bool isCrashCode(DWORD code)
{
    return (code & 0xC0000000u) == 0xC0000000u;
}

bool hasEnded(const GameProcess& process)
{
    return process.handle && !process.isAlive();
}

bool gameAliveByHandle(const std::vector<GameProcess>& processes)
{
    return std::any_of(processes.begin(), processes.end(),
                       [](const GameProcess& p) { return isGameExecutable(p.exeName) && p.handle && p.isAlive(); });
}

std::wstring exitText(const std::wstring& exeName, DWORD code)
{
    return (exeName.empty() ? std::wstring(L"Процесс игры") : exeName) + L" завершился с кодом " + exitCodeText(code) +
           L".";
}

// While Windows refuses the enumeration the session is only failed when
// nothing else shows the launch alive for the tolerated time.
int watchWithoutList(GameSession& session, std::uint64_t nowMs, std::uint64_t elapsedMs)
{
    if (!session.snapshotFailureNoted) {
        session.snapshotFailureNoted = true;
        session.snapshotFailureTickMs = nowMs;
    }
    if (gameAliveByHandle(session.tracked)) return session.state;
    const bool pastDeadline = session.state == kSessionStarting && elapsedMs >= kStartupDeadlineMs;
    if (!pastDeadline) {
        if (nowMs - session.snapshotFailureTickMs < kEnumerationToleranceMs) return session.state;
        if (session.state == kSessionStarting && session.starterAlive()) return session.state;
    }
    session.recordObservation("processSnapshotUnavailable", nowMs);
    session.message = L"Windows не позволяет проверить состояние игры. Лаунчер восстановлен.";
    return kSessionFailed;
}

struct ExitScan {
    bool decided = false;  // the scan ended the session
    std::wstring text;     // the last non-zero exit seen
    const GameProcess* lastStarter = nullptr;
    DWORD lastStarterCode = 0;
};

ExitScan scanExits(GameSession& session)
{
    ExitScan scan;
    const bool anyGameTracked = std::any_of(session.tracked.begin(), session.tracked.end(),
                                            [](const GameProcess& p) { return isGameExecutable(p.exeName); });
    for (std::size_t index = 0; index < session.tracked.size(); ++index) {
        const GameProcess& s = session.tracked[index];
        if (!hasEnded(s)) continue;
        const std::optional<DWORD> exitCode = session.seams.exitCode(s.handle.get());
        if (!exitCode || *exitCode == 0) continue;
        const DWORD code = *exitCode;

        if (std::wstring refused = session.seams.codeIntegrityMessage(code); !refused.empty()) {
            session.state = kSessionFailed;
            session.message = std::move(refused);
            scan.decided = true;
            return scan;
        }
        scan.text = exitText(s.exeName, code);
        if (isGameExecutable(s.exeName) && isCrashCode(code)) {
            session.state = kSessionFailed;
            session.crashed = true;
            session.message = scan.text + kCrashUnconfirmed + kAskForReport;
            session.recordExit(s, code);
            scan.decided = true;
            return scan;
        }
        const bool routeFailure = session.starterUiStatus && session.state == kSessionStarting && index == 0 &&
                                  code == kRouteUnavailableCode && s.exeName == L"tvlstarter.exe" && !anyGameTracked;
        if (routeFailure && session.recordExit(s, code)) {
            session.state = kSessionFailed;
            session.exitRecord["starterFailure"] = "vornRouteUnavailable";
            session.message = L"Не удалось подключиться к SELTIS. Попробуйте войти снова.";
            scan.decided = true;
            return scan;
        }
        // The last starter to exit explains the start, but a crashed starter
        // is only replaced by another crash.
        if (isStarterProcess(s.exeName) &&
            (!scan.lastStarter || isCrashCode(code) || !isCrashCode(scan.lastStarterCode))) {
            scan.lastStarter = &s;
            scan.lastStarterCode = code;
        }
    }
    return scan;
}

void decideStartup(GameSession& session, const ExitScan& scan, std::uint64_t nowMs)
{
    if (scan.lastStarter) {
        session.state = kSessionFailed;
        const GameProcess starter = *scan.lastStarter;
        session.recordExit(starter, scan.lastStarterCode);
        const std::wstring text = exitText(starter.exeName, scan.lastStarterCode);
        session.message = text + (scan.lastStarterCode == 1 ? kNoGameSeen : L"") + kAskForReport;
        return;
    }
    session.recordObservation("gameStartupTimedOut", nowMs);
    session.message =
        scan.text.empty()
            ? std::wstring(L"Клиент не запустился. Закройте окно загрузки, если оно открыто, и попробуйте снова.")
            : scan.text + kAskForReport;
}

}  // namespace

int GameSession::watch(const GameProcessList& list, std::uint64_t nowMs)
{
    if (state != kSessionStarting && state != kSessionRunning) return state;
    const std::uint64_t elapsed = nowMs > startTickMs ? nowMs - startTickMs : 0;
    if (!list.ok) return watchWithoutList(*this, nowMs, elapsed);
    snapshotFailureNoted = false;

    const std::vector<GameProcess> candidates = sessionCandidates(list, snapshot, tracked);
    mergeCandidates(tracked, candidates);
    const bool gameSeen = std::any_of(candidates.begin(), candidates.end(),
                                      [](const GameProcess& c) { return isGameExecutable(c.exeName) && c.isAlive(); });
    if (gameSeen) {
        state = kSessionRunning;
        goneNoted = false;
        goneTickMs = nowMs;
        return state;
    }

    const ExitScan scan = scanExits(*this);
    if (scan.decided) return state;

    if (state == kSessionRunning) {
        if (gameAliveByHandle(tracked)) return state;
        if (!goneNoted) {
            goneNoted = true;
            goneTickMs = nowMs;
        } else if (nowMs - goneTickMs >= kGoneMs) {
            state = kSessionEnded;
        }
        return state;
    }

    if (elapsed < kStartupDecisionMs) return state;
    const bool unknownImageRuns = std::any_of(candidates.begin(), candidates.end(), [](const GameProcess& c) {
        return !c.imageKnown && isGameRelatedProcess(c.exeName);
    });
    if ((!starterAlive() && !unknownImageRuns) || elapsed >= kStartupDeadlineMs) decideStartup(*this, scan, nowMs);
    return state;
}

}  // namespace lc
