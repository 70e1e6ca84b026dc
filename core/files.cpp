#include "files.h"

#include <windows.h>

#include <stdexcept>

#include "fs_error.h"
#include "text.h"
#include "win_error.h"

namespace fs = std::filesystem;

namespace lc {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

[[noreturn]] void cannotRead(const fs::path& path)
{
    throwLastError([&](unsigned long) { return "Cannot read " + wideToUtf8(path.native()); });
}

bool isDirectory(const fs::path& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// No attributes at all are written as FILE_ATTRIBUTE_NORMAL: the layer below
// SetFileAttributesW reads 0 as "leave them as they are".
[[nodiscard]] bool clearReadOnly(const fs::path& path, DWORD attributes)
{
    const DWORD cleared = attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
    return SetFileAttributesW(path.c_str(), cleared ? cleared : FILE_ATTRIBUTE_NORMAL) != 0;
}

fs::path withoutTrailingSeparators(fs::path path)
{
    std::wstring text = path.native();
    while (text.size() > 1 && (text.back() == L'\\' || text.back() == L'/') && text[text.size() - 2] != L':')
        text.pop_back();
    return fs::path(text);
}

bool createChain(const fs::path& path)
{
    if (path.empty() || isDirectory(path)) return false;
    bool created = false;
    const fs::path parent = path.parent_path();
    if (!parent.empty() && parent != path) created = createChain(parent);
    if (CreateDirectoryW(path.c_str(), nullptr)) return true;
    // Another thread or process may have made it in the meantime.
    if (GetLastError() == ERROR_ALREADY_EXISTS && isDirectory(path)) return created;
    throwFileSystemError("create_directories", path);
}

}  // namespace

std::string readFileText(const fs::path& path)
{
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) cannotRead(path);
    std::string text;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file.get(), &size) && size.QuadPart > 0) text.reserve(static_cast<size_t>(size.QuadPart));
    constexpr DWORD kChunk = 1 << 16;
    char buffer[kChunk];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file.get(), buffer, kChunk, &read, nullptr)) cannotRead(path);
        if (read == 0) break;
        text.append(buffer, read);
    }
    return text;
}

nlohmann::json readJsonFile(const fs::path& path, const nlohmann::json& fallback)
{
    try {
        const std::string text = readFileText(path);
        return nlohmann::json::parse(text, nullptr, true, false);
    } catch (...) {
        return fallback;
    }
}

std::string dumpJson(const nlohmann::json& document)
{
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
}

void writeJsonAtomic(const fs::path& path, const nlohmann::json& document)
{
    const fs::path parent = path.parent_path();
    if (!parent.empty()) createDirectories(parent);

    fs::path temporary = path;
    temporary += L".tmp";

    // Serialising first means a document with invalid UTF-8 fails before the
    // temporary file is even touched.
    const std::string bytes = dumpJson(document);

    UniqueHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throwLastError("Cannot save settings");

    size_t written = 0;
    while (written < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - written, 1u << 20));
        DWORD done = 0;
        checkWin(WriteFile(file.get(), bytes.data() + written, chunk, &done, nullptr), "Cannot write settings");
        if (done == 0) throw std::runtime_error("Cannot write settings");
        written += done;
    }
    // The bytes must be on disk before the move makes them the state file:
    // otherwise a power loss can leave an empty file under the target name.
    checkWin(FlushFileBuffers(file.get()), "Cannot write settings");
    file.reset();

    checkWin(MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH),
             "Cannot commit settings");
}

UniqueHandle openFileRetrying(const fs::path& path, DWORD desiredAccess)
{
    constexpr DWORD kDelaysMs[] = {25, 50};
    for (int attempt = 0;; ++attempt) {
        UniqueHandle file(CreateFileW(path.c_str(), desiredAccess, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (file) return file;
        const DWORD error = GetLastError();
        const bool conflict = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
        if (!conflict || attempt >= 2) {
            SetLastError(error);
            return {};
        }
        Sleep(kDelaysMs[attempt]);
    }
}

bool copyFileWritable(const fs::path& source, const fs::path& target, CopyTarget mode)
{
    if (mode == CopyTarget::Replace) {
        // CopyFileW refuses to overwrite a read-only file; a failure to clear
        // the attribute shows as the copy's own error.
        const DWORD existing = GetFileAttributesW(target.c_str());
        if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY) &&
            !(existing & FILE_ATTRIBUTE_DIRECTORY))
            static_cast<void>(clearReadOnly(target, existing));
    }
    if (!CopyFileW(source.c_str(), target.c_str(), mode == CopyTarget::New)) return false;
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (!(attributes & FILE_ATTRIBUTE_READONLY) || clearReadOnly(target, attributes)))
        return true;
    // A copy that stays read-only is never handed on; its deletion may fail
    // for the same reason, and the first error is the one to report.
    const DWORD error = GetLastError();
    DeleteFileW(target.c_str());
    SetLastError(error);
    return false;
}

bool createDirectories(const fs::path& path)
{
    return createChain(withoutTrailingSeparators(path));
}

}  // namespace lc
