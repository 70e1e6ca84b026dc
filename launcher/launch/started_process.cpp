/*
 * Passes ownership of a started process from one object to another by move.
 */
#include "launcher/launch/started_process.h"

#include <utility>

namespace lc {

StartedProcess::StartedProcess(UniqueHandle process, DWORD id, bool ui) noexcept
    : handle(std::move(process)), processId(id), uiStatus(ui)
{
}

StartedProcess::StartedProcess(StartedProcess&& other) noexcept
    : handle(std::move(other.handle)),
      processId(std::exchange(other.processId, 0)),
      uiStatus(std::exchange(other.uiStatus, false))
{
}

StartedProcess& StartedProcess::operator=(StartedProcess&& other) noexcept
{
    if (this != &other) {
        handle = std::move(other.handle);
        // std::exchange reads the old id and zeroes the source in one step, so an emptied source
        // no longer names a process it does not own.
        processId = std::exchange(other.processId, 0);
        uiStatus = std::exchange(other.uiStatus, false);
    }
    return *this;
}

}  // namespace lc
