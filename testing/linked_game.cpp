/*
 * Turns the Unix path in LC_TEST_LINKED_GAME into a Windows path by asking Wine's own kernel32
 * export, looked up at run time so that the program still links and starts where the export is
 * absent. Each step that fails throws its own message.
 */
#include "testing/linked_game.h"

#include <windows.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "core/unique_resource.h"

namespace lc::testing {

std::filesystem::path linkedGameFolder()
{
    const char* unixPath = std::getenv("LC_TEST_LINKED_GAME");
    if (!unixPath)
        throw std::runtime_error(
            "LC_TEST_LINKED_GAME is not set: run the tests through tools/test.sh, whose linked-folders fixture "
            "makes the host links");
    using ToDos = WCHAR*(CDECL*)(const char*);
    // Exported by Wine's kernel32 only; absent on Windows.
    const auto toDos = reinterpret_cast<ToDos>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    if (!toDos) throw std::runtime_error("the linked-folders fixture needs Wine: host links are made on its Linux side");
    // Wine allocates the returned string on the process heap, so this owner releases it after the
    // path has copied it.
    const lc::UniqueProcessHeapMemory<WCHAR> dos(toDos(unixPath));
    if (!dos) throw std::runtime_error(std::string("Wine has no Windows path for ") + unixPath);
    return std::filesystem::path(dos.get());
}

}  // namespace lc::testing
