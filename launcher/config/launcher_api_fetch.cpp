/*
 * Obtains the launcher document over the network, applies it to a LauncherModel and keeps a cached
 * copy on disk. An official address is expanded into several candidates fetched in parallel; their
 * replies are then parsed one after another, each applied to a copy of the model, and the copy
 * with the highest roster revision is moved into the caller's model at the end. Another address is
 * fetched alone and applied at once. Cancellation is a shared atomic flag polled between steps,
 * and a null flag means the work cannot be cancelled.
 */
#include "launcher/config/launcher_api_fetch.h"

#include <algorithm>
#include <exception>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "core/detached_fetch.h"
#include "core/downloads.h"
#include "core/files.h"
#include "core/text.h"
#include "launcher/config/launcher_api_sources.h"
#include "launcher/config/launcher_document.h"

namespace lc {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kDocumentCap = 1048576;
constexpr std::chrono::milliseconds kPollStep{20};
constexpr int64_t kFirstRevisionWithMainAddress = 79;

const char* const kCancelled = "Запуск отменён";
const char* const kTimedOut = "VORN roster request timed out";
const char* const kNoMainAddress = "Сервис не вернул актуальный адрес SELTIS";
const char* const kConflict = "Conflicting VORN addresses in the newest roster revision";

bool cancelled(const std::atomic<bool>* cancel)
{
    return cancel && cancel->load();
}

void failIfCancelled(const std::atomic<bool>* cancel)
{
    if (cancelled(cancel)) throw std::runtime_error(kCancelled);
}

const Server* firstMainRosterServer(const LauncherModel& model)
{
    const auto found =
        std::find_if(model.servers.begin(), model.servers.end(), [](const Server& s) { return s.mainRoster; });
    return found == model.servers.end() ? nullptr : &*found;
}

// Two models without a main server count as the same; one with and one without count as different.
bool sameMainServer(const LauncherModel& a, const LauncherModel& b)
{
    const Server* first = firstMainRosterServer(a);
    const Server* second = firstMainRosterServer(b);
    if (!first || !second) return !first && !second;
    return first->host == second->host && first->port == second->port;
}

std::future<std::string> startRosterFetch(const std::string& url)
{
    // The lambda owns its copy of the address because the thread can outlive both the caller and
    // the wait.
    return startDetachedFetch([wideUrl = utf8ToWide(url)] { return httpsGetStrict(wideUrl, kDocumentCap); });
}

// A document of any other address: with a cancel flag the caller stops
// waiting for it as soon as the flag is set.
std::string fetchOtherDocument(const std::string& url, const std::atomic<bool>* cancel)
{
    const std::wstring wideUrl = utf8ToWide(url);
    if (!cancel) return httpGetText(wideUrl, kDocumentCap);
    return fetchCancellable([wideUrl] { return httpGetText(wideUrl, kDocumentCap); }, *cancel);
}

std::string messageOfStored(std::future<std::string>& slot, std::string& text)
{
    try {
        text = slot.get();
        return {};
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown roster request failure";
    }
}

}  // namespace

// With sources A and B, an official address X in the primary form gives X, B; another official
// form gives A, B. The source list must not be empty, as its front is overwritten.
std::vector<std::string> launcherApiCandidates(std::string_view url)
{
    if (!isOfficialLauncherApiUrl(url)) return {std::string(url)};
    std::vector<std::string> candidates = launcherApiSources();
    if (isPrimaryLauncherApiUrl(url)) candidates.front() = std::string(url);
    return candidates;
}

std::vector<RosterReply> readProjectRosters(const std::vector<std::string>& urls, const std::atomic<bool>* cancel,
                                            std::chrono::milliseconds wait)
{
    // One deadline covers the sources together and starts before the first request, so a slow
    // source cannot extend the wait for another.
    const Clock::time_point deadline = Clock::now() + wait;
    std::vector<std::optional<std::future<std::string>>> slots;
    slots.reserve(urls.size());
    for (const std::string& url : urls) {
        failIfCancelled(cancel);
        slots.emplace_back(startRosterFetch(url));
    }

    // Each reply starts as a timeout and is overwritten when its future is ready, so a source
    // still pending at the end needs no further handling.
    std::vector<RosterReply> replies(urls.size(), RosterReply{{}, kTimedOut});
    while (!cancelled(cancel)) {
        bool pending = false;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            if (!slots[i]) continue;
            if (slots[i]->wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
                pending = true;
                continue;
            }
            replies[i].text.clear();
            replies[i].error = messageOfStored(*slots[i], replies[i].text);
            slots[i].reset();
        }
        const Clock::time_point now = Clock::now();
        // The deadline is checked after a full pass over the slots, so a reply that arrives during
        // the last sleep is still collected. With 5 ms left the sleep is 5 ms, not the usual 20.
        if (!pending || now >= deadline) break;
        std::this_thread::sleep_until(std::min(now + kPollStep, deadline));
    }
    // Dropping the futures never blocks: the threads were started by hand,
    // not through std::async, so their shared states just lose one owner.
    slots.clear();
    // The loop also ends on cancel; without this check the caller would receive half-collected
    // replies as if the wait had run out.
    failIfCancelled(cancel);
    return replies;
}

json loadLauncherDocument(LauncherModel& model, const std::string& url, bool demandMainServer,
                          const std::atomic<bool>* cancel, std::chrono::milliseconds rosterWait)
{
    const bool official = isOfficialLauncherApiUrl(url);
    const std::vector<std::string> candidates = launcherApiCandidates(url);
    std::vector<RosterReply> replies;
    if (official) replies = readProjectRosters(candidates, cancel, rosterWait);

    std::string lastError;
    std::optional<LauncherModel> bestModel;
    json bestDocument;
    bool conflict = false;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        failIfCancelled(cancel);
        const std::string& candidate = candidates[i];
        try {
            std::string text;
            if (official) {
                if (!replies[i].error.empty()) throw std::runtime_error(replies[i].error);
                text = replies[i].text;
            } else {
                text = fetchOtherDocument(candidate, cancel);
            }
            failIfCancelled(cancel);
            json document = json::parse(text, nullptr, true, false);
            if (official) pinMainServer(document);
            // Applying to a copy keeps the caller's model as it was if this document is rejected
            // or a later check fails.
            LauncherModel copy = model;
            applyLauncherDocument(copy, document, candidate);
            if (!official) {
                failIfCancelled(cancel);
                model = std::move(copy);
                return document;
            }
            if (demandMainServer &&
                (!firstMainRosterServer(copy) || copy.rosterRevision < kFirstRevisionWithMainAddress))
                throw std::runtime_error(kNoMainAddress);
            // Revisions 80 then 81 make the second the best and clear any earlier conflict, which
            // concerned an older revision. With 80 and 80 the first stays, and a different host or
            // port sets the conflict.
            if (!bestModel || copy.rosterRevision > bestModel->rosterRevision) {
                bestModel = std::move(copy);
                bestDocument = std::move(document);
                conflict = false;
            } else if (copy.rosterRevision == bestModel->rosterRevision && !sameMainServer(copy, *bestModel)) {
                conflict = true;
            }
        } catch (const std::exception& e) {
            lastError = e.what();
        }
    }
    // A cancel thrown inside the try block above was caught as an ordinary error, so the flag is
    // tested again here before a result is published.
    failIfCancelled(cancel);
    if (conflict) throw std::runtime_error(kConflict);
    if (bestModel) {
        model = std::move(*bestModel);
        return bestDocument;
    }
    throw std::runtime_error(lastError);
}

std::filesystem::path launcherApiCachePath(const KnownFolderLookup& lookup)
{
    return userDataFolder(lookup) / L"launcher-api.json";
}

bool loadCachedDocument(LauncherModel& model, const std::filesystem::path& cacheFile, const std::string& url) noexcept
{
    // A cache without a string url yields an empty cachedUrl, which would match an empty url;
    // refusing that early prevents it.
    if (url.empty()) return false;
    try {
        const json cached = readJsonFile(cacheFile, json::object());
        if (!cached.is_object()) return false;
        const auto member = cached.find("url");
        const std::string cachedUrl = member != cached.end() && member->is_string() ? member->get<std::string>() : "";
        if (cachedUrl != url) return false;
        json payload = cached.at("payload");
        if (isOfficialLauncherApiUrl(url)) pinMainServer(payload);
        applyLauncherDocument(model, payload, url);
        return true;
    } catch (...) {
        return false;
    }
}

void saveCachedDocument(const std::filesystem::path& cacheFile, const std::string& url, const json& payload)
{
    writeJsonAtomic(cacheFile, json{{"url", url}, {"payload", payload}});
}

}  // namespace lc
