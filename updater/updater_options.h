#pragma once
// The command line of the updaters' normal run.
#include <cstdint>
#include <string>
#include <vector>

#include "updater/updater.h"

namespace lc {

// Walks the options into updater. Throws "Missing argument", "Unknown
// argument" and the --wait-pid conversion errors.
void parseUpdaterOptions(const std::vector<std::wstring>& arguments, Updater& updater);

// --wait-pid as the standard unsigned-long conversion reads it (leading blanks
// and a sign accepted, text after the digits ignored). Throws "invalid stoul
// argument" without digits, "stoul argument out of range" above 32 bits.
std::uint32_t parseProcessId(const std::wstring& text);

}  // namespace lc
