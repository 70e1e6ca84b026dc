#include "builddata/withdrawn_files.h"

namespace lc {

// PLACEHOLDER DIGESTS. The deployment replaces them with the pinned digests
// of the withdrawn builds. These runs of zeros ending in a row number are not
// the SHA-256 of any known content, so in this repository no real file is
// ever refused as withdrawn. Names and sizes are the real ones.
BuildValue<std::vector<WithdrawnFile>> withdrawnFiles{{
    {"tvl_svc.exe", "0000000000000000000000000000000000000000000000000000000000000001", 2195624},
    {"kx_cache.dat", "0000000000000000000000000000000000000000000000000000000000000002", 567},
    {"kx_compat.asi", "0000000000000000000000000000000000000000000000000000000000000003", 11264},
    {"kx_compat.asi", "0000000000000000000000000000000000000000000000000000000000000004", 12288},
    {"tvlhelper_signed.exe", "0000000000000000000000000000000000000000000000000000000000000005", 2452216},
}};

}  // namespace lc
