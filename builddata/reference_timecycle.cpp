#include "builddata/reference_timecycle.h"

namespace lc {

// PLACEHOLDER DIGEST. The deployment supplies the digest of the published
// "Peach.dat" (125928 bytes). This one is the digest of no real file, so the
// step never runs until the real value is in place.
BuildValue<KnownGameFile> referenceTimecycleFile{KnownGameFile{
    125928,
    "0000000000000000000000000000000000000000000000000000000000000c01",
}};

}  // namespace lc
