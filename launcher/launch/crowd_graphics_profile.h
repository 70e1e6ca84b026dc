#pragma once
// The performance mode's half in the client's graphics settings: two values
// lowered before each start while the mode is on, the player's own values
// recorded once and put back when it is switched off, but only where the
// file still holds what the launcher applied.
#include <nlohmann/json.hpp>

#include "launcher/config/launcher_model.h"
#include "launcher/launch/tweak_files.h"

namespace lc {

// Raises a runtime error with a message; a game running from the folder
// refuses the step whatever the setting.
void applyCrowdProfile(const LauncherModel& model, const TweakSeams& seams = {});

// Whether a parsed state file may be used.
bool isValidCrowdProfileState(const nlohmann::json& state);

}  // namespace lc
