#pragma once
// The performance mode's half in the client's "trevalon/config.dat": four
// render settings lowered before each start, the player's values recorded
// and put back when the mode is switched off, each only while the file still
// holds the value the launcher wrote.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/config/launcher_model.h"
#include "launcher/launch/tweak_files.h"

namespace lc {

struct ConfigValue {
    size_t position = 0;  // of the value's first byte in the whole text
    std::string value;
};

// The value of a key that stands on exactly one line; nothing for a missing
// or duplicated key, a key without value or a text holding a NUL byte.
std::optional<ConfigValue> findConfigValue(std::string_view text, std::string_view key);

// Whether a value counts as the player's own value of that key.
bool isKnownRenderValue(std::string_view key, std::string_view value);

// With the project's starter profile only. A concurrent change by the game
// ends the step silently, or with a message when noticed at the last moment;
// the file then keeps its previous bytes.
void applyCrowdRenderProfile(const LauncherModel& model, const TweakSeams& seams = {});

}  // namespace lc
