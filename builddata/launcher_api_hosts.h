#pragma once
// Where the project publishes the launcher content document: on the
// project's mirror host (builddata/mirror_host.h), a copy on the web site and
// six development hosts. Only a build decides which
// document addresses count as official; nothing a player or a downloaded
// document writes reaches here.
#include <array>
#include <string>

#include "builddata/build_value.h"

namespace lc {

// Each value is what follows "https://" up to the fixed document path: a host
// name or IPv4 address, optionally with ":port". A test may add a leading
// path so that its documents live in a folder of its own.
struct LauncherApiHosts {
    std::string webSite;
    std::array<std::string, 6> development;  // three IPv4 addresses, then three wildcard-DNS names
};

extern BuildValue<LauncherApiHosts> launcherApiHosts;

}  // namespace lc
