#include "builddata/mirror_host.h"

namespace lc {

// PLACEHOLDER HOST. The deployment puts the real host here. Names under the
// reserved ".invalid" domain never resolve.
BuildValue<std::string> mirrorHost{"download.trevalon.invalid"};

}  // namespace lc
