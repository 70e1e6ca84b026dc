#include "launcher/launch/dxvk_switch.h"

#include <stdexcept>
#include <string>

#include "builddata/dxvk_build.h"
#include "core/files.h"
#include "core/launcher_log.h"
#include "core/sha256.h"
#include "core/unique_handle.h"
#include "core/win_error.h"
#include "launcher/launch/game_file_guards.h"
#include "launcher/launch/game_file_write.h"
#include "launcher/launch/guid_text.h"
#include "launcher/launch/prepared_file.h"
#include "launcher/launch/starter_profile.h"
#include "launcher/session/game_process.h"
#include "core/path_forms.h"

namespace lc {
namespace {

namespace fs = std::filesystem;

constexpr UINT kFolderBuffer = 260;

[[nodiscard]] bool deleteFile(const fs::path& path)
{
    return DeleteFileW(path.c_str()) != 0;
}

// The player's choice: on, or switched off by hand (marked as changed away
// from the server's default), or just off.
struct DxvkChoice {
    bool wanted = false;
    bool offByHand = false;
};

DxvkChoice readChoice(const nlohmann::json& settings)
{
    DxvkChoice choice;
    choice.wanted = settings.value("directXWrapper", false);
    const auto overrides = settings.find("userOverrides");
    choice.offByHand = !choice.wanted && overrides != settings.end() && overrides->is_object() &&
                       overrides->value("directXWrapper", false);
    return choice;
}

[[noreturn]] void refuse(const char* message)
{
    throw std::runtime_error(message);
}

// Deletes the active copy only once both files were confirmed as the known
// build, so the one known copy is never lost.
bool switchOff(const fs::path& folder, const fs::path& active, const fs::path& spare, const DxvkSeams& seams)
{
    if (!isKnownDxvkBuild(spare)) refuse("Восстановите файлы игры перед отключением DXVK.");
    const bool running = seams.gameRunning ? seams.gameRunning(folder) : isGameRunningIn(folder);
    if (running) refuse("Закройте игру перед отключением DXVK.");
    const bool removed = isKnownDxvkBuild(active) && (seams.remove ? seams.remove(active) : deleteFile(active));
    if (!removed) refuse("Не удалось отключить DXVK.");
    return false;
}

void switchOn(const fs::path& folder, const fs::path& active, const fs::path& spare, const DxvkSeams& seams)
{
    // Held before the copy: one cut short may leave part of the file, and
    // the name is new, so whatever is there is ours.
    PreparedFile tmp(folder / (L".launcher-dxvk-" + newGuidText("Не удалось подготовить файл DXVK.") + L".tmp"));
    if (!copyFileWritable(spare, tmp.path(), CopyTarget::New)) throwLastError("Не удалось скопировать файл DXVK.");
    const bool running = seams.gameRunning ? seams.gameRunning(folder) : isGameRunningIn(folder);
    // The move never replaces: a "d3d9.dll" that appeared since the check is
    // someone else's and stays.
    const bool moved = isKnownDxvkBuild(tmp.path()) && !running &&
                       (seams.move ? seams.move(tmp.path(), active) : moveWithoutReplacing(tmp.path(), active));
    if (!moved) refuse("Не удалось включить DXVK. Проверьте папку игры и повторите запуск.");
    tmp.commit();
}

}  // namespace

UINT querySystemWow64Folder(wchar_t* buffer, UINT size)
{
    return GetSystemWow64DirectoryW(buffer, size);
}

bool hasVulkanLoader32(const Wow64FolderQuery& query)
{
    wchar_t buffer[kFolderBuffer] = {};
    const UINT length = query(buffer, kFolderBuffer);
    // 0 is a 32-bit Windows or a failure; 260 or more did not fit.
    if (length == 0 || length >= kFolderBuffer) return false;
    const fs::path loader = fs::path(std::wstring(buffer, length)) / L"vulkan-1.dll";
    // Opened without FILE_FLAG_OPEN_REPARSE_POINT, so a link is judged by
    // what it leads to, as the loader of the game would find it.
    UniqueHandle file(CreateFileW(loader.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) return false;
    return !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool isKnownDxvkBuild(const fs::path& path)
{
    if (!isRegularGameFile(path)) return false;
    const KnownGameFile& known = dxvkBuildFile.get();
    const FileStatus status = fileStatus(path);
    return status.regular && status.size == known.size && sha256File(path) == known.sha256;
}

bool applyDxvkSwitch(const LauncherModel& model, bool recoverD3d9On12Crash, const DxvkSeams& seams)
{
    if (model.settings.value("launchProfile", std::string()) != kStarterLaunchProfile) return false;
    // An empty folder would be taken as the current directory.
    if (model.gamePath.empty()) return false;

    const fs::path folder = absoluteNormalPath(model.gamePath);
    const fs::path active = folder / L"d3d9.dll";
    const fs::path spare = folder / L"d3d9.not_use_dll";
    const DxvkChoice choice = readChoice(model.settings);

    checkGraphicsPath(folder, false);
    if (isRegularGameFile(active)) {
        if (isKnownDxvkBuild(active)) {
            // Also while "directXWrapper" is off: DXVK switched on after a
            // D3D9On12 crash stays until the player switches it off.
            if (!choice.offByHand) return true;
            return switchOff(folder, active, spare, seams);
        }
        if (choice.wanted)
            refuse("В папке игры уже есть другой d3d9.dll. Для включения DXVK уберите его из папки игры.");
        return false;
    }
    if (choice.offByHand || !(choice.wanted || recoverD3d9On12Crash)) return false;

    const bool loader = seams.vulkanLoader ? seams.vulkanLoader() : hasVulkanLoader32();
    if (!loader || !isKnownDxvkBuild(spare)) {
        if (choice.wanted)
            refuse("Для DXVK нужен 32-битный Vulkan и штатные файлы игры. Проверьте драйвер и целостность файлов.");
        logLine("D3D9On12 crash recovery skipped: Vulkan loader or bundled DXVK unavailable");
        return false;
    }
    switchOn(folder, active, spare, seams);
    logLine(choice.wanted ? "Enabled bundled DXVK" : "Enabled bundled DXVK after a D3D9On12 startup crash");
    return true;
}

}  // namespace lc
