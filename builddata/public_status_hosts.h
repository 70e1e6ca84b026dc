#pragma once
// Where the project publishes the live counts of its own game server: three
// copies of one small status document, the first on the project's mirror
// host (builddata/mirror_host.h). Only a build decides these hosts.
#include <string>

#include "builddata/build_value.h"

namespace lc {

// Each value is what follows "https://" up to the fixed document path: a host
// name, optionally with ":port". A test may add a leading path so that its
// documents live in a folder of its own.
struct PublicStatusHosts {
    std::string webSite;
    std::string secondMirror;
};

extern BuildValue<PublicStatusHosts> publicStatusHosts;

}  // namespace lc
