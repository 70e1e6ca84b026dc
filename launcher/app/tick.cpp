// The launcher has no worker loop of its own: one window timer on the UI
// thread drives everything periodic. Each poll keeps its own due time in App,
// so the timer period only bounds how late a poll can be; every step is a
// comparison of due times or the start of background work.
#include <cmath>
#include <exception>
#include <vector>

#include "core/launcher_log.h"
#include "launcher/app/app.h"

namespace lc {
namespace {

constexpr float kHoverEasing = 0.22f;
constexpr float kHoverSettled = 0.005f;
constexpr std::uint64_t kCarouselStepMs = 8001;
constexpr const char* kCarouselPauseId = "banner";

// One periodic step of the tick; now is the clock of this tick.
struct TickPoll {
    const char* name;
    void (*run)(App& app, std::uint64_t now);
};

// The game-session poll: it runs even while the launcher is hidden in the
// notification area during a game.
const std::vector<TickPoll>& sessionPolls()
{
    static const std::vector<TickPoll> polls = {
        {"game session", [](App& app, std::uint64_t) { app.pollGame(); }},
    };
    return polls;
}

// In this order: launcher content, game release, server queries, public
// statistics, required verification, update offer, background updater.
const std::vector<TickPoll>& visiblePolls()
{
    static const std::vector<TickPoll> polls = {
        {"launcher content", [](App& app, std::uint64_t) { app.pollLauncherApi(false); }},
        {"game release", [](App& app, std::uint64_t) { app.pollGameRelease(); }},
        {"server queries", [](App& app, std::uint64_t) { app.pollServers(false); }},
        {"public statistics", [](App& app, std::uint64_t now) { app.pollPublicStats(now); }},
        {"required verification", [](App& app, std::uint64_t now) { app.pollRequiredVerification(now, false); }},
        {"update offer", [](App& app, std::uint64_t now) { app.pollUpdateOffer(now); }},
        {"background updater", [](App& app, std::uint64_t now) { app.pollBackgroundUpdater(now); }},
    };
    return polls;
}

void runPolls(App& app, const std::vector<TickPoll>& polls, std::uint64_t now)
{
    for (const TickPoll& poll : polls) poll.run(app, now);
}

std::size_t stepIndex(std::size_t index, std::size_t count)
{
    return (index + 1) % (count == 0 ? 1 : count);
}

}  // namespace

void App::tick()
{
    runPolls(*this, sessionPolls(), nowMs());
    // While the game is played with the launcher hidden nothing else runs and
    // nothing is painted. An isolated launcher is a test or self-check copy
    // that must keep answering.
    if (hiddenInTray && gameRunning && !isolated) return;
    const std::uint64_t now = nowMs();
    runPolls(*this, visiblePolls(), now);

    const bool running = effect.isRunning(fixedClock.value_or(nowMs()));
    bool changed = focusedField != 0 || running || running != effectAnimating;
    effectAnimating = running;

    for (const HitRegion& region : hitRegions) {
        float& value = hover[region.id];
        const float target = region.id == hoveredId ? 1.0f : 0.0f;
        if (std::fabs(target - value) > kHoverSettled) {
            value += (target - value) * kHoverEasing;
            changed = true;
        }
    }

    const std::uint64_t carouselNow = nowMs();
    if (dialog == 0 && carouselNow - carouselSwitchMs >= kCarouselStepMs && hoveredId != kCarouselPauseId) {
        bannerIndex = static_cast<int>(stepIndex(static_cast<std::size_t>(bannerIndex), model.banners.size()));
        eventIndex = stepIndex(eventIndex, model.events.size());
        carouselSwitchMs = carouselNow;
        changed = true;
    }

    bool taskRuns = false;
    {
        std::lock_guard lock(taskMutex);
        taskRuns = busy;
    }
    if (changed || taskRuns) invalidate();
}

void App::startPollThread(std::thread& slot, std::atomic_bool& running, const char* name,
                          std::function<void()> body) noexcept
{
    // The previous pass has cleared its flag, so its thread has ended.
    if (slot.joinable()) slot.join();
    running = true;
    try {
        slot = startThread([&running, name, body = std::move(body)] {
            try {
                body();
            } catch (const std::exception& error) {
                logLine(std::string(name) + " failed: " + error.what());
            }
            running = false;
        });
    } catch (const std::exception& error) {
        // Nothing may escape the tick into the window procedure; with the
        // flag cleared the poll is tried again when it is next due.
        running = false;
        logLine(std::string(name) + " thread could not be started: " + error.what());
    }
}

}  // namespace lc
