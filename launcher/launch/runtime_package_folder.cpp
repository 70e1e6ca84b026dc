/*
 * Tracks by path what one run puts into its temporary folder and deletes the rest.
 * makeRuntimePackageFolder creates the directory, addPackage and setDirectX register paths in it,
 * removeForeignEntries sweeps out whatever is unregistered, and the destructor removes the
 * registered entries and then the folder. A path must be registered before the next sweep, or the
 * sweep deletes it. The sweep and the destructor share directEntries and removeEntryNoFollow,
 * which treat a link as an entry of its own.
 */
#include "launcher/launch/runtime_package_folder.h"

#include <windows.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "core/fs_error.h"
#include "core/unique_handle.h"
#include "core/win_error.h"
#include "launcher/launch/guid_text.h"

namespace lc {
namespace {

namespace fs = std::filesystem;

DWORD attributesOf(const fs::path& path) noexcept
{
    return GetFileAttributesW(path.c_str());
}

bool isLinkOrMissing(DWORD attributes) noexcept
{
    return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool deleteFileClearingReadOnly(const fs::path& path) noexcept
{
    // DeleteFileW refuses a read-only file, so the attribute is cleared and the delete tried once
    // more.
    if (DeleteFileW(path.c_str())) return true;
    const DWORD attributes = attributesOf(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
        return DeleteFileW(path.c_str()) != 0;
    }
    return false;
}

bool sameName(const fs::path& a, const fs::path& b)
{
    // Whole paths are compared, ignoring case, so both sides must start with the same folder
    // spelling; joining names onto folder_ ensures that.
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

std::vector<fs::path> directEntries(const fs::path& folder)
{
    // The list is complete before a caller deletes anything, so deletions cannot disturb a running
    // search.
    std::vector<fs::path> entries;
    WIN32_FIND_DATAW found{};
    const UniqueFind search(
        FindFirstFileExW((folder / L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0));
    if (!search) return entries;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") entries.push_back(folder / name);
    } while (FindNextFileW(search.get(), &found));
    return entries;
}

bool removeEntryNoFollow(const fs::path& path) noexcept
{
    try {
        const DWORD attributes = attributesOf(path);
        // The error code must be read before any other Windows call; an entry that is already gone
        // counts as removed.
        if (attributes == INVALID_FILE_ATTRIBUTES) return isMissingPathError(GetLastError());
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return deleteFileClearingReadOnly(path);
        // A folder link goes as the link; its target is never entered.
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
            for (const fs::path& entry : directEntries(path)) removeEntryNoFollow(entry);
        // Results of the recursion are not needed: a child that stayed keeps the folder non-empty,
        // and this call then fails.
        return RemoveDirectoryW(path.c_str()) != 0;
    } catch (...) {
        return false;
    }
}

RuntimePackageFolder::RuntimePackageFolder(RuntimePackageFolder&& other) noexcept
    : folder_(std::move(other.folder_)), directX_(std::move(other.directX_)), packages_(std::move(other.packages_))
{
    // A moved-from path may keep its text; without the clearing, the old object's destructor would
    // delete the folder the new one owns.
    other.folder_.clear();
    other.directX_.clear();
    other.packages_.clear();
}

RuntimePackageFolder::~RuntimePackageFolder()
{
    if (folder_.empty() || isLinkOrMissing(attributesOf(folder_))) return;
    try {
        if (!directX_.empty()) {
            const DWORD attributes = attributesOf(directX_);
            if (!isLinkOrMissing(attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                for (const fs::path& entry : directEntries(directX_)) removeEntryNoFollow(entry);
                RemoveDirectoryW(directX_.c_str());
            }
        }
        for (const fs::path& package : packages_) deleteFileClearingReadOnly(package);
        // Removes only an empty folder, so an unregistered entry keeps it in place.
        RemoveDirectoryW(folder_.c_str());
    } catch (...) {
    }
}

fs::path RuntimePackageFolder::addPackage(size_t index)
{
    // Registered before the file exists, so a partial download is cleaned up too; index 0 gives
    // "package-0.exe".
    packages_.push_back(folder_ / (L"package-" + std::to_wstring(index) + L".exe"));
    return packages_.back();
}

void RuntimePackageFolder::removeForeignEntries() const
{
    for (const fs::path& entry : directEntries(folder_)) {
        const bool ours = (!directX_.empty() && sameName(entry, directX_)) ||
                          std::any_of(packages_.begin(), packages_.end(),
                                      [&](const fs::path& package) { return sameName(entry, package); });
        if (!ours && !removeEntryNoFollow(entry))
            throw std::runtime_error("Не удалось очистить папку установки пакетов");
    }
}

RuntimePackageFolder makeRuntimePackageFolder(const fs::path& userData)
{
    const std::wstring guid = newGuidText("Не удалось подготовить загрузку пакетов");
    const fs::path folder = userData / (L"runtime-" + guid);
    // An existing name fails here instead of being reused, so the run starts with an empty folder.
    if (!CreateDirectoryW(folder.c_str(), nullptr)) {
        if (GetLastError() == ERROR_ALREADY_EXISTS)
            throwWindowsError(ERROR_ALREADY_EXISTS, "Не удалось создать папку для пакетов");
        throwFileSystemError("create_directory", folder);
    }
    return RuntimePackageFolder(folder);
}

}  // namespace lc
