// The public statistics poll of the tick. Its request runs as an
// asynchronous job whose answer comes back through App::statsFuture; a
// failed request or a document that is not an object keeps the last one.
#include "launcher/app/public_stats.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "builddata/public_stats_host.h"
#include "core/detached_fetch.h"
#include "core/downloads.h"
#include "core/launcher_log.h"
#include "core/text.h"
#include "launcher/app/app.h"

using nlohmann::json;

namespace lc {
namespace {

constexpr std::uint64_t kStatsPeriodMs = 15000;

bool hasMainRosterServer(const LauncherModel& model)
{
    return std::any_of(model.servers.begin(), model.servers.end(), [](const Server& s) { return s.mainRoster; });
}

// Takes the answer of a finished request; false while the request still runs.
bool takeStatsAnswer(App& app)
{
    if (!app.statsFuture.valid()) return true;
    if (app.statsFuture.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
    try {
        json answer = app.statsFuture.get();
        if (answer.is_object()) app.publicStats = std::move(answer);
    } catch (const std::exception&) {
        // The last document stays.
    }
    return true;
}

// The due time moves on whether or not a request follows.
bool statsRequestDue(App& app, std::uint64_t now)
{
    if (now < app.nextStatsPollMs) return false;
    app.nextStatsPollMs = now + kStatsPeriodMs;
    return hasMainRosterServer(app.model);
}

}  // namespace

std::wstring publicStatsUrl()
{
    return L"https://" + utf8ToWide(publicStatsHost.get()) + L"/downloads/vorn-stats.json";
}

json fetchPublicStats(const std::atomic_bool& stop)
{
    const std::string text =
        fetchCancellable([url = publicStatsUrl()] { return httpsGetStrict(url, kPublicStatsMaxBytes); }, stop);
    return json::parse(text, nullptr, true, false);
}

void copyStatsCounter(const json& source, json& destination, const std::string& name, int maximum)
{
    if (!source.is_object() || maximum < 0) return;
    const auto found = source.find(name);
    if (found == source.end() || !found->is_number_integer()) return;
    const bool inRange = found->is_number_unsigned()
                             ? found->get<std::uint64_t>() <= static_cast<std::uint64_t>(maximum)
                             : found->get<std::int64_t>() >= 0 && found->get<std::int64_t>() <= maximum;
    if (inRange) destination[name] = found->get<std::int64_t>();
}

void App::pollPublicStats(std::uint64_t now)
{
    if (isolated || closePending || !takeStatsAnswer(*this) || !statsRequestDue(*this, now)) return;
    try {
        // The closing flag outlives the future that waits for the job.
        statsFuture = std::async(std::launch::async, [stop = &pollsStopping] { return fetchPublicStats(*stop); });
    } catch (const std::system_error& error) {
        // Nothing may escape the tick; the request is tried at its next period.
        logLine(std::string("Public statistics request could not be started: ") + error.what());
    }
}

void App::pollPublicStatsWith(std::uint64_t now, bool force, std::vector<std::promise<json>>& promises)
{
    if ((isolated && !force) || closePending || !takeStatsAnswer(*this) || !statsRequestDue(*this, now)) return;
    statsFuture = promises.emplace_back().get_future();
}

}  // namespace lc
