/*
 * Splits a path into a root, read as plain text, and the names after it, which the standard
 * library can normalise. splitPathRoot decides the kind and length of the root;
 * lexicallyNormalPath cuts there, cleans the rest and puts the root text back in front.
 * absoluteNormalPath runs fullPathName first, so relative input gets a root before that split.
 */
#include "core/path_forms.h"

#include <windows.h>

#include <string>

#include "core/fs_error.h"
#include "core/path_case.h"

namespace lc {

namespace fs = std::filesystem;

namespace {

bool isSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

bool isDriveLetter(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// The end of the name that starts at from: the next separator, or the end.
size_t nameEnd(std::wstring_view path, size_t from)
{
    while (from < path.size() && !isSeparator(path[from])) ++from;
    return from;
}

// The length of "name\" at from (the separator when there is one).
size_t withName(std::wstring_view path, size_t from)
{
    // Only one separator is taken, so after a doubled one the next name is empty.
    const size_t end = nameEnd(path, from);
    return end < path.size() ? end + 1 : end;
}

bool startsWithName(std::wstring_view path, size_t from, std::wstring_view name)
{
    // The whole name is compared: "UNCx" does not match "UNC".
    return from <= path.size() && samePathText(path.substr(from, nameEnd(path, from) - from), name);
}

}  // namespace

// The returned text is a view into path, so the caller's string must outlive it.
PathRoot splitPathRoot(std::wstring_view path)
{
    const auto root = [&path](PathRootKind kind, size_t length) { return PathRoot{kind, path.substr(0, length)}; };
    if (path.size() >= 3 && isDriveLetter(path[0]) && path[1] == L':' && isSeparator(path[2]))
        return root(PathRootKind::Drive, 3);
    if (path.size() < 2 || !isSeparator(path[0]) || !isSeparator(path[1])) return {};
    // "\\?\" and "\\.\" hand the rest to the object manager unparsed.
    if (path.size() >= 4 && (path[2] == L'?' || path[2] == L'.') && isSeparator(path[3])) {
        if (startsWithName(path, 4, L"UNC")) {
            // 8 skips "\\?\UNC\". For "\\?\UNC" alone, 7 units long, withName returns 8 unchanged
            // and substr cuts the root to the text.
            const size_t server = withName(path, 8);
            return root(PathRootKind::LongNetwork, withName(path, server));
        }
        const size_t end = nameEnd(path, 4);
        // In "\\?\C:\x" the name "C:" fills units 4 and 5, so it ends at 6.
        const bool drive = end == 6 && isDriveLetter(path[4]) && path[5] == L':';
        return root(drive ? PathRootKind::LongDrive : PathRootKind::Device, withName(path, 4));
    }
    // "\\nas\games\x": the server part ends at 6 and the share part at 12, so the root is
    // "\\nas\games\".
    const size_t server = withName(path, 2);
    return root(PathRootKind::Network, withName(path, server));
}

fs::path lexicallyNormalPath(const fs::path& path)
{
    std::wstring text = path.native();
    for (auto& c : text) {
        if (c == L'/') c = L'\\';
    }
    const PathRoot root = splitPathRoot(text);
    if (root.kind == PathRootKind::None) return fs::path(text).lexically_normal().make_preferred();
    fs::path rest = fs::path(text.substr(root.text.size())).lexically_normal();
    // As for Windows, ".." at the root stays at the root.
    fs::path below;
    // Normalising leaves ".." only at the front of a relative rest, so dropping that run is
    // enough: "C:\..\..\a" becomes "C:\a".
    bool leading = true;
    for (const auto& name : rest) {
        if (leading && name == L"..") continue;
        leading = false;
        below /= name;
    }
    // Names that cancel out, as in "C:\a\..", normalise to ".", which must not follow the root.
    if (below == L".") below.clear();
    return fs::path(std::wstring(root.text) + below.make_preferred().native());
}

std::wstring fullPathName(const fs::path& path, const std::string& operation)
{
    std::wstring buffer(MAX_PATH, L'\0');
    // On success the length excludes the terminator, so it is below the buffer size. The loop
    // repeats because the current directory can change between calls.
    for (;;) {
        const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (length == 0) throwFileSystemError(operation, path);
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(length);  // the size needed, its terminator included
    }
}

fs::path absoluteNormalPath(const fs::path& path)
{
    return lexicallyNormalPath(fullPathName(path, "absolute"));
}

}  // namespace lc
