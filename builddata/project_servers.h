#pragma once
// The project's game servers besides the main one, supplied with each build.
#include <string>
#include <vector>

#include "builddata/build_value.h"

namespace lc {

// Dotted IPv4 texts; these servers listen on mainServerPort too.
extern BuildValue<std::vector<std::wstring>> furtherProjectServerAddresses;

}  // namespace lc
