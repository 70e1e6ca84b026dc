// The player's choice of the in-game interface: remembered at once, switched
// in the game folder by a task, or kept until the game has exited, since the
// game holds the interface files while it runs.
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>

#include "install/game_folder_lock.h"
#include "launcher/app/app.h"
#include "launcher/launch/interface_profile.h"

namespace fs = std::filesystem;

namespace lc {
namespace {

constexpr int kProfileDeferred = 2;  // a game runs from the folder

constexpr const char* kInterfaceModes[] = {"old", "new"};
constexpr wchar_t kChosenTitle[] = L"Интерфейс выбран";
constexpr wchar_t kChosenText[] = L"Он применится после выхода из игры.";
constexpr wchar_t kInterfaceTaskTitle[] = L"Меняем интерфейс";
constexpr char kInterfaceDeferredText[] = "Интерфейс применится после закрытия игры";
constexpr wchar_t kInterfaceReadyText[] = L"Интерфейс готов. Можно запускать игру.";

bool knownMode(const std::string& name)
{
    for (const char* mode : kInterfaceModes)
        if (name == mode) return true;
    return false;
}

}  // namespace

void App::chooseInterface(const std::string& name)
{
    if (!knownMode(name)) return;
    model.settings["interfaceMode"] = name;
    const bool pending = !isolated && gameCountsAsRunning();
    interfacePending = pending;
    model.settings["interfacePending"] = pending;
    saveSettings();
    if (isolated) return;
    if (pending)
        showMessage(kChosenTitle, kChosenText);
    else
        startTask(kInterfaceTaskTitle, [this, copy = model] { return applyInterfaceTask(copy); }, true);
}

void App::switchInterfaceProfile(const LauncherModel& copy)
{
    const GameFolderLock lock(fs::path(copy.gamePath));
    if (applyInterfaceProfile(copy) == kProfileDeferred) {
        // The game came back between the check and the switch; the game poll
        // puts the change back so that it still applies after the game, as
        // the message promises.
        {
            std::lock_guard slots(taskMutex);
            interfaceDeferred = true;
        }
        throw std::runtime_error(kInterfaceDeferredText);
    }
}

std::wstring App::applyInterfaceTask(const LauncherModel& copy)
{
    switchInterfaceProfile(copy);
    return kInterfaceReadyText;
}

}  // namespace lc
