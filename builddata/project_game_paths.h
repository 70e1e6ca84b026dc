#pragma once
// Game files that only this project and its sister project ship (starter
// programs, map files, the in-game browser sites, project models and texture
// archives). They decide which removals are honoured in start-up mode and
// which files count as start-up files.
#include <string>
#include <vector>

#include "builddata/build_value.h"

namespace lc {

// UTF-8 relative paths as manifests spell them, sorted in byte order and
// unique: looked up by bisection with an exact, case-sensitive match.
extern BuildValue<std::vector<std::string>> projectGamePaths;

}  // namespace lc
