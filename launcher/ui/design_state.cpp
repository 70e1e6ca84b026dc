// The state document of the HTML page and its pace: rebuilt at most every
// 180 ms (1000 ms while the window cannot be seen) and posted only when its
// text changed, so that an idle launcher posts nothing.
#include "launcher/ui/design_state.h"

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/launcher_log.h"
#include "core/release_folder.h"
#include "core/text.h"
#include "launcher/app/app.h"
#include "launcher/app/poll_settings.h"
#include "launcher/app/public_stats.h"
#include "launcher/config/nickname.h"
#include "launcher/config/server_query.h"
#include "launcher/config/settings_document.h"
#include "launcher/ui/design_host.h"
#include "launcher/ui/main_screen.h"

using nlohmann::json;

namespace lc {
namespace {

// Hints for a server whose live counts cannot be shown: the first before a query was made, the
// second after one that brought nothing usable.
constexpr wchar_t kNotQueriedHint[] = L"Проверка";
constexpr wchar_t kNoAnswerHint[] = L"Нет ответа";
constexpr wchar_t kAgeHintTail[] = L" с назад";

// The statistics document counts days in Moscow time (UTC+3).
constexpr std::int64_t kDayOffsetSeconds = 10800;
// The length of a day for floorDiv below; dividing shifted Unix seconds by it gives a day number
// that changes at Moscow midnight.
constexpr std::int64_t kDaySeconds = 86400;
// An observation is accepted from 120 s in the past to 5 s in the future; the small lead tolerates
// clocks that disagree slightly.
constexpr std::int64_t kObservationMaxAgeSeconds = 120;
constexpr std::int64_t kObservationMaxAheadSeconds = 5;
// The joining count goes out of date sooner than the rest, so an observation 60 s old still gives
// the registered count and the peak but no joining count.
constexpr std::int64_t kJoiningMaxAgeSeconds = 35;
// A live count older than this no longer raises the published peak.
constexpr std::uint64_t kLivePeakMaxAgeMs = 15000;
// Upper bounds handed to copyStatsCounter; the peak and the joining count share the second.
constexpr int kRegisteredMaximum = 2000000000;
constexpr int kDailyCountMaximum = 1000;

// Division rounding down instead of toward zero, for a positive divisor. With 86400, -1 gives
// quotient 0 and remainder -1, hence day -1; plain division would put it into day 0 together with
// +1.
std::int64_t floorDiv(std::int64_t value, std::int64_t divisor)
{
    const std::int64_t quotient = value / divisor;
    return value % divisor < 0 ? quotient - 1 : quotient;
}

}  // namespace

std::optional<std::int64_t> signedInteger(const json& value)
{
    // Floating-point numbers are refused even when whole, so 5.0 gives nothing.
    if (!value.is_number_integer()) return std::nullopt;
    // The JSON library keeps unsigned integers apart from signed ones; a plain read as int64 would
    // turn a value above INT64_MAX negative, so the range is checked first.
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(unsignedValue);
    }
    return value.get<std::int64_t>();
}

namespace {

// The observation the statistics document carries for this server, when it
// is the server's own and recent enough; its time in Unix seconds.
std::optional<std::int64_t> observationOf(const Server& server, const json& stats, std::int64_t now)
{
    // Statistics are used just for a server flagged mainRoster; the host and port checks then tie
    // the document to this very server.
    if (!server.mainRoster || !stats.is_object()) return std::nullopt;
    const auto host = stats.find("host");
    const auto port = stats.find("port");
    const auto observed = stats.find("observedAt");
    if (host == stats.end() || !host->is_string() || host->get<std::string>() != wideToUtf8(server.host))
        return std::nullopt;
    // An unreadable port yields an empty optional, which differs from the server's port and so is
    // refused as well.
    if (port == stats.end() || signedInteger(*port) != std::optional<std::int64_t>(server.port)) return std::nullopt;
    if (observed == stats.end()) return std::nullopt;
    const std::optional<std::int64_t> at = signedInteger(*observed);
    // The range check comes before the day arithmetic, so an extreme timestamp from the document
    // cannot overflow the addition below.
    if (!at || *at < now - kObservationMaxAgeSeconds || *at > now + kObservationMaxAheadSeconds) return std::nullopt;
    // Recent is not enough, the Moscow day must match too: at 00:01 an observation from 23:59:30
    // is 90 s old but carries yesterday's daily counts.
    if (floorDiv(*at + kDayOffsetSeconds, kDaySeconds) != floorDiv(now + kDayOffsetSeconds, kDaySeconds))
        return std::nullopt;
    return at;
}

// With server queries switched off the counts held in the model are shown as they are; with them
// on, a valid live answer is required.
bool liveCountsUsable(const Server& server, bool queryServer)
{
    return !queryServer || server.liveValid;
}

// Picks the hint by priority: no usable counts, then the age of a stale status, then the server's
// own hint. A stale status aged 12700 ms reads as 12 s, and one whose age is unknown falls through
// to the own hint.
std::wstring serverHint(const Server& server, bool queryServer, std::uint64_t nowMs)
{
    if (!liveCountsUsable(server, queryServer)) return server.queried ? kNoAnswerHint : kNotQueriedHint;
    if (server.liveStale)
        if (const std::optional<std::uint64_t> age = statusAgeMs(server, nowMs))
            return std::to_wstring(*age / 1000) + kAgeHintTail;
    return server.hint;
}

// An unusable online count is sent as null, so the page can tell unknown from zero, while the
// queue simply becomes 0. The telemetry keys are merged in last and would replace a key of the
// same name.
json serverObject(const Server& server, const json& stats, bool queryServer, std::int64_t nowSeconds,
                  std::uint64_t nowMs)
{
    const bool usable = liveCountsUsable(server, queryServer);
    json object = {
        {"id", server.id},
        {"name", wideToUtf8(serverDisplayName(server))},
        {"hint", wideToUtf8(serverHint(server, queryServer, nowMs))},
        {"online", usable ? json(server.playing) : json(nullptr)},
        {"max", server.maxOnline},
        {"queued", usable ? server.waiting : 0},
    };
    object.update(serverTelemetry(server, stats, nowSeconds, nowMs));
    return object;
}

// The settings the page's settings view shows, one by one: nothing else of
// the settings document reaches the page.
json settingsBlock(const App& app)
{
    // Missing or odd values get a fixed form: a speed limit that is absent or not an integer
    // becomes 0, and an interface mode other than "old" becomes "new".
    const json& settings = app.model.settings;
    const auto speed = settings.find("speedLimit");
    json block = {
        {"path", wideToUtf8(app.model.gamePath)},
        {"speedLimit", speed != settings.end() ? signedInteger(*speed).value_or(0) : 0},
        {"interfaceMode", textSetting(settings, "interfaceMode") == "old" ? "old" : "new"},
        {"graphicsPending", app.graphicsPending},
        {"interfacePending", app.interfacePending},
        {"helpImage", textSetting(settings, "helpImage")},
        {"gpuName", textSetting(settings, "gpuName", kAutomaticAdapter)},
    };
    // Each name listed in kPreferenceFlags becomes a key of the block, so extending that list also
    // extends what the page receives.
    for (const char* flag : kPreferenceFlags) block[flag] = flagSetting(settings, flag);
    return block;
}

// A session still marked as starting counts as launching just while it has no crash text; once
// there is one, gameRunning alone decides.
const char* phaseOf(const App& app)
{
    if (app.session.crashLogText.empty() && app.session.state == kSessionStarting) return "launching";
    return app.gameRunning ? "ingame" : "ready";
}

// A waiting launcher update outranks the game's install state. States 0, 1 and 2 index the table,
// so 1 gives "verify"; a value outside it, such as -1 or 3, gives "play".
const char* mainActionOf(const App& app)
{
    if (app.updateReady) return "launcher";
    static constexpr std::array<const char*, 3> kByInstallState = {"install", "verify", "update"};
    const int state = app.installState();
    return state >= 0 && state < static_cast<int>(kByInstallState.size()) ? kByInstallState[state] : "play";
}

// The task fields are read under one lock, so the keys describe a single moment. When nothing is
// busy, leftover flags and texts are masked, and cancelling hides both pause states.
void addTaskKeys(App& app, json& document)
{
    std::lock_guard lock(app.taskMutex);
    const bool busy = app.busy;
    const bool cancelling = busy && app.cancel;
    document["busy"] = busy;
    document["cancelling"] = cancelling;
    document["canPause"] = busy && app.pausable && !cancelling;
    document["paused"] = busy && app.paused && !cancelling;
    // Progress goes out as a percentage, -1 meaning none known: 0.425 becomes 42.5 and 1.2 is
    // capped at 100.
    document["progress"] = !busy || app.progress < 0 ? -1.0 : std::clamp(app.progress * 100.0, 0.0, 100.0);
    document["title"] = busy ? wideToUtf8(app.taskTitle) : std::string();
    document["detail"] = busy ? wideToUtf8(app.taskDetail) : std::string();
}

// Both tests are needed, since a minimised window still counts as visible to IsWindowVisible.
bool windowUnseen(HWND window)
{
    return !IsWindowVisible(window) || IsIconic(window);
}

}  // namespace

// The five keys are present in every result, null or false where nothing is known. The ping does
// not depend on the statistics document, so it survives the early return.
json serverTelemetry(const Server& server, const json& stats, std::int64_t nowSeconds, std::uint64_t nowMs)
{
    json telemetry = {
        {"registered", nullptr},
        {"peak", nullptr},
        {"joining", nullptr},
        {"pingMs", server.pingMs >= 0 ? json(server.pingMs) : json(nullptr)},
        {"pingEstimated", server.pingMs >= 0 && server.pingEstimated},
    };
    const std::optional<std::int64_t> observedAt = observationOf(server, stats, nowSeconds);
    if (!observedAt) return telemetry;
    copyStatsCounter(stats, telemetry, "registered", kRegisteredMaximum);
    copyStatsCounter(stats, telemetry, "peak", kDailyCountMaximum);
    if (telemetry["peak"].is_number_integer() && server.liveValid) {
        // A live count taken today and recently may already be above the
        // published peak of the day.
        const std::optional<std::uint64_t> age = statusAgeMs(server, nowMs);
        const std::int64_t local = nowSeconds + kDayOffsetSeconds;
        // Seconds since Moscow midnight. Ten seconds into the day a count 9 s old may raise the
        // peak, while one 12 s old was taken yesterday and may not.
        const std::int64_t secondsToday = local - floorDiv(local, kDaySeconds) * kDaySeconds;
        if (age && *age <= kLivePeakMaxAgeMs && static_cast<std::int64_t>(*age / 1000) < secondsToday &&
            server.playing > telemetry["peak"].get<std::int64_t>())
            telemetry["peak"] = server.playing;
    }
    // A slightly future observation gives a negative age here and passes.
    if (nowSeconds - *observedAt <= kJoiningMaxAgeSeconds)
        copyStatsCounter(stats, telemetry, "joining", kDailyCountMaximum);
    return telemetry;
}

json serverTelemetry(const Server& server, const json& stats, std::int64_t nowSeconds)
{
    return serverTelemetry(server, stats, nowSeconds, GetTickCount64());
}

std::string designDocumentText(const json& document)
{
    // The library's default objects keep their keys sorted, so equal content gives equal text;
    // pushDesignState relies on that to skip unchanged documents.
    return document.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Both clocks are read once, so every server in the document is judged at the same moment.
json App::designState()
{
    const bool queryServer = flagSetting(model.settings, "queryServer");
    const std::int64_t nowSeconds = unixSeconds();
    const std::uint64_t now = nowMs();
    // The model selects by index but the page by id; an index outside the list is sent as -1.
    const bool selectedValid = model.selectedServer >= 0 &&
                               static_cast<std::size_t>(model.selectedServer) < model.servers.size();
    json servers = json::array();
    for (const Server& server : model.servers)
        servers.push_back(serverObject(server, publicStats, queryServer, nowSeconds, now));
    json news = json::array();
    for (const NewsItem& item : model.news)
        news.push_back({{"title", wideToUtf8(item.title)},
                        {"time", wideToUtf8(item.time)},
                        {"body", wideToUtf8(item.body)},
                        {"hasLink", !item.url.empty()}});
    json events = json::array();
    for (const LauncherEvent& event : model.events) events.push_back({{"title", wideToUtf8(event.title)}});
    json document = {
        {"version", wideToUtf8(kLauncherVersion)},
        {"nickname", wideToUtf8(model.nickname)},
        {"nicknameValid", isValidNickname(model.nickname)},
        {"selected", selectedValid ? model.servers[static_cast<std::size_t>(model.selectedServer)].id : -1},
        {"servers", std::move(servers)},
        {"news", std::move(news)},
        {"events", std::move(events)},
        {"settings", settingsBlock(*this)},
        {"dialog", buildDesignDialog()},
        {"phase", phaseOf(*this)},
        {"action", mainActionOf(*this)},
    };
    addTaskKeys(*this, document);
    return document;
}

void App::pushDesignState(bool force)
{
    // The local copy keeps the host alive through this call even if designHost is reset meanwhile.
    const std::shared_ptr<design::Host> host = designHost;
    if (!host) return;
    const std::uint64_t now = nowMs();
    // Bounds are synchronised before the throttle, so they follow the window on calls that post
    // nothing.
    host->syncBounds();
    if (!host->ready) {
        // The page never came up: the native screens take over.
        if (now > host->startTick + kDesignReadyDeadlineMs) design::postDesignFailure(window);
        return;
    }
    // A forced push skips the pace and the comparison with the last text, but still needs a ready
    // page.
    if (!force && ((hiddenInTray && gameRunning) || now < nextDesignPushMs)) return;
    // Set before the document is built, so an unchanged one uses up its period too and is not
    // rebuilt on the next call.
    nextDesignPushMs = now + (windowUnseen(window) ? kDesignHiddenPushPeriodMs : kDesignPushPeriodMs);
    try {
        std::string text = designDocumentText(designState());
        if (!force && text == host->lastPushed) return;
        if (!host->postJson(utf8ToWide(text))) {
            design::postDesignFailure(window);
            return;
        }
        // Recorded after a successful post, so lastPushed holds text that was handed over.
        host->lastPushed = std::move(text);
    } catch (const std::exception& error) {
        // An exception while building or posting ends here and is treated like a failed post.
        logLine(error.what());
        design::postDesignFailure(window);
    }
}

}  // namespace lc
