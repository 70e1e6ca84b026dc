/*
 * Gives a test a new folder of its own and the helpers to write, read and delete files in it. The
 * constructor tries names until it has created a folder itself, and the destructor hands it to
 * removeTree, which passes over entries it cannot delete, so cleanup does not throw.
 */
#include "testing/temp_folder.h"

#include <windows.h>

#include <atomic>
#include <fstream>
#include <stdexcept>

#include "core/unique_resource.h"
#include "core/win_error.h"

namespace fs = std::filesystem;

namespace lc::testing {

TempFolder::TempFolder()
{
    // Shared by the process's folders and atomic, so threads get different numbers. The process id
    // separates processes running at once, and the tick count helps to avoid leftovers of an
    // earlier process with the same id.
    static std::atomic<unsigned> counter{0};
    wchar_t base[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, base);
    if (length == 0) lc::throwLastError("no temp folder");
    for (;;) {
        path_ = fs::path(base) / (L"lc-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(counter++) + L"-" + std::to_wstring(GetTickCount64()));
        // The call fails if the folder exists, so success proves it is new. Only a name clash is
        // tried again, with the next number; other errors throw.
        if (CreateDirectoryW(path_.c_str(), nullptr)) return;
        if (GetLastError() != ERROR_ALREADY_EXISTS) lc::throwLastError("cannot create temp folder");
    }
}

TempFolder::~TempFolder()
{
    try {
        removeTree(path_);
    } catch (...) {
    }
}

void writeFile(const fs::path& path, std::string_view bytes)
{
    fs::create_directories(path.parent_path());
    // A read-only file could not be opened for writing. For a file that does not exist yet this
    // call fails, which does no harm.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write test file");
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read test file");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void removeTree(const fs::path& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    // Windows refuses to delete an entry marked read-only.
    if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(path.c_str());
        return;
    }
    // A junction or directory link is removed itself, without descending, so the contents of its
    // target survive.
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW entry;
        // The handle is closed at the end of this block, before RemoveDirectoryW, because an open
        // search can keep the folder from going away.
        const UniqueFind find(FindFirstFileW((path / L"*").c_str(), &entry));
        if (find) {
            do {
                const std::wstring name = entry.cFileName;
                if (name != L"." && name != L"..") removeTree(path / name);
            } while (FindNextFileW(find.get(), &entry));
        }
    }
    RemoveDirectoryW(path.c_str());
}

fs::path programFolder()
{
    // Large enough for the longest Windows path, so a program folder beyond MAX_PATH is not cut
    // short.
    wchar_t buffer[32768];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, 32768);
    return fs::path(std::wstring(buffer, length)).parent_path();
}

}  // namespace lc::testing
