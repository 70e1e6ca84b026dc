// The launcher content poll: every "apiRefreshSeconds" a thread of its own
// fetches the launcher content document; once the thread has ended the UI
// thread applies the document to a copy of the model, which replaces the
// live model only when every step succeeded. A failed fetch or application
// keeps the last content and is logged; the next period tries again.
#include <algorithm>
#include <exception>
#include <string>

#include "core/launcher_log.h"
#include "launcher/app/app.h"
#include "launcher/app/poll_settings.h"
#include "launcher/config/launcher_api_fetch.h"
#include "launcher/config/launcher_document.h"
#include "launcher/config/registry_store.h"

using nlohmann::json;

namespace lc {
namespace {

constexpr int kNicknameField = 1;
constexpr float kServerRowHeight = 200;
constexpr float kServerListSlack = 200;
constexpr float kServerListView = 1370;
constexpr const char* kPlayId = "play";

bool sameEndpoint(const Server& a, const Server& b)
{
    return a.id == b.id && a.host == b.host && a.port == b.port;
}

bool inRoster(const LauncherModel& model, std::int32_t index)
{
    return index >= 0 && static_cast<std::size_t>(index) < model.servers.size();
}

// The content thread: one bounded fetch, results written before the running
// flag is cleared, last.
void fetchLauncherConfigWorker(App* app, std::string url, LauncherModel copy)
{
    try {
        app->apiResult = loadLauncherDocument(copy, url, false, &app->pollsStopping);
    } catch (const std::exception& error) {
        app->apiError = error.what();
    }
    app->apiRunning.exchange(false);
}

}  // namespace

void App::pollLauncherApi(bool force)
{
    if (!(apiThread.joinable() && !apiRunning)) {
        const std::string url = textSetting(model.settings, "launcherApiUrl");
        if ((isolated && !force) || url.empty() || apiRunning || nowMs() < nextApiRefreshMs) return;
        LauncherModel copy = model;
        nextApiRefreshMs = apiRefreshMs(model.settings) + nowMs();
        apiError.clear();
        // A thread that cannot be started is logged and the fetch is tried
        // again when it is next due.
        startPollThread(apiThread, apiRunning, "Launcher content refresh",
                        [this, url, copy = std::move(copy)]() mutable {
                            fetchLauncherConfigWorker(this, std::move(url), std::move(copy));
                        });
        return;
    }

    apiThread.join();
    if (!apiResult.is_null()) {
        try {
            LauncherModel next = model;
            applyLauncherDocument(next, apiResult);
            if (!isolated) {
                const std::wstring registryKey =
                    seams_.places ? seams_.places->registryKey : std::wstring(kLauncherRegistryKey);
                LauncherModel saved = next;
                saved.loadRegistry(registryKey);
                // Only servers the roster did not have take the nickname the
                // player once saved for them; known servers keep theirs.
                for (std::size_t i = 0; i < next.servers.size() && i < next.nicknames.size(); ++i) {
                    const bool known = std::any_of(model.servers.begin(), model.servers.end(),
                                                   [&](const Server& s) { return s.id == next.servers[i].id; });
                    if (!known && i < saved.nicknames.size()) next.nicknames[i] = saved.nicknames[i];
                }
                next.nickname = next.nicknames.at(static_cast<std::size_t>(next.selectedServer));
                try {
                    const std::filesystem::path cacheFile =
                        seams_.places ? seams_.places->cacheFile : defaultConfigurationPlaces().cacheFile;
                    saveCachedDocument(cacheFile, next.settings.at("launcherApiUrl").get<std::string>(), apiResult);
                } catch (const std::exception& error) {
                    logLine(std::string("Launcher API cache write failed: ") + error.what());
                }
            }
            const std::string oldSource = manifestSource();
            const Server& nextSelected = next.servers.at(static_cast<std::size_t>(next.selectedServer));
            const bool sameSelection = inRoster(model, model.selectedServer) &&
                                       sameEndpoint(model.servers[static_cast<std::size_t>(model.selectedServer)],
                                                    nextSelected) &&
                                       model.nickname == next.nickname;
            model = std::move(next);

            const bool sourceChanged = manifestSource() != oldSource;
            if (sourceChanged) {
                recomputeInstallation();
                nextReleasePollMs = 0;
            }
            eventIndex %= std::max<std::size_t>(1, model.events.size());
            const float scrollLimit = std::max(
                0.0f, static_cast<float>(model.servers.size()) * kServerRowHeight + kServerListSlack - kServerListView);
            serverScroll = std::clamp(serverScroll, 0.0f, scrollLimit);
            if (focusedField == kNicknameField) {
                caret = std::min<std::uint64_t>(caret, model.nickname.size());
                selectionAnchor = std::min<std::uint64_t>(selectionAnchor, model.nickname.size());
            }
            hoveredId.clear();
            if (!sameSelection || sourceChanged) {
                pressedId.clear();
                hitRegions.clear();
            } else {
                // The Play button stays clickable until the next paint
                // rebuilds the list: its target is still the same server.
                if (pressedId != kPlayId) pressedId.clear();
                std::erase_if(hitRegions, [](const HitRegion& region) { return region.id != kPlayId; });
            }
            nextQueryMs = 0;
            invalidate();
        } catch (const std::exception& error) {
            apiError = error.what();
        }
    }
    if (!apiError.empty() && !isolated)
        logLine("Launcher content refresh failed; retaining last valid content: " + apiError);
    apiResult = nullptr;
}

}  // namespace lc
