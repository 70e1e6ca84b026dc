#include "builddata/limit_adjuster.h"

namespace lc {

// PLACEHOLDER DIGESTS. The deployment supplies the digests of the published
// module (5930864 bytes), of the stock configuration (13933 bytes) and of its
// known variant (13933 bytes). These are the digests of no real file: until
// the real values are in place the module is never recognised, so the
// configuration is never touched, and no stock copy is ever accepted.
BuildValue<KnownGameFile> limitAdjusterModuleFile{KnownGameFile{
    5930864,
    "0000000000000000000000000000000000000000000000000000000000000f01",
}};

BuildValue<KnownGameFile> limitAdjusterStockConfigFile{KnownGameFile{
    13933,
    "0000000000000000000000000000000000000000000000000000000000000f02",
}};

BuildValue<KnownGameFile> limitAdjusterVariantConfigFile{KnownGameFile{
    13933,
    "0000000000000000000000000000000000000000000000000000000000000f03",
}};

}  // namespace lc
