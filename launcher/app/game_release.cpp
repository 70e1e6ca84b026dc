// The newest published build the launcher knows of. Polls and tasks number
// their answers from one counter, so a slow answer never replaces the answer
// of a request made after it.
#include <chrono>
#include <exception>
#include <system_error>

#include "core/detached_fetch.h"
#include "core/launcher_log.h"
#include "core/text.h"
#include "install/manifest_mirrors.h"
#include "launcher/app/app.h"
#include "launcher/app/poll_settings.h"

namespace lc {
namespace {

// The release job: the published build of the source, no older than the
// request's version. It works on its request alone; stop is the App's
// closing flag, which outlives the future that waits for the job, so a
// closing launcher does not wait for the mirrors' time-outs.
GameRelease probeGameRelease(GameRelease request, const std::atomic_bool* stop)
{
    request.version = fetchCancellable(
        [source = utf8ToWide(request.source), known = request.version] { return remoteReleaseVersion(source, known); },
        *stop);
    return request;
}

}  // namespace

void App::pollGameRelease()
{
    if (isolated) return;
    if (releaseFuture.valid()) {
        if (releaseFuture.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
        try {
            acceptGameRelease(releaseFuture.get());
        } catch (const std::exception&) {
            // A failed probe keeps the last accepted release; the next poll
            // comes after the period.
        }
    }
    const std::uint64_t now = nowMs();
    if (now < nextReleasePollMs) return;
    nextReleasePollMs = now + apiRefreshMs(model.settings);
    const std::string source = manifestSource();
    if (source.size() <= 7 || !source.starts_with("https://")) return;
    if (installRecord.version.empty() && !gameInstalled()) return;
    const std::string known = newestKnownVersion(source);
    ++releasePollSequence;
    try {
        releaseFuture = std::async(std::launch::async, probeGameRelease, GameRelease{source, known, releasePollSequence},
                                   &pollsStopping);
    } catch (const std::system_error& error) {
        // Nothing may escape the tick; the poll is tried at its next period.
        logLine(std::string("Game release poll could not be started: ") + error.what());
    }
}

void App::acceptGameRelease(GameRelease release)
{
    if (release.source != manifestSource()) return;
    if (acceptedRelease && release.sequence < acceptedRelease->sequence) return;
    acceptedRelease = std::move(release);
    recomputeInstallation();
    invalidate();
}

}  // namespace lc
