#pragma once
// Seams and folder snapshots the tests of the start-up tweaks share.
#include <windows.h>
#include "testing/error_message.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "launcher/launch/tweak_files.h"
#include "testing/temp_folder.h"

namespace lc::testing {

using lc::testing::messageOf;

// The game counts as running from the given call of the running-game test on
// (1 = the first call); 0 never. before(n) runs at every call, so a test can
// change the folder at the moment the tweak looks.
inline TweakSeams gameStartsAt(int call, std::function<void(int)> before = {})
{
    auto calls = std::make_shared<int>(0);
    TweakSeams seams;
    seams.gameRunning = [call, calls, before](const std::filesystem::path&) {
        ++*calls;
        if (before) before(*calls);
        return call != 0 && *calls >= call;
    };
    return seams;
}

inline TweakSeams noGame()
{
    return gameStartsAt(0);
}

// The replacing move fails at the given call (1 = the first).
inline TweakSeams moveFailsAt(int call)
{
    auto calls = std::make_shared<int>(0);
    TweakSeams seams = noGame();
    seams.move = [call, calls](const std::filesystem::path& from, const std::filesystem::path& to) {
        if (++*calls == call) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return false;
        }
        return moveReplacingWriteThrough(from, to);
    };
    return seams;
}

// Windows refuses a replacing move onto a read-only file (ERROR_ACCESS_DENIED);
// Wine lets it through. Tests of read-only files move as Windows does.
inline bool moveAsWindows(const std::filesystem::path& from, const std::filesystem::path& to)
{
    const DWORD attributes = GetFileAttributesW(to.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return moveReplacingWriteThrough(from, to);
}

inline TweakSeams windowsMoves()
{
    TweakSeams seams = noGame();
    seams.move = moveAsWindows;
    return seams;
}

inline bool isReadOnly(const std::filesystem::path& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

inline void makeReadOnly(const std::filesystem::path& path)
{
    if (!SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY))
        throw std::runtime_error("SetFileAttributesW failed to make a test file read-only");
}

// The names of the regular files under root that are read-only.
inline std::vector<std::wstring> readOnlyFiles(const std::filesystem::path& root)
{
    std::vector<std::wstring> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && isReadOnly(entry.path()))
            names.push_back(entry.path().lexically_relative(root).native());
    }
    return names;
}

// Every regular file under root (relative path -> bytes), leaving out the
// launcher's backup folder when asked.
inline std::map<std::wstring, std::string> folderBytes(const std::filesystem::path& root, bool withBackups = false)
{
    std::map<std::wstring, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const std::wstring relative = entry.path().lexically_relative(root).native();
        if (!withBackups && relative.starts_with(L".launcher-backups")) continue;
        files[relative] = readFile(entry.path());
    }
    return files;
}

}  // namespace lc::testing
