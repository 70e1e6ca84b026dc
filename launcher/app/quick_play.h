#pragma once
// Quick play: another program (a site link, a shortcut) starts the launcher
// straight into a game on the project's own server, with a game folder and a
// nickname of its own. The command line is read before the App exists, so a
// malformed one ends the process before anything is touched; the choices then
// live in the model for this run only and are never saved.
#include <optional>
#include <span>
#include <string>

#include "launcher/app/app_records.h"
#include "launcher/session/minidump_metadata.h"

namespace lc {

class App;

inline constexpr char kQuickPlayUsageMessage[] =
    "Быстрый вход: укажите --quick-play --game-path \"папка игры\" --nickname \"Semen_Ulitin\".";
inline constexpr char kQuickPlayFolderMessage[] = "Укажите отдельную папку игры на локальном диске.";
inline constexpr wchar_t kQuickPlayFailedTitle[] = L"Не удалось начать вход на SELTIS";

// The elements of the command line after the program name. No request when
// none of "--quick-play", "--game-path" and "--nickname" is there; a request
// when the three, each once and nothing else, form a quick play with a valid
// nickname and a folder below a local drive's root; std::runtime_error
// otherwise (the usage text, the folder text, or the path check's own text).
// driveType stands in for GetDriveTypeW so that tests can pose removable,
// network and optical drives.
std::optional<QuickPlayRequest> parseQuickPlayArguments(std::span<const std::wstring> arguments,
                                                        const DriveTypeQuery& driveType = windowsDriveType);

// The window mode's start of a parsed quick play, once the window is shown:
// App::quickPlay, with its error shown as the message dialog
// "Не удалось начать вход на SELTIS" so that the launcher stays open.
void beginQuickPlay(App& app, const QuickPlayRequest& request);

}  // namespace lc
