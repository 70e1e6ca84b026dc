#pragma once
// The host name of the project's game services that the starter reaches: the
// start hands it to the starter in its transport variables.
#include <string>

#include "builddata/build_value.h"

namespace lc {

extern BuildValue<std::wstring> gameHostName;

}  // namespace lc
