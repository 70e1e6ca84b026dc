#pragma once
// The player's own files and folders, picked with the shell's choosers: the
// F1 help picture, the executable of an own client, a local file list, and the
// game folder of a launcher copy. A cancelled chooser changes nothing; a
// chosen file that is not what it claims raises its error before anything is
// stored.
#include <string>
#include <string_view>
#include <vector>

#include "launcher/app/ui_port.h"

namespace lc {

class App;

// The chosen file's path, empty when the player cancelled.
std::wstring chooseFileDialog(const App& app, const std::vector<FileFilter>& filter, const std::wstring& title);

// "helpimage", "executable" and "manifest": offers the chooser of that id and
// stores the chosen file in the settings. Any other id does nothing.
void chooseSettingFile(App& app, std::string_view id);

// "path": a chosen folder becomes the game folder.
void chooseLauncherCopyFolder(App& app);

// "save-crash": the failed session's report saved to a new file the player
// names; a name that cannot be used is said in a box, so another can be
// chosen.
void saveCrashReportDialog(App& app);

}  // namespace lc
