#include "builddata/release_hosts.h"

namespace lc {

// PLACEHOLDER HOSTS. The deployment puts the real hosts here. Names under the
// reserved ".invalid" domain never resolve.
BuildValue<ReleaseHosts> releaseHosts{ReleaseHosts{
    "download.trevalon.invalid",
    "www.trevalon.invalid",
}};

}  // namespace lc
