#include "core/paths_under_root.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "core/final_path.h"
#include "core/fs_error.h"
#include "core/manifest_path.h"
#include "core/path_case.h"
#include "core/path_forms.h"
#include "core/text.h"

namespace fs = std::filesystem;

namespace lc {

namespace {

bool isSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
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
    std::wstring absolute = fullPathName(path, "weakly_canonical");
    // The root is read as text: the library's parent of a network share is
    // a folder on the current drive. A root keeps its separator ("C:\").
    const size_t rootLength = splitPathRoot(absolute).text.size();
    while (absolute.size() > std::max<size_t>(rootLength, 1) && isSeparator(absolute.back())) absolute.pop_back();
    // Walk up to the longest existing leading part, then put the missing tail
    // (already normalised by GetFullPathNameW) back on its final path.
    for (size_t end = absolute.size();;) {
        std::optional<std::wstring> resolved;
        try {
            resolved = finalPathOf(absolute.substr(0, end), "weakly_canonical");
        } catch (const FileSystemError& e) {
            throw FileSystemError("weakly_canonical", path, e.code());
        }
        if (resolved) {
            std::wstring_view tail = std::wstring_view(absolute).substr(end);
            while (!tail.empty() && isSeparator(tail.front())) tail.remove_prefix(1);
            fs::path result(*resolved);
            if (!tail.empty()) result /= tail;
            return result;
        }
        if (end <= rootLength) return fs::path(absolute);
        const size_t separator = absolute.find_last_of(L"\\/", end - 1);
        end = separator == std::wstring::npos || separator < rootLength ? rootLength : separator;
        if (end == 0) return fs::path(absolute);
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
