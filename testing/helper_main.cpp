// A small program tests start as "another process":
//   hold <path> <ms> <ready-event> [share]  opens path for writing with the
//       given share mask (default: read only), signals the event, waits ms
//   sleep <ms>                              waits ms (default 60 s), e.g. posing as a game
//   log <text> <count> <go-event>           waits for the event, then appends count lines
//       "<text> <n>" to the shared log, as another of the programs would
//   exit <code> [<go-event>]                waits for the event (if named), then ends with
//       code (decimal or 0x hexadecimal), e.g. a game that crashes when told
//   start <go-event|-> <code> <program> [arguments...]
//       waits for the event (unless "-"), starts program with the arguments as
//       its child, then ends with code, as a starter does
#include <windows.h>

#include <string>

#include "core/launcher_log.h"
#include "core/text.h"
#include "core/unique_handle.h"

namespace {

constexpr DWORD kLongestWait = 60000;

DWORD codeArgument(const wchar_t* text)
{
    return static_cast<DWORD>(std::stoul(text, nullptr, 0));
}

// False when the event cannot be opened or is not set in time.
bool awaitEvent(const wchar_t* name)
{
    const lc::UniqueHandle go(OpenEventW(SYNCHRONIZE, FALSE, name));
    return go && WaitForSingleObject(go.get(), kLongestWait) == WAIT_OBJECT_0;
}

bool startChild(int argc, wchar_t** argv, int first)
{
    std::wstring commandLine = lc::quoteArgument(argv[first]);
    for (int i = first + 1; i < argc; ++i) commandLine += L" " + lc::quoteArgument(argv[i]);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(argv[first], commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return false;
    const lc::UniqueHandle process(info.hProcess);
    const lc::UniqueHandle thread(info.hThread);
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring mode = argc > 1 ? argv[1] : L"sleep";
    if (mode == L"hold" && argc >= 5) {
        const DWORD share = argc > 5 ? static_cast<DWORD>(std::stoul(argv[5])) : FILE_SHARE_READ;
        const lc::UniqueHandle file(
            CreateFileW(argv[2], GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS, 0, nullptr));
        if (!file) return 3;
        const lc::UniqueHandle ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[4]));
        if (ready) SetEvent(ready.get());
        Sleep(static_cast<DWORD>(std::stoul(argv[3])));
        return 0;
    }
    if (mode == L"log" && argc >= 5) {
        const lc::UniqueHandle go(OpenEventW(SYNCHRONIZE, FALSE, argv[4]));
        if (!go || WaitForSingleObject(go.get(), 60000) != WAIT_OBJECT_0) return 3;
        const std::string text = lc::wideToUtf8(argv[2]);
        const unsigned long count = std::stoul(argv[3]);
        for (unsigned long n = 0; n < count; ++n) lc::logLine(text + " " + std::to_string(n));
        return 0;
    }
    if (mode == L"exit" && argc >= 3) {
        if (argc > 3 && !awaitEvent(argv[3])) return 3;
        return static_cast<int>(codeArgument(argv[2]));
    }
    if (mode == L"start" && argc >= 5) {
        if (std::wstring(argv[2]) != L"-" && !awaitEvent(argv[2])) return 3;
        if (!startChild(argc, argv, 4)) return 4;
        return static_cast<int>(codeArgument(argv[3]));
    }
    if (mode == L"sleep") {
        Sleep(argc > 2 ? static_cast<DWORD>(std::stoul(argv[2])) : 60000);
        return 0;
    }
    return 2;
}
