#include "builddata/starter_builds.h"

namespace lc {

// PLACEHOLDER SIZES AND DIGESTS. The deployment supplies the published
// starter builds. These are the digests of no real file, so until the real
// values are in place no starter waits for its port and none is given the
// UI-status option.
BuildValue<StarterBuilds> starterBuilds{StarterBuilds{
    {1, "000000000000000000000000000000000000000000000000000000000000a501"},
    {{
        {1, "000000000000000000000000000000000000000000000000000000000000a502"},
        {1, "000000000000000000000000000000000000000000000000000000000000a503"},
    }},
}};

}  // namespace lc
