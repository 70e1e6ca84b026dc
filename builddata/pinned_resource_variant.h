#pragma once
// The resource file "data/brenova_resources.dat" exists in two accepted
// forms: the one the project publishes and a local variant that players'
// folders legitimately hold. The quick check before a start leaves the local
// variant alone instead of replacing it every time.
#include <string>

#include "builddata/build_value.h"

namespace lc {

struct PinnedResourceVariant {
    std::string publishedSha256;      // the manifest's sha256 of the published variant
    std::string acceptedLocalSha256;  // the digest of the accepted local copy
};

extern BuildValue<PinnedResourceVariant> pinnedResourceVariant;

}  // namespace lc
