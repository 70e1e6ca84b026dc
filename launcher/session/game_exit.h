#pragma once
// The end of one tracked process whose identity was confirmed when it was
// recorded. The handle keeps the ended process object, and so its id, from
// being reused while the crash evidence of that process is read.
#include <windows.h>

#include <cstdint>
#include <string>

#include "core/unique_handle.h"

namespace lc {

struct GameExit {
    DWORD processId = 0;
    std::uint64_t creationTime = 0;  // FILETIME ticks
    std::wstring imagePath;          // path identity key form
    DWORD exitCode = 0;
    std::uint64_t exitTime = 0;  // FILETIME ticks
    lease handle;
};

}  // namespace lc
