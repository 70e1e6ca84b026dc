#pragma once
// An App of the tests: isolated, from a configuration the test writes into a
// private program folder, or in normal mode with every per-user place private
// to the test.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "launcher/app/app.h"
#include "launcher/config/configuration_loading.h"
#include "launcher/launch/starter_profile.h"
#include "launcher/config/tests/registry_scratch.h"
#include "testing/temp_folder.h"

namespace lc::testing {

// The program folder of an isolated copy: its configuration names gameFolder.
inline void writeIsolatedConfiguration(const std::filesystem::path& root, const std::filesystem::path& gameFolder)
{
    nlohmann::json document = builtInLauncherDocument(true);
    document["previewGamePath"] = wideToUtf8(gameFolder.wstring());
    writeFile(root / L"config" / L"launcher.json", document.dump());
}

// A thread starter that always fails, as when Windows has no resources left
// for another thread.
inline std::thread failingThreadStart(std::function<void()>)
{
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

// The tick's clock, moved by the test.
struct TickClock {
    std::shared_ptr<std::uint64_t> now = std::make_shared<std::uint64_t>(1000000);
    AppSeams seams() const
    {
        AppSeams seams;
        seams.clock = [now = now] { return *now; };
        return seams;
    }
    void advance(std::uint64_t ms) const { *now += ms; }
};

// Counts the threads the App started (poll threads and tasks) that have
// ended, so that a test waits for a background pass without sleeping.
class ThreadEnds {
public:
    // Installs itself as the App's thread start.
    void attach(AppSeams& seams)
    {
        seams.startThread = [state = state_](std::function<void()> body) {
            return std::thread([state, body = std::move(body)] {
                body();
                std::lock_guard lock(state->mutex);
                ++state->ended;
                state->changed.notify_all();
            });
        };
    }
    // True once at least count threads have ended; false after the bound.
    [[nodiscard]] bool waitFor(int count, std::chrono::milliseconds bound = std::chrono::seconds(60)) const
    {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, bound, [&] { return state_->ended >= count; });
    }
    int ended() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->ended;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int ended = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

struct IsolatedApp {
    TempFolder root;
    TempFolder game;
    std::unique_ptr<App> app;

    explicit IsolatedApp(AppSeams seams = {})
    {
        writeIsolatedConfiguration(root.path(), game.path());
        app = std::make_unique<App>(root.path(), true, std::move(seams));
    }
};

// Normal mode: settings file, content cache and registry key of the test.
struct PlayerApp {
    TempFolder root;
    TempFolder user;
    ScratchRegistryKey registry;
    std::unique_ptr<App> app;

    ConfigurationPlaces places() const
    {
        return {user / L"settings.json", user / L"launcher-api.json", registry.path()};
    }
    explicit PlayerApp(AppSeams seams = {})
    {
        seams.places = places();
        app = std::make_unique<App>(root.path(), false, std::move(seams));
    }
};

// What the UI thread does when the end of a task arrives, as far as the
// runner is concerned: the thread has ended and the launcher is idle again.
inline void finishTask(App& app)
{
    if (app.taskThread.joinable()) app.taskThread.join();
    std::lock_guard lock(app.taskMutex);
    app.busy = false;
}

inline std::wstring taskDetailOf(App& app)
{
    std::lock_guard lock(app.taskMutex);
    return app.taskDetail;
}

// A model that starts the project's starter from the game folder, on one
// loopback server with the given id, under the given official manifest.
inline void useStarterProfile(LauncherModel& model, const std::filesystem::path& game, const std::string& manifestUrl,
                              std::int32_t serverId)
{
    model.settings["launchProfile"] = std::string(kStarterLaunchProfile);
    model.settings["gameManifestUrl"] = manifestUrl;
    model.settings.erase("manifestPath");
    model.gamePath = game.native();
    model.executable.clear();
    model.arguments.clear();
    model.nickname = L"maxim_orlov";
    Server server;
    server.id = serverId;
    server.host = L"127.0.0.1";
    server.port = 7777;
    model.servers = {server};
    model.selectedServer = 0;
}

}  // namespace lc::testing
