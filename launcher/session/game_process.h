#pragma once
// Finding the game-related processes of the machine and naming their files.
// Nothing here throws for a missing process or refused access: unknown
// facts come back as empty fields, false or ok == false.
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/unique_handle.h"

namespace lc {

// One game-related process as seen at one moment. Copies share the process
// handle, so the process object (and with it its id) stays reserved while any
// copy exists. An id alone may have been reused: two records are the same
// process when their ids match and their creation times match or one is 0.
struct GameProcess {
    DWORD processId = 0;
    DWORD parentProcessId = 0;  // 0 when unknown
    uint64_t creationTime = 0;  // FILETIME ticks, 0 when unknown
    std::wstring exeName;       // lower case
    std::wstring imagePath;     // path identity key form; empty when unknown
    bool imageKnown = false;
    lease handle;  // empty when the process could not be opened

    // True unless the process is known to have ended.
    bool isAlive() const;
    // True when the executable lies directly in the folder of that identity
    // key (not in a subfolder of it).
    bool runsInFolder(const std::wstring& folderKey) const;
};

struct GameProcessList {
    bool ok = true;  // false when the enumeration did not complete
    std::vector<GameProcess> processes;
};

// Name tests, each on a lower-case executable name.
bool isGameExecutable(std::wstring_view exeName);
bool isStarterProcess(std::wstring_view exeName);
bool isBrowserHelperProcess(std::wstring_view exeName);
// A game executable, a starter or the helper; the browser helpers are not.
bool isGameRelatedProcess(std::wstring_view exeName);
// Any of the ten names.
bool isListedGameProcessName(std::wstring_view exeName);

// The live processes whose executable carries one of the ten names.
GameProcessList listGameProcesses();
// The record of one process; exeName may be empty (then taken from the image
// path), handle may be empty.
GameProcess identifyGameProcess(DWORD processId, DWORD parentProcessId, std::wstring_view exeName, lease handle);

// Path identity key: the final path as the file system reports it (or, when
// the path cannot be opened, its absolute lexical form), without a long-path
// prefix, with backslashes, without trailing separators (a drive root keeps
// one), lower-cased. Empty when none can be formed.
std::wstring normalizedPathKey(const std::filesystem::path& path);
// Steps of the key after the path itself is known: prefix, separators,
// trailing separators, case.
std::wstring pathKeyFromFullPath(std::wstring path);
// Drive-letter or UNC form of an NT device path; empty when none fits.
std::wstring dosPathFromDevicePath(std::wstring_view devicePath);
std::wstring foldCaseWide(std::wstring_view text);

// Whether a game-related process may be using the folder: true when one runs
// from it, and also whenever that cannot be established (no key, a failed
// enumeration, a game process whose image is unknown). Never throws.
bool isGameRunningIn(const std::filesystem::path& folder) noexcept;

}  // namespace lc
