#pragma once
// The game build carries two variants of its vegetation models; an empty
// ".ignored" marker marks the one not in use. Before a start the marker is
// moved so that the variant the player chose is the unmarked one.
#include "launcher/config/launcher_model.h"
#include "launcher/launch/tweak_files.h"

namespace lc {

// With the project's starter profile and a "disableFoliage" setting only.
// Does nothing while a game runs or when either variant is incomplete;
// raises a runtime error when the marker cannot be moved.
void applyFoliageSwitch(const LauncherModel& model, const TweakSeams& seams = {});

}  // namespace lc
