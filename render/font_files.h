#pragma once
// The typeface of every native screen: one family in two files that ship in
// the assets' "fonts" folder. The names are set per build (CMake cache
// settings LC_FONT_FAMILY, LC_FONT_REGULAR, LC_FONT_BOLD): the deployment
// names its licensed family, this repository ships a free one.
#include <filesystem>
#include <string>
#include <vector>

namespace lc {

struct FontFiles {
    std::wstring family;   // family name inside the two files
    std::wstring regular;  // weight 400
    std::wstring bold;     // weight 700
};

const FontFiles& fontFiles();

// base / "fonts" / regular, then base / "fonts" / bold.
std::vector<std::wstring> fontFilePaths(const std::filesystem::path& baseFolder);

}  // namespace lc
