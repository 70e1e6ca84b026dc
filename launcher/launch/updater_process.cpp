/*
 * Starts a program without a console window and returns its process handle and id; a failed start
 * throws with the Windows error code.
 */
#include "launcher/launch/updater_process.h"

#include <windows.h>

#include <string>
#include <vector>

#include "core/text.h"
#include "core/win_error.h"

namespace lc {

StartedProcess startUpdaterProcess(const std::filesystem::path& program, const std::wstring& arguments,
                                   const std::filesystem::path& workingFolder)
{
    // Quotes the program but passes the arguments as given, so callers must quote blanks inside
    // them.
    const std::wstring line = quoteArgument(program.native()) + L" " + arguments;
    // CreateProcessW may write into the command line it is given.
    std::vector<wchar_t> commandLine(line.begin(), line.end());
    commandLine.push_back(L'\0');
    // A bare program name has no parent folder. The result is then empty, and the null passed
    // below makes the child use the caller's current folder.
    const std::wstring folder = (workingFolder.empty() ? program.parent_path() : workingFolder).native();
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    checkWin(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                            folder.empty() ? nullptr : folder.c_str(), &startup, &info),
             [](unsigned long code) {
                 return "Cannot start launcher update process (Windows " + std::to_string(code) + ")";
             });
    // Owns the thread handle so that it is closed on return; the caller gets the process handle
    // alone.
    const UniqueHandle thread(info.hThread);
    return StartedProcess(UniqueHandle(info.hProcess), info.dwProcessId);
}

}  // namespace lc
