#pragma once
// Address of the project's main game server, supplied with each build.
#include <string>

#include "builddata/build_value.h"

namespace lc {

// Dotted IPv4 text. The main server listens on mainServerPort.
extern BuildValue<std::wstring> mainServerAddress;
inline constexpr int mainServerPort = 20000;

}  // namespace lc
