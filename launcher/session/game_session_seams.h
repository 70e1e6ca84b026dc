#pragma once
// What the session tracker asks Windows and its neighbour rooms, gathered in
// one place so that the tracker's decisions can be driven by recorded process
// lists and times. Every member but the two of the launch room defaults to the
// real call.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "launcher/session/client_crash_log.h"
#include "launcher/session/crash_evidence.h"
#include "launcher/session/game_exit.h"
#include "launcher/session/game_process.h"

namespace lc {

// Creation and exit time of a process (FILETIME ticks); exit is 0 while it runs.
struct ProcessTimes {
    std::uint64_t creation = 0;
    std::uint64_t exit = 0;
};

std::optional<ProcessTimes> processTimesOf(HANDLE process);
std::optional<DWORD> exitCodeOf(HANDLE process);
DWORD processIdOf(HANDLE process);
// The starter is known by its handle only; its name comes from its image.
GameProcess identifyStarterProcess(DWORD processId, lease handle);

struct GameSessionSeams {
    std::function<GameProcessList()> listProcesses = listGameProcesses;
    std::function<GameProcess(DWORD processId, lease handle)> identifyStarter = identifyStarterProcess;
    std::function<std::optional<ProcessTimes>(HANDLE)> processTimes = processTimesOf;
    std::function<std::optional<DWORD>(HANDLE)> exitCode = exitCodeOf;
    std::function<DWORD(HANDLE)> processId = processIdOf;
    // What Windows recorded of an ended game process (event log and dump).
    std::function<nlohmann::json(const GameExit&)> crashEvidence = [](const GameExit& exit) {
        return collectWindowsCrashEvidence(exit);
    };
    // The launch room's tests, which this room cannot include: the known
    // start-up crash in a crash log, and the player's message for an exit
    // code by which Windows refused a game file (empty for other codes).
    StartupCrashTest startupCrashTest;
    std::function<std::wstring(std::uint32_t code)> codeIntegrityMessage;
};

}  // namespace lc
