#pragma once
// Which manifest paths belong to the player and which to the project.
#include <string_view>

namespace lc {

// Files the player owns (logs, dumps, personal settings, screenshots, voice
// and browser storage): an install never writes nor removes them. Ill-formed
// UTF-8 throws "Invalid UTF-8".
bool isUserOwnedPath(std::string_view path);

// Exact, case-sensitive match against the project path table.
bool isProjectGamePath(std::string_view path);

}  // namespace lc
