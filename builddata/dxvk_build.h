#pragma once
// The DXVK build the project's game build carries as "d3d9.not_use_dll". The
// launcher copies, keeps or deletes a "d3d9.dll" only when it is exactly this
// file, so that a player's own wrapper is never touched.
#include "builddata/build_value.h"
#include "builddata/known_game_file.h"

namespace lc {

extern BuildValue<KnownGameFile> dxvkBuildFile;

}  // namespace lc
