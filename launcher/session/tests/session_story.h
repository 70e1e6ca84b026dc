#pragma once
// A launch told as a story of recorded processes: when each appears, when it
// ends and with which code, and when the enumeration fails. The story is
// polled every 500 ms, as the launcher does, until the session ends.
#include <array>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "launcher/session/game_session.h"
#include "launcher/session/tests/fake_processes.h"

namespace lc::testing {

inline constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
inline constexpr std::uint64_t kTicksPerMs = 10000;
// Tick count at the start of tracking; stories count from it.
inline constexpr std::uint64_t kStartTick = 5'000'000;

enum class Where { InFolder, OtherFolder, Unknown };

struct StoryProcess {
    DWORD id = 0;
    const wchar_t* name = nullptr;  // null: no process in this place of the story
    DWORD parent = 0;
    std::uint64_t appearMs = 0;
    std::uint64_t endMs = kNever;
    DWORD code = 0;
    Where where = Where::InFolder;
    bool handle = true;
    bool beforeSnapshot = false;
};

struct Story {
    // The first one is the starter. A fixed array keeps a table of stories
    // free of nested containers.
    std::array<StoryProcess, 3> processes;
    bool uiStatus = false;
    std::uint64_t failFromMs = kNever;  // the enumeration fails from here ...
    std::uint64_t failToMs = kNever;    // ... up to here
};

struct StoryEnd {
    int state = 0;
    std::uint64_t atMs = 0;  // the poll that returned it
};

class StoryRun {
public:
    StoryRun(const Story& story, std::wstring folderKey, std::uint64_t snapshotTime)
        : folder_(std::move(folderKey)), snapshotTime_(snapshotTime)
    {
        for (const StoryProcess& p : story.processes)
            if (p.name) processes_.push_back(p);
        uiStatus_ = story.uiStatus;
        failFromMs_ = story.failFromMs;
        failToMs_ = story.failToMs;
        for (const StoryProcess& p : processes_) {
            // Added in story order: a process's key is its index.
            FakeProcessFacts facts;
            facts.id = p.id;
            facts.parentId = p.parent;
            facts.exeName = p.name;
            facts.withHandle = p.handle;
            facts.creationTime = p.beforeSnapshot ? snapshotTime_ - 10'000'000 : fileTimeAt(p.appearMs) + 1;
            if (p.where == Where::InFolder) facts.imagePath = folder_ + L"\\" + p.name;
            if (p.where == Where::OtherFolder) facts.imagePath = L"c:\\elsewhere\\" + std::wstring(p.name);
            world.add(facts);
        }
        session.seams = world.seams([this] { return listAt(nowMs_); });
    }

    StoryRun(const StoryRun&) = delete;
    StoryRun& operator=(const StoryRun&) = delete;

    std::uint64_t fileTimeAt(std::uint64_t ms) const { return snapshotTime_ + ms * kTicksPerMs; }

    PreLaunchSnapshot snapshot(std::uint64_t crashLogWriteTime = 0) const
    {
        PreLaunchSnapshot taken;
        taken.gameFolder = folder_;
        taken.snapshotTime = snapshotTime_;
        taken.crashLogWriteTime = crashLogWriteTime;
        for (std::size_t key = 0; key < processes_.size(); ++key)
            if (processes_[key].beforeSnapshot) taken.processes.processes.push_back(world.record(key));
        return taken;
    }

    void begin(std::uint64_t crashLogWriteTime = 0)
    {
        session.begin(world.starter(0, uiStatus_), snapshot(crashLogWriteTime), kStartTick);
    }

    // Polls every 500 ms until the session is no longer live or untilMs.
    StoryEnd run(std::uint64_t untilMs = 120000)
    {
        int state = session.state;
        for (nowMs_ = 500; nowMs_ <= untilMs; nowMs_ += 500) {
            if (!session.crashLogText.empty() || (session.state != 1 && session.state != 2)) break;
            endDueProcesses();
            state = session.poll(kStartTick + nowMs_);
            if (state != 1 && state != 2) return {state, nowMs_};
        }
        return {state, nowMs_};
    }

    FakeProcesses world;
    GameSession session;

private:
    void endDueProcesses()
    {
        for (std::size_t key = 0; key < processes_.size(); ++key) {
            const StoryProcess& p = processes_[key];
            if (p.endMs > nowMs_ || ended_.count(key)) continue;
            world.end(key, p.code, fileTimeAt(p.endMs));
            ended_.insert(key);
        }
    }

    GameProcessList listAt(std::uint64_t ms) const
    {
        GameProcessList list;
        list.ok = !(ms >= failFromMs_ && ms < failToMs_);
        if (!list.ok) return list;
        for (std::size_t key = 0; key < processes_.size(); ++key) {
            const StoryProcess& p = processes_[key];
            if ((p.beforeSnapshot || p.appearMs <= ms) && p.endMs > ms) list.processes.push_back(world.record(key));
        }
        return list;
    }

    std::vector<StoryProcess> processes_;
    bool uiStatus_ = false;
    std::uint64_t failFromMs_ = kNever;
    std::uint64_t failToMs_ = kNever;
    std::wstring folder_;
    std::uint64_t snapshotTime_;
    std::uint64_t nowMs_ = 0;
    std::set<std::size_t> ended_;
};

}  // namespace lc::testing
