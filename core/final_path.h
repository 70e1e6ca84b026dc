#pragma once
// The path of an existing file or folder as the file system names it. MinGW's
// std::filesystem resolves neither links nor letter case in canonical(), so
// the name comes from the open handle instead.
#include <filesystem>
#include <optional>
#include <string>

namespace lc {

// Links followed, the real letter case and long names, a drive letter or
// "\\server\share" form, no long-path prefix. No value when the path does
// not exist (a missing file or folder on the way); any other failure throws
// FileSystemError named by operation.
std::optional<std::wstring> finalPathOf(const std::filesystem::path& path, const std::string& operation);

}  // namespace lc
