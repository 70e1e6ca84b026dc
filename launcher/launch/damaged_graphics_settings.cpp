/*
 * Renames a graphics settings file to a fresh GUID name among the start-up backups when its text
 * does not parse to a JSON object. The text is read once and judged, then compared with the file
 * again just before the move, so the decision and the moved bytes belong together.
 */
#include "launcher/launch/damaged_graphics_settings.h"

#include <windows.h>

#include <objbase.h>

#include <stdexcept>

#include "core/launcher_log.h"
#include "launcher/launch/game_file_guards.h"
#include "launcher/launch/game_file_write.h"
#include "launcher/launch/graphics_settings_file.h"
#include "launcher/launch/guid_text.h"
#include "launcher/launch/starter_profile.h"
#include "launcher/launch/startup_backup.h"
#include "core/path_forms.h"

namespace lc {
namespace {

namespace fs = std::filesystem;

}  // namespace

bool moveWithoutReplacing(const fs::path& from, const fs::path& to)
{
    // Without MOVEFILE_REPLACE_EXISTING an existing target makes the call fail, and without
    // MOVEFILE_COPY_ALLOWED so does a target on another volume.
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

void setAsideInvalidGraphicsSettings(const LauncherModel& model, const TweakSeams& seams, const AsideMove& move)
{
    if (model.settings.value("launchProfile", std::string()) != kStarterLaunchProfile) return;
    // An empty folder would be taken as the current directory.
    if (model.gamePath.empty()) return;

    const fs::path folder = absoluteNormalPath(model.gamePath);
    const fs::path settings = graphicsSettingsPath(folder);
    checkGraphicsPath(settings, true);
    if (!isRegularGameFile(settings)) return;

    const std::string text = readGraphicsSettingsText(settings);
    // Valid JSON of another kind, such as "[]", also counts as damaged.
    if (parseJsonStrictly(text).is_object()) return;

    const fs::path target = startupBackupFolder(
        folder,
        L"invalid-graphics-" + newGuidText("Не удалось подготовить резервную копию графических настроек") + L".json");
    checkGraphicsPath(settings, false);
    // The client may have rewritten the file since it was judged: only the
    // bytes that were judged damaged are moved.
    if (seams.gameRunsIn(folder) || !fileHoldsExactly(settings, text) || !move(settings, target))
        throw std::runtime_error("Не удалось сохранить повреждённые настройки графики. Повторите запуск.");
    // Reached only after a successful move, since each refusal above throws.
    logLine("Saved invalid game graphics settings; the client can recreate its defaults");
}

}  // namespace lc
