#include "builddata/support_host.h"

namespace lc {

// PLACEHOLDER HOST. The deployment puts the real host name here; names under
// the reserved ".invalid" domain never resolve.
BuildValue<SupportHost> supportHost{SupportHost{L"www.trevalon.invalid", 443}};

}  // namespace lc
