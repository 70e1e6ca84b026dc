#pragma once
// A process the launcher started (the starter, a runtime installer), owned by
// its handle, so that no way out of a start leaves the handle open.
#include <windows.h>

#include "core/unique_handle.h"

namespace lc {

// Move-only: a move takes all three fields and leaves the source empty.
struct StartedProcess {
    UniqueHandle handle;    // null when empty
    DWORD processId = 0;    // 0 when empty
    bool uiStatus = false;  // the starter was given the UI-status option

    StartedProcess() noexcept = default;
    StartedProcess(UniqueHandle process, DWORD id, bool ui = false) noexcept;
    StartedProcess(StartedProcess&& other) noexcept;
    // Closes the target's own handle first; self-assignment does nothing.
    StartedProcess& operator=(StartedProcess&& other) noexcept;
    StartedProcess(const StartedProcess&) = delete;
    StartedProcess& operator=(const StartedProcess&) = delete;

    explicit operator bool() const noexcept { return static_cast<bool>(handle); }
};

}  // namespace lc
