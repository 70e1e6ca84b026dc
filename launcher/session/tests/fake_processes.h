#pragma once
// Recorded processes for the session tracker: each one holds a real event
// handle standing in for its process handle (set means ended), and the
// tracker's Windows questions about that handle are answered from the record.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "launcher/session/game_session.h"

namespace lc::testing {

// A FILETIME of the recent past: the crash-log reader refuses times later
// than now, so the recorded launch happened an hour ago.
inline std::uint64_t recentFileTime()
{
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const std::uint64_t value = (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
    return value - 3600ull * 10000000ull;
}

struct FakeProcessFacts {
    DWORD id = 0;
    DWORD parentId = 0;
    std::wstring exeName;
    std::wstring imagePath;  // key form; empty: the image is unknown
    std::uint64_t creationTime = 0;
    bool withHandle = true;
    // What GetProcessId answers for the handle; 0 means id.
    DWORD idByHandle = 0;
    // What GetProcessTimes answers about creation; 0 means creationTime.
    std::uint64_t creationByHandle = 0;
};

// Processes are known by the order they were added in, since a story may
// give one id to two processes (an id reused after an exit).
class FakeProcesses {
public:
    std::size_t add(const FakeProcessFacts& facts)
    {
        Entry entry{facts, {}, 0, 0, false};
        if (facts.withHandle) {
            entry.handle = lease(CreateEventW(nullptr, TRUE, FALSE, nullptr));
            if (!entry.handle) throw std::runtime_error("cannot create the stand-in event");
        }
        entries_.push_back(std::move(entry));
        return entries_.size() - 1;
    }

    // The process ends: its handle becomes signalled.
    void end(std::size_t key, DWORD code, std::uint64_t exitTime)
    {
        Entry& entry = entries_.at(key);
        entry.exitCode = code;
        entry.exitTime = exitTime;
        entry.ended = true;
        if (entry.handle) SetEvent(entry.handle.get());
    }

    GameProcess record(std::size_t key) const
    {
        const Entry& entry = entries_.at(key);
        GameProcess p;
        p.processId = entry.facts.id;
        p.parentProcessId = entry.facts.parentId;
        p.exeName = entry.facts.exeName;
        p.imagePath = entry.facts.imagePath;
        p.imageKnown = !p.imagePath.empty();
        p.handle = entry.handle;
        p.creationTime = entry.handle ? entry.facts.creationTime : 0;
        return p;
    }

    // A handle of the starter's own, as the start sequence hands it over.
    StarterProcess starter(std::size_t key, bool uiStatus)
    {
        starterKey_ = key;
        HANDLE copy = nullptr;
        const Entry& entry = entries_.at(key);
        if (entry.handle)
            DuplicateHandle(GetCurrentProcess(), entry.handle.get(), GetCurrentProcess(), &copy, 0, FALSE,
                            DUPLICATE_SAME_ACCESS);
        return StarterProcess{UniqueHandle(copy), entry.facts.id, uiStatus};
    }

    // The tracker's questions answered from the records; the launch room's
    // code-integrity rule is stood in for by one refused code.
    GameSessionSeams seams(std::function<GameProcessList()> list) const
    {
        GameSessionSeams seams;
        seams.listProcesses = std::move(list);
        seams.identifyStarter = [this](DWORD, lease) { return record(starterKey_); };
        seams.processTimes = [this](HANDLE h) -> std::optional<ProcessTimes> {
            const Entry* entry = byHandle(h);
            if (!entry) return std::nullopt;
            const std::uint64_t created =
                entry->facts.creationByHandle ? entry->facts.creationByHandle : entry->facts.creationTime;
            return ProcessTimes{created, entry->ended ? entry->exitTime : 0};
        };
        seams.exitCode = [this](HANDLE h) -> std::optional<DWORD> {
            const Entry* entry = byHandle(h);
            if (!entry) return std::nullopt;
            return entry->ended ? entry->exitCode : STILL_ACTIVE;
        };
        seams.processId = [this](HANDLE h) -> DWORD {
            const Entry* entry = byHandle(h);
            if (!entry) return 0;
            return entry->facts.idByHandle ? entry->facts.idByHandle : entry->facts.id;
        };
        seams.startupCrashTest = [](std::string_view) { return false; };
        seams.codeIntegrityMessage = [](std::uint32_t code) {
            return code == 577 || code == 0xC0000428 ? std::wstring(L"signature refused") : std::wstring();
        };
        return seams;
    }

private:
    struct Entry {
        FakeProcessFacts facts;
        lease handle;
        DWORD exitCode = 0;
        std::uint64_t exitTime = 0;
        bool ended = false;
    };

    const Entry* byHandle(HANDLE h) const
    {
        for (const Entry& entry : entries_)
            if (entry.handle && entry.handle.get() == h) return &entry;
        return nullptr;
    }

    std::vector<Entry> entries_;
    std::size_t starterKey_ = 0;
};

}  // namespace lc::testing
