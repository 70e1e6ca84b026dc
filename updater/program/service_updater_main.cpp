// TrevalonServiceUpdater: the folder job window that prepares an installation
// and hands over to TrevalonUpdater. It has no release modes, so none of the
// self-update or release code is linked into it.
#include <windows.h>

#include "updater/updater_entry.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand)
{
    return lc::updaterMain(instance, showCommand, lc::kServiceUpdaterPreset, nullptr);
}
