#include "core/launcher_log.h"

#include <limits>

#include "core/folders.h"
#include "core/unique_handle.h"

namespace lc {
namespace {

constexpr wchar_t kLogMutexName[] = L"Local\\TREVALON-Quillard-launcher-log";
// A writer that hangs inside its one write must not stall every other
// program's log call for long.
constexpr DWORD kLogMutexWaitMs = 2000;

// Holds the log's named mutex for one write, when it can be had. Windows
// appends through an append-only handle as one step, so a line is whole
// without it; Wine emulates such a handle by reading the file's size and
// writing there, two steps that writers in other threads and processes
// interleave, so the three programs also take turns. Not getting the mutex
// (one created by an elevated program is closed to the others, a writer
// hangs) never costs the line.
class LogTurn {
public:
    LogTurn() : mutex_(CreateMutexW(nullptr, FALSE, kLogMutexName))
    {
        if (!mutex_) return;
        const DWORD waited = WaitForSingleObject(mutex_.get(), kLogMutexWaitMs);
        // An abandoned mutex is owned all the same: its writer died, the
        // file is as it left it.
        held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    }
    ~LogTurn()
    {
        if (held_) ReleaseMutex(mutex_.get());
    }
    LogTurn(const LogTurn&) = delete;
    LogTurn& operator=(const LogTurn&) = delete;

private:
    UniqueHandle mutex_;
    bool held_ = false;
};

}  // namespace

std::string formatLogLine(const SYSTEMTIME& t, std::string_view text)
{
    std::string line = std::to_string(t.wYear) + "-" + std::to_string(t.wMonth) + "-" + std::to_string(t.wDay) + " " +
                       std::to_string(t.wHour) + ":" + std::to_string(t.wMinute) + ":" + std::to_string(t.wSecond) +
                       " ";
    line.append(text);
    line += '\n';
    return line;
}

void logLine(std::string_view text) noexcept
{
    try {
        const auto path = userDataFolder() / L"launcher.log";
        // The append-data right alone: every write lands at the end of the
        // file. The C runtime's append mode seeks to the end and then
        // writes, so two writers between those steps overwrite each other's
        // line. Full sharing: the other programs, and readers, may hold the
        // log open at the same moment.
        UniqueHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return;
        SYSTEMTIME now{};
        GetLocalTime(&now);
        const std::string line = formatLogLine(now, text);
        if (line.size() > std::numeric_limits<DWORD>::max()) return;
        // One call for the whole line: a line split over two writes could be
        // split by another writer's line.
        const LogTurn turn;
        DWORD written = 0;
        WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    } catch (...) {
        // Logging must never be the reason an operation fails.
    }
}

}  // namespace lc
