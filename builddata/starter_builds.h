#pragma once
// The project's starter builds the start treats differently, known by their
// exact size and SHA-256: one build keeps its local UDP port a moment after
// it ends, so a new start waits for the port; two builds understand the
// launcher's UI-status option.
#include <array>

#include "builddata/build_value.h"
#include "builddata/known_game_file.h"

namespace lc {

struct StarterBuilds {
    KnownGameFile portWait;
    std::array<KnownGameFile, 2> uiStatus;
};

extern BuildValue<StarterBuilds> starterBuilds;

}  // namespace lc
