#include "core/paths_under_root.h"

#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "core/fs_error.h"
#include "core/manifest_path.h"
#include "core/path_case.h"
#include "core/text.h"
#include "core/unique_handle.h"

namespace fs = std::filesystem;

namespace lc {

namespace {

std::wstring fullPathName(const fs::path& path)
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (length == 0) throwFileSystemError("weakly_canonical", path);
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(length);
    }
}

// "\\?\C:\x" -> "C:\x", "\\?\UNC\server\share" -> "\\server\share".
std::wstring withoutLongPrefix(std::wstring path)
{
    if (path.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + path.substr(8);
    if (path.starts_with(L"\\\\?\\")) return path.substr(4);
    return path;
}

// The final path of an existing file or folder; empty when it does not exist.
std::wstring finalPathOf(const std::wstring& path, const fs::path& original)
{
    UniqueHandle handle(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle) {
        if (isMissingPathError(GetLastError())) return {};
        throwFileSystemError("weakly_canonical", original);
    }
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(handle.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) throwFileSystemError("weakly_canonical", original);
        if (length < buffer.size()) {
            buffer.resize(length);
            return withoutLongPrefix(std::move(buffer));
        }
        buffer.resize(length);
    }
}

// The names of a path, split at every run of separators.
std::vector<std::wstring_view> pathNames(std::wstring_view path)
{
    std::vector<std::wstring_view> names;
    size_t start = 0;
    while (start < path.size()) {
        const size_t end = path.find_first_of(L"\\/", start);
        const size_t stop = end == std::wstring_view::npos ? path.size() : end;
        if (stop > start) names.push_back(path.substr(start, stop - start));
        start = stop + 1;
    }
    return names;
}

// Windows opens a file under more names than the one written: a short 8.3
// alias ("_LAU~OGK" under Wine for ".launcher-backups") passes every check
// on the text and then resolves into another folder. The resolved path must
// name the checked components, apart from case; a resolved name that the
// path check refuses gives that refusal.
void requireResolvedNames(const fs::path& canonicalRoot, const fs::path& resolved, std::wstring_view checked)
{
    const auto rootNames = pathNames(canonicalRoot.native());
    const auto resolvedNames = pathNames(resolved.native());
    const auto checkedNames = pathNames(checked);
    bool same = resolvedNames.size() == rootNames.size() + checkedNames.size();
    std::wstring resolvedRelative;
    for (size_t i = rootNames.size(); i < resolvedNames.size(); ++i) {
        if (i > rootNames.size()) resolvedRelative += L'/';
        resolvedRelative += resolvedNames[i];
        same = same && samePathText(resolvedNames[i], checkedNames[i - rootNames.size()]);
    }
    if (same) return;
    if (!resolvedRelative.empty()) checkManifestPath(wideToUtf8(resolvedRelative));
    throw std::runtime_error("Unsafe path component");
}

void dropTrailingSeparators(std::wstring& path)
{
    // Keep the separator of a drive root ("C:\") and of a share prefix.
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
}

}  // namespace

PathElementState classifyPathElement(DWORD attributes, DWORD readError)
{
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        // Symbolic links, junctions and every other reparse point: one could
        // lead the install anywhere, even when it points back inside.
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            throw std::runtime_error("Installation path contains a reparse point");
        }
        return PathElementState::Present;
    }
    if (isMissingPathError(readError)) return PathElementState::Missing;
    throw std::system_error(static_cast<int>(readError), std::system_category(), "Не удалось прочитать свойства файла");
}

fs::path weaklyCanonicalPath(const fs::path& path)
{
    std::wstring absolute = fullPathName(path);
    dropTrailingSeparators(absolute);
    // Walk up to the longest existing leading part, then put the missing tail
    // (already normalised by GetFullPathNameW) back on its final path.
    std::vector<std::wstring> tail;
    fs::path head(absolute);
    for (;;) {
        std::wstring resolved = finalPathOf(head.native(), path);
        if (!resolved.empty()) {
            fs::path result(resolved);
            for (auto it = tail.rbegin(); it != tail.rend(); ++it) result /= *it;
            return result;
        }
        const fs::path parent = head.parent_path();
        if (parent == head || !head.has_filename()) return fs::path(absolute);
        tail.push_back(head.filename().native());
        head = parent;
    }
}

bool isPathInside(const fs::path& root, const fs::path& candidate)
{
    const fs::path canonicalRoot = weaklyCanonicalPath(root);
    const fs::path canonicalCandidate = weaklyCanonicalPath(candidate);
    auto rootIt = canonicalRoot.begin();
    auto candidateIt = canonicalCandidate.begin();
    for (; rootIt != canonicalRoot.end(); ++rootIt, ++candidateIt) {
        if (candidateIt == canonicalCandidate.end() || rootIt->native() != candidateIt->native()) return false;
    }
    return candidateIt != canonicalCandidate.end();
}

fs::path fileAttributesNoFollow(const fs::path& root, const fs::path& relative, WIN32_FILE_ATTRIBUTE_DATA* attributes)
{
    // Joining an absolute path would replace the root instead of extending it.
    if (relative.has_root_name() || relative.has_root_directory()) {
        throw std::runtime_error("Path escapes installation root");
    }
    std::vector<fs::path> elements;
    for (const auto& element : relative) {
        if (!element.empty()) elements.push_back(element);
    }
    fs::path result = root;
    for (size_t i = 0; i < elements.size(); ++i) {
        result /= elements[i];
        DWORD value;
        DWORD error = ERROR_SUCCESS;
        const bool last = i + 1 == elements.size();
        if (last && attributes) {
            value = GetFileAttributesExW(result.c_str(), GetFileExInfoStandard, attributes)
                        ? attributes->dwFileAttributes
                        : INVALID_FILE_ATTRIBUTES;
        } else {
            value = GetFileAttributesW(result.c_str());
        }
        if (value == INVALID_FILE_ATTRIBUTES) error = GetLastError();
        if (classifyPathElement(value, error) == PathElementState::Missing) {
            if (attributes) attributes->dwFileAttributes = INVALID_FILE_ATTRIBUTES;
            return root / relative;
        }
    }
    if (attributes && elements.empty()) {
        // Nothing was joined: describe the root itself.
        if (!GetFileAttributesExW(root.c_str(), GetFileExInfoStandard, attributes)) {
            attributes->dwFileAttributes = INVALID_FILE_ATTRIBUTES;
        }
    }
    return root / relative;
}

fs::path safePathUnder(const fs::path& root, std::string_view relative)
{
    const std::wstring checked = checkManifestPath(relative);
    const fs::path canonicalRoot = weaklyCanonicalPath(root);
    const fs::path joined = fileAttributesNoFollow(canonicalRoot, fs::path(checked), nullptr);
    fs::path result = weaklyCanonicalPath(joined);
    if (!isPathInside(root, result)) throw std::runtime_error("Path escapes installation root");
    requireResolvedNames(canonicalRoot, result, checked);
    return result;
}

}  // namespace lc
