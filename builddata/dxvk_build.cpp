#include "builddata/dxvk_build.h"

namespace lc {

// PLACEHOLDER DIGEST. The deployment supplies the digest of the published
// "d3d9.not_use_dll" (3607424 bytes). This one is the digest of no real file,
// so no file is taken for the DXVK build until the real value is in place.
BuildValue<KnownGameFile> dxvkBuildFile{KnownGameFile{
    3607424,
    "0000000000000000000000000000000000000000000000000000000000000d01",
}};

}  // namespace lc
