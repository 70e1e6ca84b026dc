/*
 * Records the state of the machine just before a launch and answers later questions against it.
 * takePreLaunchSnapshot resolves the folder to a key, then stores the crash log time, the clock
 * and the process list in that order, and throws rather than return a partial record. The two
 * member functions only read that record, whereas isGameExecutableRunningIn enumerates afresh on
 * each call.
 */
#include "launcher/session/prelaunch_snapshot.h"

#include <windows.h>

#include <stdexcept>
#include <system_error>

namespace lc {

namespace {

uint64_t fileTimeValue(const FILETIME& time)
{
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// A folder or a link under the crash log's name is not a crash log; its time
// would only mislead the check for a new crash.
uint64_t crashLogTime(const std::wstring& folderKey)
{
    const std::wstring path = (std::filesystem::path(folderKey) / L"crashlog.log").native();
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // Failure to read the attributes gives 0, the same answer as no crash log.
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return 0;
    return fileTimeValue(data.ftLastWriteTime);
}

}  // namespace

bool PreLaunchSnapshot::otherSessionRunning() const
{
    // Without a full list nothing can be ruled out, so the answer is the cautious one.
    if (!processes.ok) return true;
    for (const auto& process : processes.processes) {
        if (!isBrowserHelperProcess(process.exeName)) return true;
        if (!process.imageKnown || process.runsInFolder(gameFolder)) return true;
    }
    return false;
}

bool PreLaunchSnapshot::contains(const GameProcess& process) const
{
    // A known creation time before the snapshot settles it even if the list lacks the process.
    if (process.creationTime != 0 && snapshotTime != 0 && process.creationTime < snapshotTime) return true;
    for (const auto& before : processes.processes) {
        if (before.processId != process.processId) continue;
        // An equal id alone is not enough: if id 40 was listed with creation time 100 and now has
        // 900, the id was reused and this is a new process. An unknown time on either side counts
        // as a match.
        if (before.creationTime == 0 || process.creationTime == 0 || before.creationTime == process.creationTime)
            return true;
    }
    return false;
}

PreLaunchSnapshot takePreLaunchSnapshot(const std::filesystem::path& gameFolder)
{
    std::error_code error;
    const auto status = std::filesystem::status(gameFolder, error);
    if (error || !std::filesystem::is_directory(status)) throw std::runtime_error("Game directory is unavailable");

    PreLaunchSnapshot snapshot;
    snapshot.gameFolder = normalizedPathKey(gameFolder);
    if (snapshot.gameFolder.empty()) throw std::runtime_error("Cannot resolve game directory");
    snapshot.crashLogWriteTime = crashLogTime(snapshot.gameFolder);
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    // The clock is read before the enumeration. A process that starts between the two has a later
    // creation time than the snapshot, but contains still finds it through the list.
    snapshot.snapshotTime = fileTimeValue(now);
    snapshot.processes = listGameProcesses();
    if (!snapshot.processes.ok) throw std::runtime_error("Cannot enumerate running games before launch");
    return snapshot;
}

bool isGameExecutableRunningIn(const std::filesystem::path& folder)
{
    const std::wstring key = normalizedPathKey(folder);
    if (key.empty()) return false;
    for (const auto& process : listGameProcesses().processes) {
        if (isGameExecutable(process.exeName) && process.runsInFolder(key)) return true;
    }
    return false;
}

}  // namespace lc
