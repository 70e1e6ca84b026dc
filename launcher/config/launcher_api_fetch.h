#pragma once
// Fetching the launcher content document. The project's own document is
// published on two sources that are asked at the same time; the newest roster
// revision wins, and sources that disagree on the main server within that
// revision make the fetch fail rather than guess. Any other address is asked
// alone. The copy cached after the last refresh is read at start-up.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/folders.h"
#include "launcher/config/launcher_model.h"

namespace lc {

// The longest the official sources are awaited together.
inline constexpr std::chrono::milliseconds kRosterWait{12000};

// The reply of one source: the body, or the failure message.
struct RosterReply {
    std::string text;
    std::string error;
};

// Both official sources for an official address (the given one first when it
// is in the primary form), else the address alone. Never empty.
std::vector<std::string> launcherApiCandidates(std::string_view url);

// Fetches every URL on a thread of its own over strict HTTPS, capped at
// 1 MiB, and waits at most `wait` for them all. A source still silent then
// keeps "VORN roster request timed out"; its thread finishes on its own and
// its result is dropped. Throws "Запуск отменён" when cancel is set.
std::vector<RosterReply> readProjectRosters(const std::vector<std::string>& urls, const std::atomic<bool>* cancel,
                                            std::chrono::milliseconds wait = kRosterWait);

// Fetches the document for url (UTF-8) and applies it to model, which changes
// only when a document is returned. With demandMainServer the document must
// carry the current main-server address. Throws std::runtime_error (or the
// error of the last candidate that failed).
nlohmann::json loadLauncherDocument(LauncherModel& model, const std::string& url, bool demandMainServer,
                                    const std::atomic<bool>* cancel,
                                    std::chrono::milliseconds rosterWait = kRosterWait);

// "launcher-api.json" in the per-user data folder.
std::filesystem::path launcherApiCachePath(const KnownFolderLookup& lookup = shellKnownFolder);

// Applies the cached document when it was fetched for url; false (model
// unchanged) when it was not, or when it is missing or damaged.
[[nodiscard]] bool loadCachedDocument(LauncherModel& model, const std::filesystem::path& cacheFile,
                                      const std::string& url) noexcept;

// Writes the cache file {"url", "payload"} atomically. Throws on failure.
void saveCachedDocument(const std::filesystem::path& cacheFile, const std::string& url, const nlohmann::json& payload);

}  // namespace lc
