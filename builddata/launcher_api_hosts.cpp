#include "builddata/launcher_api_hosts.h"

namespace lc {

// PLACEHOLDER HOSTS. The deployment puts the real hosts here. Names under the
// reserved ".invalid" domain never resolve, and the addresses come from the
// documentation ranges (TEST-NET-1, -2, -3), which reach no real server.
BuildValue<LauncherApiHosts> launcherApiHosts{LauncherApiHosts{
    "www.trevalon.invalid",
    {
        "192.0.2.21",
        "198.51.100.21",
        "203.0.113.21",
        "192-0-2-22.dev.trevalon.invalid",
        "198-51-100-22.dev.trevalon.invalid",
        "203-0-113-22.dev.trevalon.invalid",
    },
}};

}  // namespace lc
