#include "builddata/public_stats_host.h"

namespace lc {

// PLACEHOLDER HOST. The deployment puts the real web host here; names under
// the reserved ".invalid" domain never resolve.
BuildValue<std::string> publicStatsHost{std::string("www.trevalon.invalid")};

}  // namespace lc
