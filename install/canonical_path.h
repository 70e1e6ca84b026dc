#pragma once
#include <filesystem>

namespace lc {

// The final path of an existing file or folder: links resolved, the real
// letter case, absolute, no long-path prefix. FileSystemError "canonical"
// when it does not exist or cannot be resolved.
std::filesystem::path canonicalPath(const std::filesystem::path& path);

}  // namespace lc
