#pragma once
// Whether two paths name the same file-system object, by volume and file id,
// so that letter case, short names, long-path prefixes and links all compare
// as the file system sees them.
#include <filesystem>

namespace lc {

// Throws FileSystemError "equivalent" naming the path that cannot be opened.
bool sameFileObject(const std::filesystem::path& a, const std::filesystem::path& b);

// The same test for callers that treat "cannot tell" as "different".
bool sameFileObjectOrFalse(const std::filesystem::path& a, const std::filesystem::path& b) noexcept;

}  // namespace lc
