#pragma once
// Stand-ins for game processes: the test helper program copied into a fake
// game folder under a game's name and started, ended with the test.
#include <windows.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/helper_process.h"

namespace lc::testing {

// The helper program copied into folder under name, not started.
inline std::filesystem::path placeFakeGame(const std::filesystem::path& folder, const std::wstring& name)
{
    std::filesystem::create_directories(folder);
    const std::filesystem::path program = folder / name;
    if (!CopyFileW(helperProgram().c_str(), program.c_str(), FALSE))
        throw std::runtime_error("cannot copy the helper program");
    return program;
}

inline HelperProcess startFakeGame(const std::filesystem::path& folder, const std::wstring& name,
                                   const std::vector<std::wstring>& arguments = {L"sleep", L"60000"})
{
    return HelperProcess(placeFakeGame(folder, name), arguments);
}

}  // namespace lc::testing
