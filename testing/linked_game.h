#pragma once
#include <filesystem>

namespace lc::testing {

// The folder the linked-folders fixture made on the Linux side (host
// symlinks that Wine shows as reparse points), in Windows form. The test run
// always makes it, so a missing fixture (the variable unset, or a program not
// run under Wine) throws and fails the test instead of letting it pass
// unchecked.
std::filesystem::path linkedGameFolder();

}  // namespace lc::testing
