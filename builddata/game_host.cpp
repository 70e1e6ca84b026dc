#include "builddata/game_host.h"

namespace lc {

// PLACEHOLDER HOST. The deployment puts the real host name here. Names under
// the reserved ".invalid" domain never resolve.
BuildValue<std::wstring> gameHostName{L"game.trevalon.invalid"};

}  // namespace lc
