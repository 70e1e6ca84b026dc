#pragma once
#include <string_view>

namespace lc {

// Throws WithdrawnGameFileError when sha256 (lower-case) is the digest of a
// withdrawn file. Only the digest decides; name only goes into the message.
void checkWithdrawnFile(std::string_view sha256, std::string_view name);

}  // namespace lc
