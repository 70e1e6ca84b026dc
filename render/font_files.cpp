/*
 * Holds the build's font names in one object, made on the first call, from which the path list
 * takes regular before bold.
 */
#include "render/font_files.h"

#include "font_setting.h"

namespace lc {

const FontFiles& fontFiles()
{
    static const FontFiles files{LC_FONT_FAMILY_TEXT, LC_FONT_REGULAR_TEXT, LC_FONT_BOLD_TEXT};
    return files;
}

std::vector<std::wstring> fontFilePaths(const std::filesystem::path& baseFolder)
{
    const std::filesystem::path folder = baseFolder / L"fonts";
    return {(folder / fontFiles().regular).wstring(), (folder / fontFiles().bold).wstring()};
}

}  // namespace lc
