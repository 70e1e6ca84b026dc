// A small program tests start as "another process":
//   hold <path> <ms> <ready-event> [share]  opens path for writing with the
//       given share mask (default: read only), signals the event, waits ms
//   sleep <ms>                              waits ms (default 60 s), e.g. posing as a game
//   log <text> <count> <go-event>           waits for the event, then appends count lines
//       "<text> <n>" to the shared log, as another of the programs would
#include <windows.h>

#include <string>

#include "core/launcher_log.h"
#include "core/text.h"
#include "core/unique_handle.h"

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
    if (mode == L"sleep") {
        Sleep(argc > 2 ? static_cast<DWORD>(std::stoul(argv[2])) : 60000);
        return 0;
    }
    return 2;
}
