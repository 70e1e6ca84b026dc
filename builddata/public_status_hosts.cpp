#include "builddata/public_status_hosts.h"

namespace lc {

// PLACEHOLDER HOSTS. The deployment puts the real hosts here; names under the
// reserved ".invalid" domain never resolve.
BuildValue<PublicStatusHosts> publicStatusHosts{PublicStatusHosts{
    "www.trevalon.invalid",
    "mirror2.trevalon.invalid",
}};

}  // namespace lc
