#pragma once
// A graphics settings file that is not a JSON object keeps the client from
// starting; it is moved aside into the start-up backups (and kept there) so
// that the client recreates its defaults.
#include <functional>

#include "launcher/config/launcher_model.h"
#include "launcher/launch/tweak_files.h"

namespace lc {

// Moves from to a new name with write-through, never over an existing file;
// false on failure with the error in GetLastError.
using AsideMove = std::function<bool(const std::filesystem::path& from, const std::filesystem::path& to)>;
[[nodiscard]] bool moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// With the project's starter profile only. Raises a runtime error with a
// message when a damaged file cannot be moved aside; it then stays in place.
void setAsideInvalidGraphicsSettings(const LauncherModel& model, const TweakSeams& seams = {},
                                     const AsideMove& move = moveWithoutReplacing);

}  // namespace lc
