#pragma once
// Lexical path forms of the path keys and the launch checks. libstdc++ parses "\\?\C:"
// as the root name "\\?" followed by a drive, so its lexically_normal breaks
// long-path forms, and drops a backslash of a network path's "\\"; these keep
// such a prefix and normalise what follows it.
#include <filesystem>

namespace lc {

// Dots resolved, separators made backslashes, a "\\?\", "\\.\" or "\\" prefix kept.
std::filesystem::path lexicallyNormalPath(const std::filesystem::path& path);

// Made absolute as the Windows full-path function does, then lexically
// normal. Failure: FileSystemError "absolute".
std::filesystem::path absoluteNormalPath(const std::filesystem::path& path);

}  // namespace lc
