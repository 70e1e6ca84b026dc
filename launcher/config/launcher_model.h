#pragma once
// The launcher's configuration in memory. Every change is made on a copy that
// replaces the live model only once the whole change succeeded, so the model
// and its records are plain values with deep member-wise copies.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace lc {

struct NewsItem {
    std::wstring title;
    std::wstring time;  // a display text, never parsed
    std::wstring color;
    std::wstring url;
    std::wstring body;
};

struct LauncherEvent {
    std::string id;
    std::wstring title;
    std::wstring url;
    std::wstring color;
};

struct Server {
    int32_t id = 0;
    std::wstring name;
    std::wstring host;
    std::wstring color;
    std::wstring gradient;  // second badge colour; empty for a plain badge
    std::wstring hint;
    int32_t port = 7777;
    int32_t playing = 0;
    int32_t maxOnline = 1000;
    int32_t waiting = 0;
    bool queried = false;
    bool liveValid = false;
    bool liveStale = false;
    uint64_t statusTickMs = 0;
    bool hasStatus = false;
    uint32_t statusAgeSeconds = 0;
    bool mainRoster = false;
    int32_t pingMs = -1;
    bool pingEstimated = false;
    uint64_t pingTickMs = 0;

    // Whether the server has left the built-in main-server address, so that
    // its current address must be fetched before a start. A server of the
    // official roster never needs that.
    bool differsFromBuiltInMain() const;
};

struct LauncherModel {
    nlohmann::json settings = nlohmann::json::object();
    int64_t rosterRevision = 0;
    std::vector<Server> servers;
    std::vector<NewsItem> news;
    std::vector<LauncherEvent> events;
    std::vector<std::wstring> banners;
    int32_t selectedServer = 0;  // out of range means no selection
    std::wstring nickname;
    std::wstring gamePath;
    std::wstring executable;
    std::wstring arguments;
    std::vector<std::wstring> nicknames;  // one per server, same order

    // Puts the model back into "settings.json" of the per-user data folder,
    // then into the registry store under its fixed key. Throws on failure;
    // the file keeps its new content when only the registry write fails.
    void save() const;
    // The same into a given file and HKEY_CURRENT_USER key.
    void save(const std::filesystem::path& settingsFile, std::wstring_view registryKey) const;

    // Reads the selected server and the per-server nicknames from
    // HKEY_CURRENT_USER\<keyPath>; anything missing or damaged is skipped.
    void loadRegistry(std::wstring_view keyPath);
    // Writes them there when a server is selected; throws
    // "Cannot save launcher nickname registry (<code>)" at the first failure.
    void saveRegistry(std::wstring_view keyPath) const;
};

// The project's defaults of the options the server side may set.
nlohmann::json defaultServerDefaults();

// Wall clock in whole seconds since 1970-01-01 UTC.
int64_t unixSeconds();

}  // namespace lc
