// TrevalonUpdater: the folder job window, and the launcher's self-update
// service and signed-release check as its release modes.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "updater/release_installer.h"
#include "updater/self_update.h"
#include "updater/release_modes.h"
#include "updater/updater_entry.h"

namespace {

int selfUpdate()
{
    return lc::runLauncherSelfUpdate();
}

void verifyRelease(const std::wstring& recordPath, const std::wstring& installerPath)
{
    lc::verifyLauncherRelease(recordPath, installerPath);
}

// The two release modes: the launcher's self-update service and the check
// of a signed release.
std::optional<int> updaterReleaseModes(const std::vector<std::wstring>& arguments)
{
    return lc::runReleaseMode(arguments, {selfUpdate, verifyRelease});
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand)
{
    return lc::updaterMain(instance, showCommand, lc::kUpdaterPreset, updaterReleaseModes);
}
