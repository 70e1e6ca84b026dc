#include "launcher/launch/startup_backup.h"

#include <windows.h>

#include <stdexcept>

#include "core/files.h"
#include "core/fs_error.h"
#include "core/sha256.h"
#include "core/text.h"
#include "launcher/launch/file_identity.h"
#include "launcher/launch/game_file_guards.h"
#include "launcher/launch/game_file_write.h"
#include "core/path_forms.h"

namespace lc {
namespace {

namespace fs = std::filesystem;

// Beyond this length Windows needs the long-path form unless the process is
// long-path aware everywhere, which a game folder on an old system is not.
constexpr size_t kMaxPath = 260;

fs::path longPathForm(const fs::path& base)
{
    const std::wstring& text = base.native();
    if (text.starts_with(L"\\\\")) {
        if (text.starts_with(L"\\\\?\\") || text.starts_with(L"\\\\.\\")) return base;
        return fs::path(L"\\\\?\\UNC\\" + text.substr(2));
    }
    return fs::path(L"\\\\?\\" + text);
}

}  // namespace

fs::path startupBackupFolder(const fs::path& gameFolder, const std::wstring& fileName)
{
    const fs::path game = absoluteNormalPath(gameFolder);
    const fs::path base = game / L".launcher-backups" / L"startup";
    checkGraphicsPath(base, true);

    fs::path access = base;
    if ((base / fileName).native().size() >= kMaxPath) {
        access = longPathForm(base);
        // The prefixed form skips Windows' own path parsing; make sure it
        // still leads into the same game folder.
        if (!sameFileObject(access.parent_path().parent_path(), game))
            throw std::runtime_error("Не удалось проверить папку резервной копии.");
    }
    createDirectories(access);
    checkGraphicsPath(base, false);
    if (!sameFileObject(base, access)) throw std::runtime_error("Не удалось проверить путь резервной копии.");

    fs::path result = access / fileName;
    isRegularGameFile(result);  // a folder or link of that name fails here; a missing file is fine
    return result;
}

std::wstring startupBackupName(std::wstring_view prefix, std::string_view content, std::wstring_view extension)
{
    return std::wstring(prefix) + utf8ToWide(sha256Bytes(content)) + std::wstring(extension);
}

bool keepVerifiedBackup(const fs::path& source, const fs::path& backup, std::string_view content)
{
    if (!isRegularGameFile(backup)) {
        if (!copyFileWritable(source, backup, CopyTarget::New)) throwFileSystemError("copy_file", backup);
    }
    // An unreadable backup does not verify.
    return fileHoldsExactly(backup, content);
}

}  // namespace lc
