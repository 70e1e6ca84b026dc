#pragma once
// The two hosts that publish signed launcher releases, asked in this order:
// a mirror host, then the project's main web host. Only the programs that
// check releases carry them.
#include <string>

#include "builddata/build_value.h"

namespace lc {

// Each value is what follows "https://" up to the fixed release paths: a
// host name, optionally with ":port". A test may add a leading path so that
// its releases live in a folder of its own.
struct ReleaseHosts {
    std::string mirror;
    std::string webSite;
};

extern BuildValue<ReleaseHosts> releaseHosts;

}  // namespace lc
