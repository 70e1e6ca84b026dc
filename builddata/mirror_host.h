#pragma once
// The project's mirror host. The primary game manifest and its object store,
// the launcher content document and the first copy of the public server
// status are all published there; every one of those URLs is built from this
// one value, so a build can never name two different hosts for them.
#include <string>

#include "builddata/build_value.h"

namespace lc {

// What follows "https://" up to the fixed paths: a host name, optionally with
// ":port". A test may add a leading path so that its files live in a folder
// of its own.
extern BuildValue<std::string> mirrorHost;

}  // namespace lc
