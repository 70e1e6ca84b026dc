#pragma once
// Which processes of a fresh enumeration belong to the launch being tracked:
// new game-related processes of the game folder, and their descendants. A
// process id alone may have been reused, so every relation also checks the
// creation times.
#include <vector>

#include "launcher/session/game_process.h"
#include "launcher/session/prelaunch_snapshot.h"

namespace lc {

// Same ids, and creation times equal or one of them unknown.
bool sameProcess(const GameProcess& a, const GameProcess& b);

// Whether child was started by parent: its parent id names parent, it was not
// created before parent, and parent's id, where the fresh list shows it, still
// belongs to parent.
bool isChildOf(const GameProcess& child, const GameProcess& parent, const GameProcessList& list);

// The processes of this launch in the list, in the order found: first the new
// game-related processes running in the folder, then descendants of those and
// of tracked processes that hold a handle.
std::vector<GameProcess> sessionCandidates(const GameProcessList& list, const PreLaunchSnapshot& snapshot,
                                           const std::vector<GameProcess>& tracked);

// Adds candidates not tracked yet; a candidate with a handle refreshes the
// tracked record of the same process (newer handle and image).
void mergeCandidates(std::vector<GameProcess>& tracked, const std::vector<GameProcess>& candidates);

}  // namespace lc
