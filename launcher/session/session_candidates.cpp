/*
 * Picks the processes of one launch out of a full listing and folds them into the tracked set.
 * sessionCandidates takes those whose image is known to lie in the folder as a base, then grows it
 * through parent links until a pass adds nothing. sameProcess decides identity throughout, so a
 * change to it affects growing, duplicate checks and merging alike.
 */
#include "launcher/session/session_candidates.h"

#include <algorithm>

namespace lc {

// An unknown time matches any time, so the relation does not chain: with one id, times 100 and 0
// match, 0 and 200 match, but 100 and 200 do not.
bool sameProcess(const GameProcess& a, const GameProcess& b)
{
    return a.processId == b.processId &&
           (a.creationTime == b.creationTime || a.creationTime == 0 || b.creationTime == 0);
}

bool isChildOf(const GameProcess& child, const GameProcess& parent, const GameProcessList& list)
{
    if (child.parentProcessId == 0 || child.parentProcessId != parent.processId) return false;
    // A child older than its supposed parent only carries a reused id: parent created at 500,
    // child at 300, so no relation.
    if (child.creationTime != 0 && parent.creationTime != 0 && child.creationTime < parent.creationTime) return false;
    // A parent that ended may have left its id to an unrelated process, whose
    // children are not ours.
    const auto holder = std::find_if(list.processes.begin(), list.processes.end(),
                                     [&](const GameProcess& p) { return p.processId == parent.processId; });
    return holder == list.processes.end() || sameProcess(*holder, parent);
}

std::vector<GameProcess> sessionCandidates(const GameProcessList& list, const PreLaunchSnapshot& snapshot,
                                           const std::vector<GameProcess>& tracked)
{
    const std::wstring& folder = snapshot.gameFolder;
    std::vector<GameProcess> candidates;
    for (const GameProcess& q : list.processes) {
        if (isGameRelatedProcess(q.exeName) && !snapshot.contains(q) && q.imageKnown && q.runsInFolder(folder))
            candidates.push_back(q);
    }

    const auto isCandidate = [&](const GameProcess& q) {
        return std::any_of(candidates.begin(), candidates.end(),
                           [&](const GameProcess& c) { return sameProcess(c, q); });
    };
    const auto descends = [&](const GameProcess& q) {
        for (const GameProcess& c : candidates)
            if (isChildOf(q, c, list)) return true;
        for (const GameProcess& t : tracked) {
            // An open handle keeps the process id from being reused; without one, the tracked id
            // may by now name a stranger.
            if (!t.handle) continue;
            if (isChildOf(q, t, list) || sameProcess(q, t)) return true;
        }
        return false;
    };
    // Each pass can only add processes one generation further down; a chain
    // cannot be longer than the list.
    for (std::size_t pass = 0; pass <= list.processes.size(); ++pass) {
        bool added = false;
        for (const GameProcess& q : list.processes) {
            if (!isGameRelatedProcess(q.exeName) || snapshot.contains(q) || isCandidate(q)) continue;
            // New related processes known to run in the folder are candidates already, so what
            // passes here is a process whose image is unknown, and only its ancestry or a tracked
            // record can vouch for it.
            if (q.imageKnown && !q.runsInFolder(folder)) continue;
            if (!descends(q)) continue;
            candidates.push_back(q);
            added = true;
        }
        if (!added) break;
    }
    return candidates;
}

void mergeCandidates(std::vector<GameProcess>& tracked, const std::vector<GameProcess>& candidates)
{
    for (const GameProcess& candidate : candidates) {
        const auto known = std::find_if(tracked.begin(), tracked.end(),
                                        [&](const GameProcess& t) { return sameProcess(t, candidate); });
        if (known == tracked.end())
            tracked.push_back(candidate);
        else if (candidate.handle)
            *known = candidate;
    }
}

}  // namespace lc
