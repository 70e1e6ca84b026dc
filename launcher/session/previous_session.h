#pragma once
// Ending a game session that still runs in a game folder before a new start:
// ask its windows to close, then terminate what is left, but only processes
// whose identity (id, creation time, folder) is confirmed again just before.
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "launcher/session/game_process.h"

namespace lc {

// Asks the processes to close their windows. The default posts WM_CLOSE to
// every top-level window of the live targets; tests replace it because a
// windowless stand-in process cannot receive the message.
using AskWindowsToClose = std::function<void(const std::vector<GameProcess>& targets)>;
void postCloseToAllProcessWindows(const std::vector<GameProcess>& targets);

// EnumWindows callback; lParam points to the std::vector<GameProcess> of
// targets. Always continues, so every window of every target is asked.
BOOL CALLBACK postCloseToProcessWindows(HWND window, LPARAM targets);

// Starters, the helper and the browser helpers before the game executables,
// each group in its given order: a starter left alive could restart the game.
std::vector<GameProcess> terminationOrder(std::vector<GameProcess> targets);

// Whether a freshly opened process is still the listed target: a known
// creation time equal to the target's and an image directly in the folder.
bool confirmsTarget(const GameProcess& target, const GameProcess& fresh, const std::wstring& folderKey);

// Returns when nothing of the folder runs any more; throws std::runtime_error
// otherwise (the player-facing text), or "Cancelled" when cancel is set.
void closePreviousGameSession(const std::filesystem::path& folder, const std::atomic<bool>& cancel,
                              const AskWindowsToClose& askToClose = postCloseToAllProcessWindows);

}  // namespace lc
