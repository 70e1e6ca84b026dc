#pragma once
// The lighting profile the project's game build ships as its reference. The
// launcher selects it once per game folder, and only when the file in the
// folder is exactly the published one.
#include "builddata/build_value.h"
#include "builddata/known_game_file.h"

namespace lc {

extern BuildValue<KnownGameFile> referenceTimecycleFile;

}  // namespace lc
