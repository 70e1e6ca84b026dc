#pragma once
// Follows the processes of one launch, from the started starter to the end of
// the game, and says how the session ended. Polled on the UI thread; begun on
// the launch task's thread before the session is handed over.
#include <windows.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/unique_handle.h"
#include "launcher/session/game_exit.h"
#include "launcher/session/game_process.h"
#include "launcher/session/game_session_seams.h"
#include "launcher/session/prelaunch_snapshot.h"

namespace lc {

// Session states.
inline constexpr int kSessionIdle = 0;
inline constexpr int kSessionStarting = 1;  // tracking began, no game executable of this launch seen alive
inline constexpr int kSessionRunning = 2;   // a game executable of this launch was seen alive
inline constexpr int kSessionEnded = 3;     // normal end
inline constexpr int kSessionFailed = 4;

// The starter as the start sequence hands it over: its handle, id and whether
// it was given the status option. This room sits below the launch room, so
// the launch room's started-process record arrives taken apart.
struct StarterProcess {
    UniqueHandle handle;
    DWORD processId = 0;
    bool uiStatus = false;
};

struct GameSession {
    PreLaunchSnapshot snapshot;  // its gameFolder is the key of every folder test
    // The starter first, then every new game-related process of the folder and
    // their descendants, in the order first seen; exited processes stay.
    std::vector<GameProcess> tracked;
    int state = kSessionIdle;
    std::uint64_t startTickMs = 0;
    std::uint64_t goneTickMs = 0;  // game last seen alive, or first missed
    std::uint64_t snapshotFailureTickMs = 0;
    bool goneNoted = false;
    bool snapshotFailureNoted = false;
    bool crashed = false;  // a game executable ended with a crash code
    bool starterUiStatus = false;
    std::wstring message;
    nlohmann::json exitRecord;
    nlohmann::json observation;
    std::optional<GameExit> lastExit;
    std::wstring crashLogPath;
    std::uint64_t crashLogWriteTime = 0;
    std::uint64_t snapshotTime = 0;
    bool startupCrashRecognised = false;
    std::wstring crashLogText;  // non-empty: the session has failed with the client's crash log
    nlohmann::json report;
    GameSessionSeams seams;

    // Takes over the starter and the snapshot. Throws std::logic_error when
    // the launch room's tests were not given in seams.
    void begin(StarterProcess started, PreLaunchSnapshot taken, std::uint64_t nowMs);
    // The state after this poll, or kSessionFailed while crashLogText is set.
    // The end work (crash log, report) runs once: when it throws, the state is
    // already the end state and later polls return it without repeating it.
    int poll(std::uint64_t nowMs);
    // One step of the state machine over a fresh enumeration.
    int watch(const GameProcessList& list, std::uint64_t nowMs);
    // Whether a tracked starter of this launch still runs, confirmed by its
    // handle's id, liveness and creation time.
    bool starterAlive() const;
    // The game of this launch is starting or running and has not failed with
    // the client's crash log.
    bool live() const;
    void reset();
    // Back to idle, keeping the crash-log fields and the report.
    void clearTracking();
    // The game folder when the crash log showed the known start-up crash.
    std::wstring startupCrashFolder() const;

    // Failure records (session_failure_records.cpp).
    void recordObservation(const char* kind, std::uint64_t nowMs);
    // True when the process's identity was confirmed and lastExit replaced.
    bool recordExit(const GameProcess& process, DWORD exitCode);
    // Whether the crash that ended a game that had run is the driver's fault
    // while the game was already leaving cleanly; never throws.
    bool endedByTheShutdownFault() const noexcept;
};

}  // namespace lc
