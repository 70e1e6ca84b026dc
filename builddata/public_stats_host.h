#pragma once
// The project's web host, where the public statistics document that the
// HTML interface shows as server telemetry is published. Only a build
// decides this host.
#include <string>

#include "builddata/build_value.h"

namespace lc {

// What follows "https://" up to the fixed document path: a host name,
// optionally with ":port". A test may add a leading path so that its
// document lives in a folder of its own.
extern BuildValue<std::string> publicStatsHost;

}  // namespace lc
