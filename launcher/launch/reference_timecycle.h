#pragma once
// Once per game folder the project's reference lighting profile is selected
// in the client's "trevalon/config.dat", when its TIMECYCLE line is missing or
// still "default". A state file records that the step was taken; after that
// the line is the player's and is never touched again.
#include <string>

#include "launcher/config/launcher_model.h"
#include "launcher/launch/tweak_files.h"

namespace lc {

inline constexpr std::string_view kTimecycleLine = "TIMECYCLE                    Peach";

// Selects the reference profile when the launch profile is the project's
// starter, the folder holds the published profile and no game runs there;
// otherwise returns quietly. Raises a runtime error when a change was begun
// and could not be completed; "config.dat" then keeps its previous bytes.
void applyReferenceTimecycle(const LauncherModel& model, const TweakSeams& seams = {});

// The text with its TIMECYCLE "default" turned into "Peach", or the line
// appended when there is none; unchanged in every other case.
std::string setTimecycleLine(const std::string& text);

}  // namespace lc
