#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "core/unique_handle.h"

namespace lc::testing {

// A started process owned by the test; terminated and waited for on
// destruction, so no test leaves one behind.
class HelperProcess {
public:
    // Starts program with arguments (each quoted).
    HelperProcess(const std::filesystem::path& program, const std::vector<std::wstring>& arguments);
    ~HelperProcess();
    HelperProcess(HelperProcess&&) = default;

    DWORD id() const { return id_; }
    HANDLE handle() const { return process_.get(); }
    // Exit code, or STILL_ACTIVE when it did not end within ms.
    DWORD wait(DWORD ms);

private:
    lc::UniqueHandle process_;
    DWORD id_ = 0;
};

std::filesystem::path helperProgram();

// Starts the helper holding path open for writing (share mask share) for
// ms milliseconds; returns once the file is open.
HelperProcess holdFileOpen(const std::filesystem::path& path, DWORD ms, DWORD share = FILE_SHARE_READ);

}  // namespace lc::testing
