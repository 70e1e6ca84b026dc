/*
 * Starts a program as a child process and owns it for the length of a test. The constructor builds
 * one quoted command line and keeps the process handle, and the destructor ends what still runs.
 * holdFileOpen builds on this: it makes an event, starts the helper in its hold mode and returns
 * the process once the event is set.
 */
#include "testing/helper_process.h"

#include <stdexcept>

#include "core/text.h"
#include "core/win_error.h"
#include "testing/temp_folder.h"

namespace lc::testing {

HelperProcess::HelperProcess(const std::filesystem::path& program, const std::vector<std::wstring>& arguments)
{
    std::wstring commandLine = lc::quoteArgument(program.native());
    for (const auto& argument : arguments) commandLine += L" " + lc::quoteArgument(argument);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant one.
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info))
        lc::throwLastError([](unsigned long code) { return "cannot start helper process " + std::to_string(code); });
    const UniqueHandle thread(info.hThread);
    process_.reset(info.hProcess);
    id_ = info.dwProcessId;
}

HelperProcess::~HelperProcess()
{
    // A wait of zero only asks whether the process still runs; one that has already ended keeps
    // its own exit code.
    if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_.get(), 1);
        WaitForSingleObject(process_.get(), 5000);
    }
}

DWORD HelperProcess::wait(DWORD ms)
{
    if (WaitForSingleObject(process_.get(), ms) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    return code;
}

std::filesystem::path helperProgram() { return programFolder() / L"lc_test_helper.exe"; }

HelperProcess holdFileOpen(const std::filesystem::path& path, DWORD ms, DWORD share)
{
    const std::wstring eventName =
        L"lc-test-ready-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
    // The event must exist before the helper starts, because the helper only opens it by name.
    lc::UniqueHandle ready(CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()));
    if (!ready) lc::throwLastError("cannot create event");
    HelperProcess helper(helperProgram(),
                         {L"hold", path.native(), std::to_wstring(ms), eventName, std::to_wstring(share)});
    // Waiting on the process too makes a helper that cannot open the file, and so exits with 3,
    // fail here at once instead of after 20 seconds.
    HANDLE waits[] = {ready.get(), helper.handle()};
    if (WaitForMultipleObjects(2, waits, FALSE, 20000) != WAIT_OBJECT_0)
        throw std::runtime_error("helper did not open the file");
    return helper;
}

}  // namespace lc::testing
