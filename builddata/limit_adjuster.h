#pragma once
// The project's published build of the limit adjuster module, its stock
// configuration and the one known variant of that configuration that is
// replaced like a damaged one. Each is known by exact size and SHA-256.
#include "builddata/build_value.h"
#include "builddata/known_game_file.h"

namespace lc {

extern BuildValue<KnownGameFile> limitAdjusterModuleFile;
extern BuildValue<KnownGameFile> limitAdjusterStockConfigFile;
extern BuildValue<KnownGameFile> limitAdjusterVariantConfigFile;

}  // namespace lc
