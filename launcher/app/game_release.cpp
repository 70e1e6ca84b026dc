// The newest published build the launcher knows of. Polls and tasks number
// their answers from one counter, so a slow answer never replaces the answer
// of a request made after it.
#include "launcher/app/app.h"

namespace lc {

void App::acceptGameRelease(GameRelease release)
{
    if (release.source != manifestSource()) return;
    if (acceptedRelease && release.sequence < acceptedRelease->sequence) return;
    acceptedRelease = std::move(release);
    recomputeInstallation();
    invalidate();
}

}  // namespace lc
