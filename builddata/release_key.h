#pragma once
// The public half of the key that signs launcher releases, as 144 lower-case
// hex digits of a CNG ECDSA P-256 public key blob ("ECS1", key length 32,
// X, Y). It is the configuration's setting LC_RELEASE_PUBLIC_KEY (or a test
// run's own key), compiled into the programs that check releases and into no
// other; empty when the build was configured without one, so that no record
// verifies.
#include <string>

#include "builddata/build_value.h"

namespace lc {

extern BuildValue<std::string> releasePublicKey;

}  // namespace lc
