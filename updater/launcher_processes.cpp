/*
 * Tells whether a launcher from a given installation, or its desktop copy, is running. It walks a
 * process snapshot, filters by program name and then examines the image path of the matches. Doubt
 * counts as running: a failed snapshot, a process that cannot be examined or a broken walk gives
 * true, so false means the whole list was seen.
 */
#include "updater/launcher_processes.h"

#include <windows.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

#include "core/paths_under_root.h"
#include "core/unique_handle.h"
#include "launcher/launch/file_identity.h"
#include "launcher/launch/installed_launcher.h"

namespace fs = std::filesystem;

namespace lc {
namespace {

constexpr DWORD kImagePathUnits = 32768;

bool isLauncherName(const wchar_t* exeName)
{
    // Ordinal and ignoring case, so the result does not depend on the user's locale.
    return CompareStringOrdinal(exeName, -1, kLauncherProgramName, -1, TRUE) == CSTR_EQUAL;
}

// Whether one launcher-named process blocks: it runs from the installation,
// or it cannot be examined. One that has ended meanwhile does not.
bool blocks(DWORD processId, const fs::path& installFolder, const fs::path& desktopCopy)
{
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    // ERROR_INVALID_PARAMETER means the process id is no longer in use; other errors, such as
    // access denied, block.
    if (!process) return GetLastError() != ERROR_INVALID_PARAMETER;
    std::vector<wchar_t> image(kImagePathUnits, L'\0');
    // Goes in as the buffer size and comes back as the path length without the terminator.
    DWORD length = kImagePathUnits;
    if (!QueryFullProcessImageNameW(process.get(), 0, image.data(), &length)) return true;
    const fs::path path(std::wstring(image.data(), length));
    try {
        if (isPathInside(installFolder, path)) return true;
    } catch (const std::exception&) {
        return true;
    }
    // The desktop copy can lie outside the installation, so it is compared as a file and not by
    // folder.
    return !desktopCopy.empty() && sameFileObjectOrFalse(path, desktopCopy);
}

}  // namespace

bool launcherProcessRunning(const fs::path& installFolder, const fs::path& desktopCopy) noexcept
{
    const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return true;
    PROCESSENTRY32W entry{};
    // The snapshot functions fail unless dwSize is set beforehand.
    entry.dwSize = sizeof(entry);
    if (!Process32FirstW(snapshot.get(), &entry)) return true;
    do {
        if (isLauncherName(entry.szExeFile) && blocks(entry.th32ProcessID, installFolder, desktopCopy)) return true;
        entry.dwSize = sizeof(entry);
    } while (Process32NextW(snapshot.get(), &entry));
    // The walk also stops on an error; ERROR_NO_MORE_FILES alone proves that it reached the end.
    return GetLastError() != ERROR_NO_MORE_FILES;
}

}  // namespace lc
