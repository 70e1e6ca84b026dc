/*
 * Turns the ENB module on or off by renaming one file in the game folder, once a copy of it has
 * been stored in a backup folder and checked by hash. switchEnb runs the checks, makes the backup
 * and renames, filling an EnbSwitch on the way; the guard is armed only after the rename has
 * succeeded. The caller then commits to keep the new name, or the guard's destructor tries to
 * restore the old one. Making the backup takes time, so the checks made before it are repeated
 * just before the rename.
 */
#include "launcher/launch/enb_switch.h"

#include <windows.h>

#include <stdexcept>
#include <utility>

#include "core/files.h"
#include "core/launcher_log.h"
#include "core/sha256.h"
#include "core/text.h"
#include "core/win_error.h"
#include "launcher/launch/game_file_guards.h"
#include "launcher/launch/guid_text.h"
#include "launcher/session/game_process.h"
#include "core/path_forms.h"

namespace lc {
namespace {

namespace fs = std::filesystem;

bool gameRuns(const EnbSeams& seams, const fs::path& folder)
{
    return seams.gameRunning ? seams.gameRunning(folder) : isGameRunningIn(folder);
}

[[nodiscard]] bool renameFile(const EnbSeams& seams, const fs::path& from, const fs::path& to)
{
    return seams.rename ? seams.rename(from, to) : moveWithoutReplacing(from, to);
}

[[nodiscard]] bool copyToBackup(const EnbSeams& seams, const fs::path& from, const fs::path& to)
{
    return seams.copy ? seams.copy(from, to) : copyFileWritable(from, to, CopyTarget::New);
}

// A backup that cannot be read does not verify.
bool holdsDigest(const fs::path& path, const std::string& sha256) noexcept
{
    try {
        return sha256File(path) == sha256;
    } catch (...) {
        return false;
    }
}

[[noreturn]] void refuse(const std::string& message)
{
    throw std::runtime_error(message);
}

fs::path backupFolderFor(const fs::path& given, const EnbSeams& seams)
{
    const fs::path chosen =
        given.empty() ? userDataFolder(seams.userFolders ? seams.userFolders : shellKnownFolder) / L"enb-backups"
                      : given;
    const fs::path folder = absoluteNormalPath(chosen);
    // The folder may not exist before the first backup, so missing parts pass here, but a link is
    // refused before anything is created through it.
    checkGraphicsPath(folder, true);
    createDirectories(folder);
    // Created now: nothing on the way may be a link.
    checkGraphicsPath(folder, false);
    return folder;
}

}  // namespace

EnbSwitch::~EnbSwitch()
{
    if (armed_ && !rollback())
        logLine("ENB rollback unavailable; original backup retained at " + wideToUtf8(backup_.native()));
}

// Disarming the source leaves exactly one guard responsible for the rename; the destructor of the
// moved-from guard then does nothing.
EnbSwitch::EnbSwitch(EnbSwitch&& other) noexcept
    : folder_(std::move(other.folder_)),
      source_(std::move(other.source_)),
      target_(std::move(other.target_)),
      backup_(std::move(other.backup_)),
      expectedSha256_(std::move(other.expectedSha256_)),
      status_(other.status_),
      armed_(std::exchange(other.armed_, false)),
      seams_(std::move(other.seams_))
{
}

EnbSwitch& EnbSwitch::operator=(EnbSwitch&& other) noexcept
{
    if (this != &other) {
        // The rename this guard holds is undone before it takes another.
        EnbSwitch released(std::move(*this));
        // The released guard lives to the end of this block, so its rollback runs after these
        // assignments and uses the paths, hash and seams moved into it.
        folder_ = std::move(other.folder_);
        source_ = std::move(other.source_);
        target_ = std::move(other.target_);
        backup_ = std::move(other.backup_);
        expectedSha256_ = std::move(other.expectedSha256_);
        status_ = other.status_;
        armed_ = std::exchange(other.armed_, false);
        seams_ = std::move(other.seams_);
    }
    return *this;
}

bool EnbSwitch::rollback() noexcept
{
    if (!armed_) return true;
    try {
        checkGraphicsPath(folder_, false);
        // A start that failed after the game came up leaves the file renamed.
        if (gameRuns(seams_, folder_)) return false;
        // The old name must be free again. A link or folder found there raises, which the handler
        // below also turns into false.
        if (isRegularGameFile(source_)) return false;
        // Only the content that was renamed goes back: a target replaced or updated since then has
        // another hash and stays where it is.
        if (!isRegularGameFile(target_) || sha256File(target_) != expectedSha256_) return false;
        if (!renameFile(seams_, target_, source_)) return false;
        // Cleared only after the file has its old name, so a failed rollback can be tried again
        // and the destructor makes one more attempt.
        armed_ = false;
        return true;
    } catch (...) {
        return false;
    }
}

EnbSwitch switchEnb(const LauncherModel& model, const fs::path& backupFolder, const EnbSeams& seams)
{
    EnbSwitch guard;
    guard.seams_ = seams;
    // A missing setting counts as false, so an active ENB is then switched off.
    const bool useEnb = model.settings.value("useEnb", false);
    if (model.gamePath.empty()) {
        if (useEnb) refuse("Сначала выберите папку игры для включения ENB");
        return guard;
    }
    const fs::path folder = absoluteNormalPath(model.gamePath);
    guard.folder_ = folder;
    if (gameRuns(seams, folder)) {
        guard.status_ = EnbSwitch::kDeferred;
        return guard;
    }
    checkGraphicsPath(folder, false);
    // The path check looks only for missing parts and links, so a plain file would pass it; this
    // makes sure that the path is a folder.
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        refuse("Папка игры не найдена");

    const fs::path active = folder / L"_enbseries.asi";
    const fs::path inactive = folder / L"_enbseries.not_use_asi";
    const bool hasActive = isRegularGameFile(active);
    const bool hasInactive = isRegularGameFile(inactive);
    if (hasActive && hasInactive)
        refuse(
            "В папке игры есть оба файла ENB: _enbseries.asi и _enbseries.not_use_asi. Лаунчер не будет "
            "перезаписывать ни один из них.");
    if (!hasActive && !hasInactive) {
        if (useEnb) refuse("Файл _enbseries.not_use_asi или _enbseries.asi не найден: ENB не установлен");
        return guard;
    }
    // Exactly one of the two files exists here, so hasActive alone gives the current state. With
    // only _enbseries.not_use_asi present, useEnb true goes on to the rename and useEnb false
    // returns unchanged.
    if (hasActive == useEnb) return guard;

    guard.source_ = hasActive ? active : inactive;
    guard.target_ = hasActive ? inactive : active;
    const fs::path backups = backupFolderFor(backupFolder, seams);
    // The fresh GUID in front of the file name gives each backup a name of its own, which matters
    // because the copy fails when its target exists.
    guard.backup_ =
        backups / (newGuidText("Не удалось создать резервную копию ENB") + L"-" + guard.source_.filename().native());

    // Hashed before the copy, so that one value serves to check the backup, the source again, the
    // renamed file and a later rollback.
    guard.expectedSha256_ = sha256File(guard.source_);
    if (!copyToBackup(seams, guard.source_, guard.backup_) || !holdsDigest(guard.backup_, guard.expectedSha256_))
        refuse("Резервная копия ENB не прошла проверку. Исходный файл не изменён.");

    // The game may have started while the backup was made; the backup stays.
    if (gameRuns(seams, folder)) {
        guard.status_ = EnbSwitch::kDeferred;
        return guard;
    }
    checkGraphicsPath(folder, false);
    // Catches a source that vanished or changed and a target that appeared while the backup was
    // made.
    if (!isRegularGameFile(guard.source_) || isRegularGameFile(guard.target_) ||
        !holdsDigest(guard.source_, guard.expectedSha256_))
        refuse("Файлы ENB изменились во время проверки. Повторите после закрытия игры.");

    if (!renameFile(seams, guard.source_, guard.target_)) {
        throwLastError([](unsigned long code) {
            return "Не удалось переименовать ENB: файл занят или нет прав (" + std::to_string(code) + ")";
        });
    }
    guard.armed_ = true;
    // From here an error destroys the armed guard, which renames back.
    if (!holdsDigest(guard.target_, guard.expectedSha256_)) refuse("Файл ENB изменился во время переименования");
    guard.status_ = EnbSwitch::kRenamed;
    return guard;
}

int32_t applyEnbSetting(const LauncherModel& model, const fs::path& backupFolder, const EnbSeams& seams)
{
    EnbSwitch guard = switchEnb(model, backupFolder, seams);
    // Without this the destructor would undo the rename on return. On an unarmed guard it changes
    // nothing, and the status is kept either way.
    guard.commit();
    return guard.status();
}

}  // namespace lc
