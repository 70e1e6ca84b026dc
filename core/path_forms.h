#pragma once
// Lexical path forms of the path keys, the launch checks and the path
// guards. libstdc++ under MinGW gives "\\server\share\x" an empty root name
// and parses "\\?\C:\x" as the root name "\\?" followed by a drive, so a walk
// from its root never reaches the share or the drive, and its lexically_normal
// breaks long-path forms. The root is read here as text instead, and only
// what follows it is left to the library.
#include <filesystem>
#include <string>
#include <string_view>

namespace lc {

enum class PathRootKind {
    None,         // relative, drive-relative ("C:x") or rooted on the current drive ("\x")
    Drive,        // "X:\"
    Network,      // "\\server\share\"
    LongDrive,    // "\\?\X:\" (also "\\.\X:\")
    LongNetwork,  // "\\?\UNC\server\share\"
    Device,       // any other "\\?\name\" or "\\.\name\" (volumes, pipes)
};

// The root of a path as its leading text, with its final separator when the
// path has one ("\\nas\games" alone is the whole root of that share). Either
// separator is accepted.
struct PathRoot {
    PathRootKind kind = PathRootKind::None;
    std::wstring_view text;
};
PathRoot splitPathRoot(std::wstring_view path);

// Dots resolved, separators made backslashes, the root kept as above; ".."
// never climbs above a root.
std::filesystem::path lexicallyNormalPath(const std::filesystem::path& path);

// The path made absolute as Windows makes it (GetFullPathNameW: against the
// current directory and drive, dots and separators resolved, the disk not
// asked). Failure: FileSystemError named by operation.
std::wstring fullPathName(const std::filesystem::path& path, const std::string& operation);

// fullPathName, then lexically normal. Failure: FileSystemError "absolute".
std::filesystem::path absoluteNormalPath(const std::filesystem::path& path);

}  // namespace lc
