/*
 * Prepares a starter-profile launch for a module that reads its configuration through narrow,
 * MAX_PATH-bound paths. applyLimitAdjusterConfig leaves the model alone unless the known module is
 * present; otherwise it picks path spellings the ANSI code page can express, has
 * restoreLimitAdjusterConfig repair the file, and proves the result with an ANSI read. The repair
 * either installs the verified stock configuration or rewrites just the author line, working on a
 * temporary copy that replaces the live file after final checks.
 */
#include "launcher/launch/limit_adjuster.h"

#include <windows.h>

#include <stdexcept>
#include <system_error>

#include "builddata/limit_adjuster.h"
#include "core/files.h"
#include "core/folders.h"
#include "core/fs_error.h"
#include "core/release_folder.h"
#include "core/sha256.h"
#include "core/win_error.h"
#include "launcher/launch/file_identity.h"
#include "launcher/launch/game_file_guards.h"
#include "launcher/launch/game_file_write.h"
#include "launcher/launch/prepared_file.h"
#include "launcher/launch/starter_profile.h"
#include "launcher/launch/startup_backup.h"

namespace lc {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kMaxConfigSize = 1048576;
// The module was built for MAX_PATH and appends names of its own of up to
// this length to the game folder.
constexpr size_t kLegacyPathLimit = 260;
constexpr size_t kGameFolderExtra = 34;
constexpr DWORD kShortPathCapacity = 32768;
// Includes the terminator. A longer value is cut to 99 characters and cannot equal the
// nine-character author text.
constexpr DWORD kAuthorCapacity = 100;
constexpr std::string_view kAuthor = "fastman92";
// The longest stub accepted below has 22 characters, so text that exceeds 32 non-blank bytes can
// be refused without scanning the rest.
constexpr size_t kMaxCollected = 32;

constexpr const char* kTooLarge = "Некорректный размер конфига fastman92. Запустите проверку целостности файлов.";
constexpr const char* kNoStock = "Нет штатного конфига fastman92. Запустите проверку целостности файлов.";
constexpr const char* kGameRuns = "Закройте игру перед восстановлением конфига fastman92.";
constexpr const char* kBackupFailed = "Не удалось сохранить исходный конфиг fastman92.";
constexpr const char* kPrepareFailed = "Не удалось подготовить конфиг fastman92.";
constexpr const char* kStockChanged = "Изменился штатный конфиг fastman92. Повторите проверку файлов.";
constexpr const char* kAuthorFailed = "Не удалось восстановить строку авторства fastman92.";
constexpr const char* kFilesChanged = "Файлы игры изменились. Повторите запуск.";
constexpr const char* kSaveFailed = "Не удалось сохранить конфиг fastman92.";
constexpr const char* kModuleCannotRead =
    "Модуль fastman92 не может прочитать конфиг. Проверьте файлы и используйте короткий путь к игре без "
    "специальных символов.";
constexpr const char* kPathUnusable =
    "Старые модули игры не читают выбранный путь. Установите игру в папку с коротким латинским именем, например "
    "C:\\Games\\Trevalon Online.";

// Exact size first, so that a file of another size is never hashed.
bool isKnownFile(const fs::path& path, const KnownGameFile& known)
{
    if (!isRegularGameFile(path)) return false;
    return fileStatus(path).size == known.size && sha256File(path) == known.sha256;
}

// The same test where "cannot tell" means "not the stock copy".
bool isStockCopy(const fs::path& path) noexcept
{
    try {
        return isKnownFile(path, limitAdjusterStockConfigFile.get());
    } catch (const std::exception&) {
        return false;
    }
}

// Uses the error-code overload so that a failure is raised as FileSystemError with the path.
fs::path absolutePath(const fs::path& path)
{
    std::error_code error;
    fs::path result = fs::absolute(path, error);
    if (error) throw FileSystemError("absolute", path, static_cast<unsigned long>(error.value()));
    return result;
}

// The 1 is the terminator. With 34 extra bytes a folder may take 224 bytes (224 + 34 + 1 = 259)
// but not 225. Bytes of the ANSI form are counted, not wide characters.
bool usableLegacyPath(const fs::path& path, size_t extraLength)
{
    const std::string bytes = ansiPath(path);
    return !bytes.empty() && bytes.size() + extraLength + 1 < kLegacyPathLimit;
}

// Whether the configuration is still what was read at the start (nothing at
// all when there was none). A query that cannot tell counts as changed.
bool configUnchanged(const fs::path& ini, bool had, const std::string& text)
{
    const PathAttributes now = queryPathAttributes(ini);
    if (now.attributes == INVALID_FILE_ATTRIBUTES) return !had && isMissingPathError(now.error);
    // A file that appeared since the start, or a directory or link now in its place, is a change
    // whatever it contains.
    if (!had || (now.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) return false;
    return fileHoldsExactly(ini, text);
}

bool isBlank(unsigned char c)
{
    return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

}  // namespace

// Gives an empty text when the path has no exact form in the system's ANSI code page or would not
// fit in MAX_PATH, so callers treat empty as unusable.
std::string ansiPath(const fs::path& path)
{
    const std::wstring& wide = path.native();
    if (wide.empty()) return {};
    const UINT codePage = GetACP();
    // The UTF-8 code page has no default character, and the call refuses the
    // flag and the question for it.
    const bool utf8 = codePage == CP_UTF8;
    // Without this flag a character could silently become a similar one, and the bytes would name
    // a different path.
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* askDefault = utf8 ? nullptr : &usedDefault;
    const int length = static_cast<int>(wide.size());
    const int size = WideCharToMultiByte(codePage, flags, wide.data(), length, nullptr, 0, nullptr, askDefault);
    // The terminator is counted here: 258 bytes pass, 259 do not. usedDefault reports a character
    // the code page lacks.
    if (size <= 0 || usedDefault || static_cast<size_t>(size) + 1 >= kLegacyPathLimit) return {};
    std::string bytes(static_cast<size_t>(size), '\0');
    if (WideCharToMultiByte(codePage, flags, wide.data(), length, bytes.data(), size, nullptr, askDefault) != size ||
        usedDefault)
        return {};
    return bytes;
}

// Keeps the given spelling when it fits and otherwise asks Windows for the short form, which
// requires the path to exist.
fs::path legacyModulePath(const fs::path& path, size_t extraLength)
{
    if (usableLegacyPath(path, extraLength)) return path;
    std::wstring buffer(kShortPathCapacity, L'\0');
    const DWORD length = GetShortPathNameW(path.c_str(), buffer.data(), kShortPathCapacity);
    if (length == 0) throwLastError(kPathUnusable);
    // A result at or above the capacity is a required size, not a path, and ends in the error
    // below. The short form is tested again because a volume without short names can return the
    // long one.
    if (length < kShortPathCapacity) {
        buffer.resize(length);
        fs::path shortForm(buffer);
        if (usableLegacyPath(shortForm, extraLength)) return shortForm;
    }
    throw std::runtime_error(kPathUnusable);
}

fs::path legacyExecutablePath(const fs::path& executable, const fs::path& gameFolder)
{
    const fs::path inFolder = gameFolder / executable.filename();
    // Prefers the executable's name under the already converted game folder, so both paths share
    // one spelling. That holds only if the folder and the file are really the same objects;
    // otherwise the executable's own path is converted.
    if (!ansiPath(inFolder).empty() && sameFileObjectOrFalse(gameFolder, executable.parent_path()) &&
        sameFileObjectOrFalse(inFolder, executable))
        return inFolder;
    return legacyModulePath(executable, 0);
}

// True when the text carries no settings worth keeping: the known variant, nothing at all, or a
// stub with just the section and perhaps the author line. The caller then replaces the whole file
// instead of repairing one line.
bool needsStockLimitAdjusterConfig(std::string_view text)
{
    const KnownGameFile& variant = limitAdjusterVariantConfigFile.get();
    if (text.size() == variant.size && sha256Bytes(text) == variant.sha256) return true;

    // The size tests only guard the removal: three bytes for a UTF-8 mark, two for a UTF-16 one. A
    // file holding just the mark ends up empty and counts as blank.
    if (text.size() > 2 && text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    else if (text.size() > 1 && text.starts_with("\xFF\xFE"))
        text.remove_prefix(2);

    // NUL counts as blank, so a UTF-16 stub collapses to the same bytes.
    std::string collected;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (isBlank(byte)) continue;
        if (collected.size() == kMaxCollected) return false;
        // Lower-casing ASCII letters while dropping blanks turns " [MAIN]\r\n" into "[main]", so
        // case and spacing do not matter.
        collected += (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte - 'A' + 'a') : c;
    }
    return collected.empty() || collected == "[main]" || collected == "[main]author=fastman92";
}

fs::path findStockLimitAdjusterConfig(const fs::path& firstRoot, const fs::path& secondRoot)
{
    // The first root wins when both hold a stock copy.
    for (const fs::path* root : {&firstRoot, &secondRoot}) {
        try {
            const fs::path candidate = *root / L"runtime" / L"assets" / kLimitAdjusterConfigName;
            checkGraphicsPath(candidate, true);
            if (isStockCopy(candidate)) return candidate;
        } catch (const std::exception&) {
            // An unreachable candidate or a link on its path: try the next one.
        }
    }
    throw std::runtime_error(kNoStock);
}

// Asks Windows' own profile reader for the author value, so the test covers the path and the
// file's encoding as well as the text. A missing file, section or key gives the empty default and
// so false.
bool limitAdjusterCanReadConfig(const fs::path& iniPath, bool throughAnsi)
{
    if (throughAnsi) {
        const std::string path = ansiPath(iniPath);
        if (path.empty()) return false;
        char value[kAuthorCapacity] = {};
        const DWORD length = GetPrivateProfileStringA("MAIN", "author", "", value, kAuthorCapacity, path.c_str());
        return std::string_view(value, length) == kAuthor;
    }
    wchar_t value[kAuthorCapacity] = {};
    const DWORD length = GetPrivateProfileStringW(L"MAIN", L"author", L"", value, kAuthorCapacity, iniPath.c_str());
    return std::wstring_view(value, length) == L"fastman92";
}

// Returns without writing when the configuration is usable. Otherwise the order is backup,
// temporary copy, checks, replacement, so a failure before the last step leaves the live file as
// it was.
void restoreLimitAdjusterConfig(const fs::path& gameFolder, const fs::path& stockPath, const TweakSeams& seams)
{
    const fs::path ini = gameFolder / kLimitAdjusterConfigName;
    checkGraphicsPath(ini, true);
    const bool had = isRegularGameFile(ini);
    std::string text;
    if (had) {
        if (fileStatus(ini).size > kMaxConfigSize) throw std::runtime_error(kTooLarge);
        text = readFileText(ini);
        // A file that grew past the limit between the two looks is refused too.
        if (text.size() > kMaxConfigSize) throw std::runtime_error(kTooLarge);
    }

    // With no file the text is empty, which also selects the stock configuration.
    const bool useStock = needsStockLimitAdjusterConfig(text);
    // Before the game check on purpose of order: a usable file needs no write, so a running game
    // does not matter here.
    if (!useStock && limitAdjusterCanReadConfig(ini, false)) return;

    fs::path stock = stockPath;
    if (useStock) {
        // An empty stockPath means searching the launcher's folder and then the current release. A
        // path from the caller goes through the same digest test.
        if (stock.empty()) stock = findStockLimitAdjusterConfig(launcherFolder(), currentReleaseFolder());
        checkGraphicsPath(stock, false);
        if (!isStockCopy(stock)) throw std::runtime_error(kNoStock);
    }

    if (seams.gameRunsIn(gameFolder)) throw std::runtime_error(kGameRuns);

    if (had) {
        // The name is derived from the content, and the backup must succeed before anything may
        // replace the player's file.
        const fs::path backup = startupBackupFolder(gameFolder, startupBackupName(L"fastman92-", text, L".ini"));
        if (!keepVerifiedBackup(ini, backup, text)) throw std::runtime_error(kBackupFailed);
    }

    // Inside the game folder, so the final replacement stays on one volume.
    const fs::path tmpPath = gameFolder / (L".tvl-" + std::to_wstring(GetTickCount64()) + L".tmp");
    const fs::path& source = useStock ? stock : ini;
    if (!copyFileWritable(source, tmpPath, CopyTarget::New)) throwLastError(kPrepareFailed);
    PreparedFile tmp(tmpPath);

    if (useStock) {
        // The copy itself is hashed because the stock file could change between the earlier check
        // and the copying.
        if (sha256File(tmpPath) != limitAdjusterStockConfigFile.get().sha256) throw std::runtime_error(kStockChanged);
    } else {
        // Changes the author value in the copy alone; the player's other settings are carried
        // over.
        checkWin(WritePrivateProfileStringW(L"MAIN", L"author", L"fastman92", tmpPath.c_str()), kAuthorFailed);
    }
    // Asked as late as possible: the copy must be readable, no game may have started, and the live
    // file must still hold the text that was backed up, or an edit made meanwhile would be
    // overwritten.
    if (!limitAdjusterCanReadConfig(tmpPath, false) || seams.gameRunsIn(gameFolder) || !configUnchanged(ini, had, text))
        throw std::runtime_error(kFilesChanged);
    if (!seams.replace(tmpPath, ini)) throwLastError(kSaveFailed);
    tmp.commit();
}

// Returns the model unchanged for another profile, an empty game path or a module that is not the
// known one. Otherwise the caller gets an adjusted copy and has to launch with its paths.
LauncherModel applyLimitAdjusterConfig(const LauncherModel& model, const TweakSeams& seams, const fs::path& stockPath)
{
    if (model.settings.value("launchProfile", std::string()) != kStarterLaunchProfile) return model;
    // An empty folder would be taken as the current directory.
    if (model.gamePath.empty()) return model;

    const fs::path folder = absolutePath(model.gamePath);
    const fs::path module = folder / kLimitAdjusterModuleName;
    checkGraphicsPath(module, true);
    if (!isKnownFile(module, limitAdjusterModuleFile.get())) return model;

    LauncherModel copy = model;
    copy.gamePath = legacyModulePath(folder, kGameFolderExtra).native();
    // No executable stays none rather than becoming the current directory.
    if (!model.executable.empty())
        copy.executable = legacyExecutablePath(absolutePath(model.executable), copy.gamePath).native();

    restoreLimitAdjusterConfig(copy.gamePath, stockPath, seams);
    // The repair tested the file through wide calls; this reads it by the narrow path the module
    // depends on, which can fail although the content is right.
    if (!limitAdjusterCanReadConfig(fs::path(copy.gamePath) / kLimitAdjusterConfigName, true))
        throw std::runtime_error(kModuleCannotRead);
    return copy;
}

}  // namespace lc
