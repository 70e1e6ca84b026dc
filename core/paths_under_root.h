#pragma once
// Turns paths from documents or fixed names into absolute paths inside a root
// folder (usually the game folder) that can neither leave the root nor pass
// through a link or junction inside it.
//
// MinGW's std::filesystem neither resolves links in weakly_canonical() nor
// reports them, so canonical forms and link tests come from Win32 calls here.
#include <windows.h>

#include <filesystem>
#include <string_view>

namespace lc {

// The longest existing leading part resolved to its final path (links
// followed, real letter case), the rest normalised lexically; absolute, no
// long-path prefix, no trailing separator. Failure: FileSystemError
// "weakly_canonical".
std::filesystem::path weaklyCanonicalPath(const std::filesystem::path& path);

// True when candidate lies strictly inside root; compares the canonical
// elements exactly (case-sensitive UTF-16).
bool isPathInside(const std::filesystem::path& root, const std::filesystem::path& candidate);

// Returns root joined with relative after checking every existing element:
// a reparse point anywhere throws "Installation path contains a reparse
// point". When attributes is given it receives the final element's data, or
// INVALID_FILE_ATTRIBUTES in dwFileAttributes when the path does not exist.
std::filesystem::path fileAttributesNoFollow(const std::filesystem::path& root, const std::filesystem::path& relative,
                                             WIN32_FILE_ATTRIBUTE_DATA* attributes);

// The absolute, weakly canonical path of a document's relative path inside
// root, or an error from the path check, the join, or "Path escapes
// installation root". The resolved path must name the checked components
// apart from letter case: an alias that resolves to other names (a short 8.3
// name) gets the path check's refusal of those names, or "Unsafe path
// component".
std::filesystem::path safePathUnder(const std::filesystem::path& root, std::string_view relative);

// What the join does with one element, decided from its attribute value and,
// when that is INVALID_FILE_ATTRIBUTES, the error of the read. Kept apart so
// that tests can feed link attributes Wine cannot produce.
enum class PathElementState { Present, Missing };
PathElementState classifyPathElement(DWORD attributes, DWORD readError);

}  // namespace lc
