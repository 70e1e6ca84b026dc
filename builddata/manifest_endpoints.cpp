#include "builddata/manifest_endpoints.h"

namespace lc {

// PLACEHOLDER HOSTS. The deployment puts the real hosts here. Names under the
// reserved ".invalid" domain never resolve, and the two addresses come from
// the documentation ranges (TEST-NET-2 and TEST-NET-3), which reach no real
// server.
BuildValue<ManifestEndpoints> manifestEndpoints{ManifestEndpoints{
    "www.trevalon.invalid",
    {
        "mirror1.trevalon.invalid",
        "mirror2.trevalon.invalid",
        "mirror3.trevalon.invalid",
        "mirror4.trevalon.invalid",
        "mirror5.trevalon.invalid",
        "mirror6.trevalon.invalid",
        "198.51.100.7",
        "203.0.113.8",
    },
}};

}  // namespace lc
