#pragma once
// The one command line that starts the game through the starter (or the
// program the player chose): the nickname, the server address, the game
// folder and the graphics switches filled into the model's argument template,
// normalised so that the starter receives exactly the arguments the template
// means.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "launcher/config/launcher_model.h"
#include "launcher/launch/starter_profile.h"

namespace lc {

inline constexpr std::wstring_view kStreamArgument = L"--stream";

// Quoted executable, one blank, the normalised arguments. Raises a runtime
// error with the player's message for an unusable model; a switch of the
// wrong JSON type and a server index outside the list raise the JSON
// library's and the list's own errors.
std::wstring buildGameCommandLine(const LauncherModel& model);

// "{nickname}" and "{host}" quoted, "{port}" in decimal. Values are inserted
// once: a value that itself looks like a placeholder is never filled again.
std::wstring substituteStarterArguments(const std::wstring& argumentTemplate, const std::wstring& nickname,
                                        const std::wstring& host, int32_t port);

// The template's own tokens where they parse back to the same arguments,
// else every argument quoted; "--stream" dropped wherever it stood and
// appended once at the end when streamMode is set.
std::wstring starterArguments(const std::wstring& text, bool streamMode);

// The arguments as Windows parses them.
std::vector<std::wstring> splitStarterArguments(const std::wstring& text);

// The tokens exactly as written; balanced is cleared when the text ends
// inside quotes.
std::vector<std::wstring> starterArgumentTokens(const std::wstring& text, bool& balanced);

// First_Surname from the system random generator.
std::wstring randomNickname();
// The nickname a given random value picks (low byte: first name, next byte:
// surname; four bits each).
std::wstring nicknameFromRandom(uint32_t value);

// What the launch check prints: the command line of the starter-profile copy
// of the player's model, its executable, working folder and stored nickname.
nlohmann::json launchCommand(const LauncherModel& model, const OfficialManifestTest& isOfficialManifestUrl);

}  // namespace lc
