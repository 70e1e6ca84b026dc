#include "builddata/app_local_runtime.h"

namespace lc {

// PLACEHOLDER DIGESTS. The deployment supplies the digests of the published
// app-local "msvcr110.dll" and "msvcp110.dll" builds of these sizes. These are
// the digests of no real file, so no app-local copy is accepted until the real
// values are in place (the system libraries are still detected).
BuildValue<AppLocalVc2012Builds> appLocalVc2012Builds{AppLocalVc2012Builds{
    {{
        {870768, "000000000000000000000000000000000000000000000000000000000000c201"},
        {875472, "000000000000000000000000000000000000000000000000000000000000c202"},
    }},
    {{
        {530288, "000000000000000000000000000000000000000000000000000000000000c203"},
        {535008, "000000000000000000000000000000000000000000000000000000000000c204"},
    }},
}};

}  // namespace lc
