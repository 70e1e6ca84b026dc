/*
 * Removes the withdrawn cache file from a game folder and refuses other withdrawn files there. The
 * sweep tries the cache's own name, then top-level files of its size, and ends with the scan,
 * which changes nothing. Each removal identifies the file by size and digest on the same open
 * handle that then deletes or renames it, so the path cannot come to mean another file in between.
 * Attempts go from plain deletion to clearing the read-only attribute to quarantine, and their
 * outcome travels in a WithdrawnDeleteResult, from which removeWithdrawnFile logs, throws or does
 * nothing.
 */
#include "install/withdrawn_cache.h"

#include <atomic>
#include <cwctype>
#include <stdexcept>
#include <string>
#include <system_error>

#include "builddata/withdrawn_files.h"
#include "core/files.h"
#include "core/fs_error.h"
#include "core/launcher_log.h"
#include "core/paths_under_root.h"
#include "core/sha256.h"
#include "core/text.h"
#include "core/transfer_errors.h"
#include "install/canonical_path.h"
#include "install/removal_plan.h"
#include "install/withdrawn_file_check.h"

namespace fs = std::filesystem;

namespace lc {
namespace {

constexpr std::string_view kCacheName = "kx_cache.dat";
constexpr std::uint64_t kCacheSize = 567;
constexpr int kQuarantineAttempts = 3;

// FileDispositionInfoEx with DELETE | POSIX_SEMANTICS |
// FORCE_IMAGE_SECTION_CHECK | IGNORE_READONLY_ATTRIBUTE. The headers only
// declare them for newer Windows targets than this build names.
constexpr auto kDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
// The sum of 0x1, 0x2, 0x4 and 0x10, in the order the flags are named above.
constexpr DWORD kPosixDeleteFlags = 0x17;
struct DispositionInfoEx {
    DWORD flags;
};

std::atomic<std::uint64_t> quarantineSequence{0};

// The first row of that name decides. Without one the digest is empty, which readSmallFileByHandle
// matches to no file, so nothing is removed.
std::string cacheDigest()
{
    for (const auto& row : withdrawnFiles.get())
        if (row.name == kCacheName) return row.sha256;
    return {};
}

// Opens a folder itself (never a link's target) for attribute reads, sharing
// read and write but not delete, so it cannot be renamed or replaced while
// the handle is held. An empty owner with the last error when it is no real
// directory.
UniqueHandle openRealDirectory(const fs::path& folder)
{
    // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS.
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link as itself, so the attributes read below are the
    // link's own.
    UniqueHandle handle(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle) return handle;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    // Tells the two failures apart: a failed query leaves its own error, while a successful one on
    // a link or plain file leaves 0, which becomes ERROR_ACCESS_DENIED. The error is saved before
    // the handle closes and set again after it.
    SetLastError(0);
    if (!GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &tag, sizeof tag) ||
        !isRealDirectory(tag.FileAttributes)) {
        const DWORD error = GetLastError();
        handle.reset();
        SetLastError(error ? error : ERROR_ACCESS_DENIED);
    }
    return handle;
}

[[nodiscard]] bool renameByHandle(HANDLE file, const fs::path& target)
{
    const std::wstring& name = target.native();
    // The structure already holds one character of the name, so the zeroed buffer has room for a
    // terminator. FileNameLength leaves that out and counts bytes: a name of 10 characters gives
    // 20.
    const std::size_t bytes = sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(bytes, 0);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    // An existing target makes the rename fail instead of being overwritten; quarantineFile relies
    // on that to try another name.
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    name.copy(info->FileName, name.size());
    return SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(bytes)) != FALSE;
}

// Keeps the failed attempt's findings when the retry could not even open the
// file with its extra access, only taking over its error.
void mergeRetry(WithdrawnDeleteResult& result, const WithdrawnDeleteResult& retry)
{
    // A retry that opened the file but no longer recognised it has found false and error 0. It
    // replaces the result, so the caller sees nothing left to remove.
    if (!retry.found && retry.error != 0) {
        result.error = retry.error;
    } else {
        result = retry;
    }
}

bool isMissing(const std::error_code& error)
{
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

// Empty path or missing folder: nothing to do. "exists" when that cannot be told.
bool folderExists(const fs::path& gameFolder)
{
    if (gameFolder.empty()) return false;
    if (GetFileAttributesW(gameFolder.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
    // Other errors, such as denied access, must not pass for a missing folder, or the caller would
    // skip its checks silently.
    throw FileSystemError("exists", gameFolder, error);
}

[[noreturn]] void throwWalkError(const char* operation, const fs::path& path, const std::error_code& error)
{
    throw FileSystemError(operation, path, static_cast<unsigned long>(error.value()));
}

// Calls visit(entry, size) for every top-level regular file (links followed,
// as status does); entries that vanish during the walk are skipped.
template <class Visit>
void walkTopLevelFiles(const fs::path& folder, bool skipLinks, Visit visit)
{
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) throwWalkError("directory_iterator::directory_iterator", folder, error);
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) throwWalkError("directory_iterator::operator++", folder, error);
        const fs::directory_entry& entry = *it;
        // std::filesystem here never reports a link; the attribute does.
        if (skipLinks) {
            const DWORD attributes = GetFileAttributesW(entry.path().c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) continue;
        }
        const fs::file_status status = entry.status(error);
        if (error) {
            if (isMissing(error)) continue;
            throwWalkError("directory_entry::status", entry.path(), error);
        }
        // Folders are passed over here, including a quarantine folder that a removal creates
        // during the walk.
        if (!fs::is_regular_file(status)) continue;
        const std::uintmax_t size = entry.file_size(error);
        if (error) {
            if (isMissing(error)) continue;
            throwWalkError("directory_entry::file_size", entry.path(), error);
        }
        visit(entry, static_cast<std::uint64_t>(size));
    }
    // A failed increment turns the iterator into the end iterator and so leaves the loop; without
    // this test a broken walk would look complete.
    if (error) throwWalkError("directory_iterator::operator++", folder, error);
}

// Ignores case, as Windows file names usually do: "KX_Cache.DAT" matches. The constant must stay
// in lower case.
bool isCacheName(const fs::path& name)
{
    std::wstring lower = name.native();
    for (auto& c : lower) c = static_cast<wchar_t>(std::towlower(c));
    return lower == utf8ToWide(kCacheName);
}

}  // namespace

bool isRealDirectory(DWORD attributes)
{
    // A junction carries both attributes and fails: 0x10 passes, 0x410 does not.
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool markForDeletion(HANDLE file, bool posix)
{
    if (posix) {
        DispositionInfoEx info{kPosixDeleteFlags};
        return SetFileInformationByHandle(file, kDispositionInfoEx, &info, sizeof info) != FALSE;
    }
    // The classic form takes effect when the handle closes and is refused for a read-only file,
    // hence the attribute change in deleteByHandle.
    FILE_DISPOSITION_INFO info{TRUE};
    return SetFileInformationByHandle(file, FileDispositionInfo, &info, sizeof info) != FALSE;
}

std::wstring quarantineName(std::uint64_t processId, std::uint64_t tick, std::uint64_t sequence)
{
    // Process 12, tick 3400 and sequence 1 give "kx-cache-12-3400-1.quarantine".
    return L"kx-cache-" + std::to_wstring(processId) + L"-" + std::to_wstring(tick) + L"-" + std::to_wstring(sequence) +
           L".quarantine";
}

// Needs a freshly opened handle: the single read starts at the current file position, so a second
// call on the same handle would meet the end of the file and return false.
bool readSmallFileByHandle(HANDLE file, std::string_view expectedSha256, FILE_BASIC_INFO& info)
{
    if (GetFileType(file) != FILE_TYPE_DISK) return false;
    LARGE_INTEGER size{};
    // Testing the size first keeps the read at 567 bytes, however large the file is.
    if (!GetFileSizeEx(file, &size) || static_cast<std::uint64_t>(size.QuadPart) != kCacheSize) return false;
    if (!GetFileInformationByHandleEx(file, FileBasicInfo, &info, sizeof info)) return false;
    if (info.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    std::string bytes(kCacheSize, '\0');
    DWORD read = 0;
    if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) || read != kCacheSize) {
        return false;
    }
    return !expectedSha256.empty() && hashBytes(bytes) == expectedSha256;
}

bool openDirectoryNoFollow(std::vector<UniqueHandle>& held, const fs::path& folder, bool create)
{
    // ERROR_ALREADY_EXISTS also comes up when a file or link has the name; openRealDirectory then
    // turns that down.
    if (create && !CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    UniqueHandle handle = openRealDirectory(folder);
    if (!handle) return false;
    held.push_back(std::move(handle));
    return true;
}

bool quarantineFile(HANDLE file, const fs::path& path)
{
    const fs::path folder = canonicalPath(path.parent_path());
    std::vector<UniqueHandle> held;  // every folder on the way, closed on return
    UniqueHandle parent = openRealDirectory(folder);
    if (!parent) return false;
    // Each folder is held before the next one below it is created or opened, so the path checked
    // so far cannot be redirected.
    held.push_back(std::move(parent));
    const fs::path backups = folder / L".launcher-backups";
    const fs::path quarantine = backups / L"withdrawn-cache";
    if (!openDirectoryNoFollow(held, backups, true) || !openDirectoryNoFollow(held, quarantine, true)) return false;
    for (int attempt = 0; attempt < kQuarantineAttempts; ++attempt) {
        // The atomic counter gives threads of one process different names even within the same
        // tick. Only a name collision is worth another attempt; other errors end the loop at once.
        const std::uint64_t sequence = ++quarantineSequence;
        const fs::path target = quarantine / quarantineName(GetCurrentProcessId(), GetTickCount64(), sequence);
        if (renameByHandle(file, target)) return true;
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return false;
    }
    SetLastError(ERROR_ALREADY_EXISTS);
    return false;
}

WithdrawnDeleteResult deleteByHandle(const fs::path& path, std::string_view expectedSha256, bool deleteWithPosixFirst,
                                     bool clearReadOnly, bool quarantine, const MarkForDeletion& mark)
{
    WithdrawnDeleteResult result;
    // The right to write attributes is asked for only when needed, since a file may allow deletion
    // but refuse this, and the whole open would then fail.
    const DWORD access = GENERIC_READ | DELETE | (clearReadOnly ? FILE_WRITE_ATTRIBUTES : 0);
    UniqueHandle file = openFileRetrying(path, access);
    if (!file) {
        result.error = GetLastError();
        return result;
    }
    FILE_BASIC_INFO original{};
    // A file that does not match leaves found false and error 0, which callers take as nothing to
    // do.
    if (!readSmallFileByHandle(file.get(), expectedSha256, original)) return result;
    result.found = true;
    result.readOnly = (original.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0;

    if (quarantine) {
        result.removed = result.quarantined = quarantineFile(file.get(), path);
        if (!result.removed) result.error = GetLastError();
        return result;
    }
    // A refused POSIX mark is not final: the classic form below gets its turn, and its error is
    // the one reported.
    if (deleteWithPosixFirst && mark(file.get(), true)) {
        result.removed = true;
        return result;
    }
    bool attributesChanged = false;
    if (result.readOnly && clearReadOnly) {
        FILE_BASIC_INFO writable = original;
        writable.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
        // Windows reads an attribute value of 0 as "leave unchanged", so the read-only bit would
        // stay. 0x21 becomes 0x20, but 0x1 becomes 0 and needs FILE_ATTRIBUTE_NORMAL.
        if (writable.FileAttributes == 0) writable.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        if (!SetFileInformationByHandle(file.get(), FileBasicInfo, &writable, sizeof writable)) {
            result.error = GetLastError();
            return result;
        }
        attributesChanged = true;
    }
    if (mark(file.get(), false)) {
        result.removed = true;
    } else {
        // Read before the attributes are restored, as that call may overwrite the last error.
        result.error = GetLastError();
        // The file stays: give it back the attribute it came with.
        if (attributesChanged) SetFileInformationByHandle(file.get(), FileBasicInfo, &original, sizeof original);
    }
    return result;  // closing the handle deletes a marked file
}

// A read-only file that refuses every deletion passes through all three attempts: as it is, with
// the attribute cleared, then quarantine. A file that can be written skips the second. Each
// attempt opens and identifies the file anew, because the previous handle is closed by then.
WithdrawnDeleteResult deleteWithdrawnFile(const fs::path& path, std::string_view expectedSha256,
                                          bool deleteWithPosixFirst, bool allowQuarantine, const MarkForDeletion& mark)
{
    WithdrawnDeleteResult result = deleteByHandle(path, expectedSha256, deleteWithPosixFirst, false, false, mark);
    if (result.found && result.readOnly && !result.removed) {
        mergeRetry(result, deleteByHandle(path, expectedSha256, deleteWithPosixFirst, true, false, mark));
    }
    if (result.found && !result.removed && allowQuarantine) {
        mergeRetry(result, deleteByHandle(path, expectedSha256, deleteWithPosixFirst, false, true, mark));
    }
    if (!result.found && !result.removed && result.error != 0) {
        // It exists but would not open for deletion: when it can still be
        // read and is the withdrawn file, the caller must report it.
        UniqueHandle file = openFileRetrying(path, GENERIC_READ);
        // The error of the failed open is kept for the message. A missing file fails this open
        // too, so found stays false and nothing is reported.
        FILE_BASIC_INFO info{};
        if (file && readSmallFileByHandle(file.get(), expectedSha256, info)) result.found = true;
    }
    return result;
}

void removeWithdrawnFile(const fs::path& path, const MarkForDeletion& mark)
{
    // With no digest in the table nothing is recognised, so the call neither logs nor throws.
    const WithdrawnDeleteResult result = deleteWithdrawnFile(path, cacheDigest(), true, true, mark);
    const std::string name = wideToUtf8(path.filename().native());
    if (result.removed) {
        logLine((result.quarantined ? "Quarantined withdrawn cache: " : "Removed withdrawn cache: ") + name);
    } else if (result.found) {
        throw WithdrawnGameFileError("Не удалось автоматически удалить отозванный файл " + name + " (Windows " +
                                     std::to_string(result.error) +
                                     "). Закройте игру и программы, использующие папку игры, затем повторите "
                                     "проверку файлов. Если файл защищён правами Windows, разрешите удаление "
                                     "этого файла в выбранной папке игры.");
    }
}

void removeWithdrawnCache(const fs::path& gameFolder)
{
    if (!folderExists(gameFolder)) return;
    removeWithdrawnFile(safePathUnder(gameFolder, kCacheName));
    // A renamed copy is found by its size; the digest test leaves any other
    // file of that size alone.
    walkTopLevelFiles(gameFolder, true, [](const fs::directory_entry& entry, std::uint64_t size) {
        // The cache's own name was dealt with above. Links are skipped in this walk, so removal is
        // not tried on a link whose target has the right size.
        if (size == kCacheSize && !isCacheName(entry.path().filename())) removeWithdrawnFile(entry.path());
    });
    // Must come last: the scan uses the table that also supplies the cache digest, so run earlier
    // it could refuse a cache file that the steps above remove.
    scanWithdrawnFiles(gameFolder);
}

void scanWithdrawnFiles(const fs::path& gameFolder)
{
    if (!folderExists(gameFolder)) return;
    // These listed paths are checked whatever their size, and may lie below the top level, which
    // the walk further down does not reach.
    for (const auto& removal : builtinRemovals()) {
        const fs::path path = safePathUnder(gameFolder, removal.path);
        std::error_code error;
        const fs::file_status status = fs::status(path, error);
        if (status.type() == fs::file_type::not_found || (error && isMissing(error))) continue;
        if (error) throwWalkError("status", path, error);
        // The listed path only selects the file; its digest decides whether it is refused.
        if (fs::is_regular_file(status)) checkWithdrawnFile(sha256File(path), removal.path);
    }
    const auto& table = withdrawnFiles.get();
    // Links are followed here, so a link to a withdrawn file is judged by its target's content.
    walkTopLevelFiles(gameFolder, false, [&](const fs::directory_entry& entry, std::uint64_t size) {
        for (const auto& row : table) {
            if (row.size != size) continue;
            checkWithdrawnFile(sha256File(entry.path()), wideToUtf8(entry.path().filename().native()));
            // One check covers the whole table, as it searches by digest. With five rows of size
            // 567, a file of that size is hashed once, and a file whose size is in no row is not
            // hashed at all.
            break;
        }
    });
}

}  // namespace lc
