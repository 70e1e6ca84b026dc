// A small program tests start as "another process":
//   hold <path> <ms> <ready-event> [share]  opens path for writing with the
//       given share mask (default: read only), signals the event, waits ms
//   sleep <ms>                              waits ms (default 60 s), e.g. posing as a game
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv)
{
    const std::wstring mode = argc > 1 ? argv[1] : L"sleep";
    if (mode == L"hold" && argc >= 5) {
        const DWORD share = argc > 5 ? static_cast<DWORD>(std::stoul(argv[5])) : FILE_SHARE_READ;
        HANDLE file = CreateFileW(argv[2], GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return 3;
        HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[4]);
        if (ready) SetEvent(ready);
        Sleep(static_cast<DWORD>(std::stoul(argv[3])));
        CloseHandle(file);
        return 0;
    }
    if (mode == L"sleep") {
        Sleep(argc > 2 ? static_cast<DWORD>(std::stoul(argv[2])) : 60000);
        return 0;
    }
    return 2;
}
