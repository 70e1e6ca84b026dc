#pragma once
// The exclusive hold on a game folder and the check of the engine's service
// folders inside it. Two launchers, or a launcher and an updater, never work
// on one folder at once: the hold is an open handle that shares nothing, so
// it also excludes a second holder in the same process.
#include <windows.h>

#include <filesystem>

#include "core/unique_handle.h"

namespace lc {

inline constexpr wchar_t kGameFolderLockName[] = L".launcher-update.lock";

class GameFolderLock {
public:
    // Takes the hold on ".launcher-update.lock" in gameFolder (created hidden
    // when missing, never deleted) or throws.
    explicit GameFolderLock(const std::filesystem::path& gameFolder);
    GameFolderLock(GameFolderLock&&) noexcept = default;
    GameFolderLock& operator=(GameFolderLock&&) noexcept = default;

    bool held() const noexcept { return static_cast<bool>(handle_); }
    void release() noexcept { handle_.reset(); }

private:
    UniqueHandle handle_;
};

// The decision on the attributes of the opened lock file: a link opened as
// itself is refused, whatever it points at.
bool isUnsafeLockFile(DWORD attributes) noexcept;

// The decision on a service folder's attributes: true when they are those of
// a plain folder (a missing or unreadable path passes: it is created later).
bool isAcceptableServiceFolder(DWORD attributes) noexcept;

// Throws "Небезопасная служебная папка лаунчера" when path exists and is a
// file, a junction or a symbolic link.
void requireServiceFolder(const std::filesystem::path& path);

}  // namespace lc
