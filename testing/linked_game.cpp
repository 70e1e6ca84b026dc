#include "testing/linked_game.h"

#include <windows.h>

#include <cstdlib>

namespace lc::testing {

std::filesystem::path linkedGameFolder()
{
    const char* unixPath = std::getenv("LC_TEST_LINKED_GAME");
    if (!unixPath) return {};
    using ToDos = WCHAR*(CDECL*)(const char*);
    // Exported by Wine's kernel32 only; absent on Windows.
    const auto toDos = reinterpret_cast<ToDos>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    if (!toDos) return {};
    WCHAR* dos = toDos(unixPath);
    if (!dos) return {};
    std::filesystem::path result(dos);
    HeapFree(GetProcessHeap(), 0, dos);
    return result;
}

}  // namespace lc::testing
