#include "builddata/project_game_paths.h"

namespace lc {

// PLACEHOLDER ROWS. The deployment replaces them with the project's 132 game
// paths (keep them sorted in byte order). Each placeholder holds '<', which
// the manifest path check refuses and Windows never allows in a file name,
// so none of them can ever match a real file.
BuildValue<std::vector<std::string>> projectGamePaths{{
    "<placeholder-1>/not-a-game-file",
    "<placeholder-2>/not-a-game-file",
    "<placeholder-3>/not-a-game-file",
}};

}  // namespace lc
