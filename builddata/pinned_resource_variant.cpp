#include "builddata/pinned_resource_variant.h"

namespace lc {

// PLACEHOLDER DIGESTS. The deployment supplies the two real digests. These
// are the digests of no real file, so the local variant is never taken for
// the accepted one until the real values are in place.
BuildValue<PinnedResourceVariant> pinnedResourceVariant{PinnedResourceVariant{
    "0000000000000000000000000000000000000000000000000000000000000a01",
    "0000000000000000000000000000000000000000000000000000000000000a02",
}};

}  // namespace lc
