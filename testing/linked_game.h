#pragma once
#include <filesystem>

namespace lc::testing {

// The folder the linked-folders fixture made on the Linux side (host
// symlinks that Wine shows as reparse points), in Windows form; empty when
// the fixture did not run or the program does not run under Wine.
std::filesystem::path linkedGameFolder();

}  // namespace lc::testing
