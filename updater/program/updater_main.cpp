// TrevalonUpdater: the folder job window, and the launcher's self-update
// service and signed-release check as its special modes.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "updater/special_modes.h"
#include "updater/updater_entry.h"

// The two special modes live in the self-update service and the signed
// release files of the updater room.
namespace lc {
int runLauncherSelfUpdate();
void verifyLauncherRelease(const std::wstring& recordPath, const std::wstring& installerPath);
}  // namespace lc

namespace {

std::optional<int> updaterSpecialModes(const std::vector<std::wstring>& arguments)
{
    return lc::runSpecialMode(arguments, {lc::runLauncherSelfUpdate, lc::verifyLauncherRelease});
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand)
{
    return lc::updaterMain(instance, showCommand, lc::kUpdaterPreset, updaterSpecialModes);
}
