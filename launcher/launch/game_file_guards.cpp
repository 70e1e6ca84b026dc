#include "launcher/launch/game_file_guards.h"

#include <stdexcept>

#include "core/fs_error.h"
#include "core/path_forms.h"
#include "core/text.h"
#include "core/win_error.h"

namespace lc {
namespace {

namespace fs = std::filesystem;

}  // namespace

const PathCheckMessages kGraphicsPathMessages{
    "Путь графических файлов недоступен: ",
    true,
    "Ссылки и junction в пути графических файлов не поддерживаются",
};

const PathCheckMessages kHelpImagePathMessages{
    "Не удалось прочитать путь изображения F1",
    false,
    "Для изображения F1 нужен обычный файл без ссылок",
};

PathAttributes queryPathAttributes(const fs::path& path)
{
    PathAttributes result;
    result.attributes = GetFileAttributesW(path.c_str());
    if (result.attributes == INVALID_FILE_ATTRIBUTES) result.error = GetLastError();
    return result;
}

PrefixVerdict judgePathPrefix(const PathAttributes& prefix, bool allowMissing)
{
    if (prefix.attributes == INVALID_FILE_ATTRIBUTES)
        return allowMissing && isMissingPathError(prefix.error) ? PrefixVerdict::Passes : PrefixVerdict::Unreachable;
    // Any reparse point: a link could lead the tweak's writes out of the
    // game folder, and Wine shows a host symlink with this bit and no tag.
    if (prefix.attributes & FILE_ATTRIBUTE_REPARSE_POINT) return PrefixVerdict::Link;
    return PrefixVerdict::Passes;
}

void checkPathComponents(const fs::path& path, bool allowMissing, const PathCheckMessages& messages,
                         const AttributeQuery& query)
{
    const fs::path full = absoluteNormalPath(path);
    const std::wstring_view text = full.native();
    // The walk starts at the root as Windows reads it ("C:\", the share of a
    // network path, a long-path root): the library's root handling would
    // query parts of a network path on the current drive instead.
    const std::wstring_view root = splitPathRoot(text).text;
    const auto judge = [&](size_t end) {
        const fs::path prefix(text.substr(0, end));
        switch (judgePathPrefix(query(prefix), allowMissing)) {
            case PrefixVerdict::Passes:
                return;
            case PrefixVerdict::Unreachable:
                throw std::runtime_error(messages.appendPrefix ? messages.unreachable + wideToUtf8(prefix.native())
                                                               : messages.unreachable);
            case PrefixVerdict::Link:
                throw std::runtime_error(messages.link);
        }
    };
    if (!root.empty()) judge(root.size());
    for (size_t start = root.size(); start < text.size();) {
        const size_t separator = text.find(L'\\', start);
        const size_t end = separator == std::wstring_view::npos ? text.size() : separator;
        if (end > start) judge(end);  // "dir\" adds no empty last component
        start = end + 1;
    }
}

void checkGraphicsPath(const fs::path& path, bool allowMissing)
{
    checkPathComponents(path, allowMissing, kGraphicsPathMessages);
}

void checkHelpImagePath(const fs::path& path, bool allowMissing)
{
    checkPathComponents(path, allowMissing, kHelpImagePathMessages);
}

bool isRegularGameFile(const PathAttributes& attributes)
{
    if (attributes.attributes == INVALID_FILE_ATTRIBUTES) {
        if (isMissingPathError(attributes.error)) return false;
        throwWindowsError(attributes.error, [](unsigned long code) {
            return "Не удалось проверить графический файл (" + std::to_string(code) + ")";
        });
    }
    if (attributes.attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))
        throw std::runtime_error("Вместо графического файла обнаружена ссылка или папка");
    return true;
}

bool isRegularGameFile(const fs::path& path)
{
    return isRegularGameFile(queryPathAttributes(path));
}

}  // namespace lc
