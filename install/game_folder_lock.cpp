#include "install/game_folder_lock.h"

#include <stdexcept>

#include "core/win_error.h"

namespace lc {

GameFolderLock::GameFolderLock(const std::filesystem::path& gameFolder)
{
    const std::filesystem::path path = gameFolder / kGameFolderLockName;
    // Share mode 0 is the whole exclusion; opening the link itself (not its
    // target) lets the attribute check below see a planted link.
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (!file) throwLastError("Папка игры занята другим лаунчером или недоступна для записи");
    // The file closes on the way out of either refusal.
    constexpr char kUnsafeLock[] = "Небезопасный файл блокировки установки";
    BY_HANDLE_FILE_INFORMATION info{};
    checkWin(GetFileInformationByHandle(file.get(), &info), kUnsafeLock);
    if (isUnsafeLockFile(info.dwFileAttributes)) throw std::runtime_error(kUnsafeLock);
    handle_ = std::move(file);
}

bool isUnsafeLockFile(DWORD attributes) noexcept
{
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool isAcceptableServiceFolder(DWORD attributes) noexcept
{
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

void requireServiceFolder(const std::filesystem::path& path)
{
    if (!isAcceptableServiceFolder(GetFileAttributesW(path.c_str())))
        throw std::runtime_error("Небезопасная служебная папка лаунчера");
}

}  // namespace lc
