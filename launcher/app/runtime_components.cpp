// The runtime packages the game needs: installed on demand from the packages
// view as a task of their own, and as one step of every Play preparation; the
// installer's progress is shown in the task's overlay.
#include <stdexcept>
#include <string>

#include "launcher/app/app.h"
#include "launcher/app/dialog_ids.h"
#include "launcher/launch/runtime_packages.h"
#include "launcher/session/game_process.h"

namespace lc {
namespace {


}  // namespace

void App::installPackages()
{
    dialog = kSettingsDialog;
    if (isolated) return;
    const std::filesystem::path folder = model.gamePath;
    if (gameCountsAsRunning()) throw std::runtime_error("Закройте игру перед установкой компонентов");
    startTask(
        L"Проверяем компоненты игры",
        [this, folder] {
            prepareComponents(folder);
            return std::wstring(L"Компоненты для игры готовы.");
        },
        true);
}

void App::prepareComponents(const std::filesystem::path& folder)
{
    // An isolated launcher never elevates an installer on the player's
    // machine.
    if (isolated) return;
    const RuntimeProgress showProgress = [this, folder](const std::wstring& name, std::size_t index,
                                                        std::size_t count, bool installing) {
        // A game started meanwhile would hold the very libraries an
        // installer replaces.
        if (installing && isGameRunningIn(folder))
            throw std::runtime_error("Закройте игру перед установкой компонентов");
        std::lock_guard lock(taskMutex);
        progressShown = true;
        taskTitle = installing ? L"Устанавливаем компоненты Microsoft" : L"Скачиваем компоненты Microsoft";
        taskDetail = name + L"\n" + std::to_wstring(index + 1) + L" из " + std::to_wstring(count);
        // Downloads fill the first half of the bar, installs the second.
        progress = static_cast<double>(installing ? count + index : index) / (2.0 * static_cast<double>(count));
    };
    const RuntimeInstallResult result = installRuntimePackages(window, folder, cancel, showProgress, seams_.runtimePackages);
    if (cancel) throw std::runtime_error("Cancelled");
    if (result.restartPending)
        throw std::runtime_error(
            "Для завершения установки компонентов перезагрузите Windows и нажмите «Играть» снова.");
}

}  // namespace lc
