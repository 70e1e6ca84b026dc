/*
 * Opens the path, asks Windows for the handle's final name and strips the long-path prefix.
 */
#include "core/final_path.h"

#include <windows.h>

#include "core/fs_error.h"
#include "core/unique_handle.h"

namespace lc {

namespace {

// "\\?\C:\x" -> "C:\x", "\\?\UNC\server\share" -> "\\server\share".
std::wstring withoutLongPrefix(std::wstring path)
{
    // Tested first because the shorter prefix below matches this form too.
    if (path.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + path.substr(8);
    if (path.starts_with(L"\\\\?\\")) return path.substr(4);
    return path;
}

}  // namespace

std::optional<std::wstring> finalPathOf(const std::filesystem::path& path, const std::string& operation)
{
    // No access right is needed to name a file; folders open only with
    // backup semantics.
    UniqueHandle handle(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle) {
        if (isMissingPathError(GetLastError())) return std::nullopt;
        throwFileSystemError(operation, path);
    }
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(handle.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) throwFileSystemError(operation, path);
        // On success the length excludes the terminating null; for a buffer too small it is the
        // size needed, null included. A 300-character name first gives 301, the buffer grows to
        // that, and the next pass returns 300.
        if (length < buffer.size()) {
            buffer.resize(length);
            return withoutLongPrefix(std::move(buffer));
        }
        buffer.resize(length);
    }
}

}  // namespace lc
