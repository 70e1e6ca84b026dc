/*
 * Wraps the Windows process queries behind the tracker's default seams, turning a failed time or
 * exit-code query into an empty optional.
 */
#include "launcher/session/game_session_seams.h"

#include <utility>

namespace lc {
namespace {

std::uint64_t fileTimeValue(const FILETIME& time)
{
    // The high half is widened before the shift; shifting a 32-bit value by 32 is undefined.
    return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

}  // namespace

std::optional<ProcessTimes> processTimesOf(HANDLE process)
{
    FILETIME creation{}, exit{}, kernel{}, user{};
    if (!GetProcessTimes(process, &creation, &exit, &kernel, &user)) return std::nullopt;
    return ProcessTimes{fileTimeValue(creation), fileTimeValue(exit)};
}

std::optional<DWORD> exitCodeOf(HANDLE process)
{
    DWORD code = 0;
    // A process that still runs yields STILL_ACTIVE (259), so a value alone does not prove an
    // exit.
    if (!GetExitCodeProcess(process, &code)) return std::nullopt;
    return code;
}

DWORD processIdOf(HANDLE process)
{
    return GetProcessId(process);
}

GameProcess identifyStarterProcess(DWORD processId, lease handle)
{
    return identifyGameProcess(processId, 0, L"", std::move(handle));
}

}  // namespace lc
