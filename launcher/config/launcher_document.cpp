/*
 * Turns a parsed launcher document into a new model state. applyLauncherDocument checks the
 * schema, decides from the source address whether the roster is official, then fills servers,
 * news, events, links and runtime settings into a copy that is moved over the model last, so a
 * throw on the way changes nothing. pinMainServer edits the JSON itself and has to run before the
 * apply, which takes hosts and ports from those rows.
 */
#include "launcher/config/launcher_document.h"

#include <limits>
#include <set>
#include <stdexcept>

#include "builddata/main_server.h"
#include "core/text.h"
#include "launcher/config/launcher_api_sources.h"
#include "launcher/config/launcher_document_values.h"
#include "launcher/config/launcher_runtime.h"
#include "launcher/config/server_host.h"

namespace lc {

const std::array<const wchar_t*, 3> kLauncherDocumentBanners = {
    L"cached/apartments-auto-moto.png",
    L"cached/9DF6B29ADAEA7282DD9123AA53C3C6DE00DB2E89-clean.png",
    L"cached/AE17F991EDBD8959C6EA4D104E7EC49C1ACB38D6-clean.png",
};

namespace {

using nlohmann::json;

constexpr std::size_t kMaxServers = 32;
constexpr std::size_t kMaxNews = 50;
constexpr std::size_t kMaxEvents = 32;
constexpr int64_t kMaxId = 1000000;
// Rosters from this revision on publish the main server's current address;
// older ones still carry addresses that no longer serve it.
constexpr int64_t kFirstRosterWithMainAddress = 79;
constexpr int64_t kFirstRosterTrustedAsPublished = 80;
constexpr std::array<const char*, 5> kLinkKeys = {"website", "forum", "store", "help", "registration"};

[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}

std::string optionalText(const json& row, const char* key, std::size_t maxUnits)
{
    return row.contains(key) ? launcherText(row, key, maxUnits, true) : std::string();
}

std::string serverHost(const json& row)
{
    std::string host = launcherText(row, "host", 253, false);
    if (!hasOnlyServerHostCharacters(host)) fail("Invalid launcher server host");
    return host;
}

// The settings' own notion of the source; a value of another type (the
// sanitiser leaves this key alone) names no source rather than failing the
// document.
std::string settingsSourceUrl(const json& settings)
{
    const auto member = settings.find("launcherApiUrl");
    return member != settings.end() && member->is_string() ? member->get<std::string>() : std::string();
}

// The selected row wins over the saved setting, which is read only when the index points at no
// server. The fallback -1 matches no document row, as their ids start at 1, so the selection then
// lands on the first server.
int64_t selectedServerId(const LauncherModel& model)
{
    if (model.selectedServer >= 0 && static_cast<std::size_t>(model.selectedServer) < model.servers.size())
        return model.servers[model.selectedServer].id;
    const auto member = model.settings.find("selectedServerId");
    return member != model.settings.end() && member->is_number_integer() ? member->get<int64_t>() : -1;
}

// Used only while host and port are unchanged, because these values describe the server behind one
// address. A moved server keeps the defaults of a fresh record, such as pingMs -1 and hasStatus
// false.
void carryLiveStatus(Server& record, const Server& old)
{
    record.playing = old.playing;
    record.queried = old.queried;
    record.liveValid = old.liveValid;
    record.waiting = old.waiting;
    record.pingMs = old.pingMs;
    record.pingEstimated = old.pingEstimated;
    record.pingTickMs = old.pingTickMs;
    record.liveStale = old.liveStale;
    record.statusTickMs = old.statusTickMs;
    record.hasStatus = old.hasStatus;
    record.statusAgeSeconds = old.statusAgeSeconds;
    // A live limit replaces the document's nominal one until the next query.
    if (old.liveValid) record.maxOnline = old.maxOnline;
}

// Steps over the server rows: the copy's servers and nicknames are rebuilt,
// each record keeping what the player and the live query knew of its id.
void readServers(LauncherModel& copy, const LauncherModel& model, const json& document, bool official, int64_t revision)
{
    // The selection is followed by id, since a new document may order its rows differently. With
    // old ids 1, 2, 3 and index 2 selected, the id is 3; if the new rows are 3, 1, the index
    // becomes 0. It also stays 0 when the id has gone.
    const int64_t selectedId = selectedServerId(model);
    int32_t selectedIndex = 0;
    std::set<int32_t> seen;
    for (const json& row : launcherArray(document, "servers", kMaxServers)) {
        Server record;
        record.id = launcherInteger(row, "id", 1, kMaxId);
        // A row with id 1 from any other source is an ordinary server: it is exempt from the
        // conflict check below, and differsFromBuiltInMain compares its address.
        record.mainRoster = official && record.id == kMainServerId;
        if (!seen.insert(record.id).second) fail("Duplicate launcher server ID");
        record.name = utf8ToWide(launcherText(row, "name", 160, false));
        record.host = utf8ToWide(serverHost(row));
        record.port = launcherInteger(row, "port", 1, 65535);
        record.maxOnline = launcherInteger(row, "maxOnline", 1, 100000);
        record.color = launcherColor(row);
        record.hint = utf8ToWide(optionalText(row, "hint", 500));

        // A server the model did not know starts with the nickname in use.
        std::wstring nickname = model.nickname;
        if (const Server* old = findServerById(model.servers, record.id)) {
            const bool moved = old->host != record.host || old->port != record.port;
            // One revision stands for one main server address. With revision 80 in the model,
            // another official roster 80 with a different port is refused, while 81 may move the
            // server.
            if (record.mainRoster && old->mainRoster && revision == model.rosterRevision && moved)
                fail("Conflicting VORN address for the same roster revision");
            // The pointer lies inside model.servers, so the subtraction gives the row's index,
            // which is also its index in nicknames. That list may be shorter, hence the size test.
            // The selected server takes model.nickname instead of its list entry.
            const auto position = static_cast<std::size_t>(old - model.servers.data());
            if (record.id != selectedId && position < model.nicknames.size()) nickname = model.nicknames[position];
            if (!moved) carryLiveStatus(record, *old);
        }
        // Taken before the push, when the size equals the index this record is about to get.
        if (record.id == selectedId) selectedIndex = static_cast<int32_t>(copy.servers.size());
        copy.servers.push_back(std::move(record));
        copy.nicknames.push_back(std::move(nickname));
    }
    // Has to come before the lookups below, which need at least one element even for index 0.
    if (copy.servers.empty()) fail("Launcher needs at least one enabled server");
    copy.selectedServer = selectedIndex;
    copy.nickname = copy.nicknames[selectedIndex];
    copy.settings["selectedServerId"] = copy.servers[selectedIndex].id;
}

void readNews(LauncherModel& copy, const json& document)
{
    for (const json& row : launcherArray(document, "news", kMaxNews)) {
        NewsItem item;
        item.title = utf8ToWide(launcherText(row, "title", 500, false));
        item.time = utf8ToWide(launcherText(row, "time", 100, true));
        item.color = launcherColor(row);
        item.url = launcherUrl(row, "url");
        item.body = utf8ToWide(optionalText(row, "body", 560));
        copy.news.push_back(std::move(item));
    }
}

// An integer id and a text id with the same digits are the same event.
std::string eventId(const json& row)
{
    const json& id = row.at("id");
    if (id.is_number_integer()) return std::to_string(launcherInteger(row, "id", 1, kMaxId));
    // Texts are compared byte for byte, so "07" and 7 are different events. A fraction such as 7.5
    // is not an integer and fails here with the JSON library's type error.
    return launcherText(row, "id", 100, false);
}

void readEvents(LauncherModel& copy, const json& document)
{
    std::set<std::string> seen;
    for (const json& row : launcherArray(document, "events", kMaxEvents)) {
        LauncherEvent event;
        event.id = eventId(row);
        // The id is recorded before "enabled" is looked at, so a disabled event still blocks a
        // second one with the same id.
        if (!seen.insert(event.id).second) fail("Duplicate launcher event ID");
        event.title = utf8ToWide(launcherText(row, "title", 300, false));
        event.url = launcherUrl(row, "url");
        event.color = launcherColor(row);
        // Disabled events are checked like the others but never shown.
        if (row.at("enabled").get<bool>()) copy.events.push_back(std::move(event));
    }
}

json readLinks(const json& document)
{
    const json& links = document.at("links");
    if (!links.is_object()) fail("Invalid launcher links");
    json result = json::object();
    // Each of the five keys must be present, though its text may be empty. Members with other
    // names are not carried over, because the result starts as an empty object.
    for (const char* key : kLinkKeys) result[key] = wideToUtf8(launcherUrl(links, key));
    return result;
}

}  // namespace

// The pointer refers to the caller's own storage, so it must not be used after that storage is
// reallocated or freed.
const Server* findServerById(std::span<const Server> servers, int32_t id)
{
    for (const Server& server : servers)
        if (server.id == id) return &server;
    return nullptr;
}

int64_t rosterRevisionOf(const json& document)
{
    if (!document.is_object()) return 0;
    const auto revision = document.find("revision");
    if (revision == document.end()) return 0;
    // An unsigned value is compared with the signed maximum before the cast, so a huge revision
    // cannot turn negative. The library also reports unsigned values as integers, which is why the
    // second test excludes them; an oversized one falls through to the failure.
    if (revision->is_number_unsigned() &&
        revision->get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return static_cast<int64_t>(revision->get<uint64_t>());
    if (revision->is_number_integer() && !revision->is_number_unsigned() && revision->get<int64_t>() >= 0)
        return revision->get<int64_t>();
    fail("Invalid VORN roster revision");
}

// Works in place: when a later row throws, edits to earlier rows remain in the document.
void pinMainServer(json& document)
{
    const int64_t revision = rosterRevisionOf(document);
    const std::string mainAddress = wideToUtf8(mainServerAddress.get());
    for (json& row : launcherArray(document, "servers", kMaxServers)) {
        if (launcherInteger(row, "id", 1, kMaxId) != kMainServerId) continue;
        const std::string host = launcherText(row, "host", 253, false);
        // Called for its check alone, so a missing or out-of-range port fails even where the
        // built-in one would replace it.
        launcherInteger(row, "port", 1, 65535);
        // At revision 78 the row gets the built-in host and port and a limit of 1000. At 79 a row
        // that already names the built-in host keeps its own maxOnline and only its port is set.
        // From 80 on it stays as published.
        if (revision >= kFirstRosterTrustedAsPublished) continue;
        if (revision < kFirstRosterWithMainAddress || host != mainAddress) {
            row["host"] = mainAddress;
            row["maxOnline"] = 1000;
        }
        row["port"] = mainServerPort;
    }
}

void applyLauncherDocument(LauncherModel& model, const json& document, const std::optional<std::string>& sourceUrl)
{
    if (!document.is_object()) fail("Unsupported launcher API schema");
    launcherInteger(document, "schemaVersion", 1, 1);
    // A given sourceUrl decides even when it is empty, which is not official; the settings are
    // consulted only when none was passed.
    const bool official = isOfficialLauncherApiUrl(sourceUrl ? *sourceUrl : settingsSourceUrl(model.settings));

    int64_t revision = 0;
    // For other sources the revision member is not read at all, and the model's revision becomes
    // 0.
    if (official) {
        revision = rosterRevisionOf(document);
        // An equal revision passes, so the same roster can be applied again: with 80 in the model,
        // 79 fails while 80 and 81 continue.
        if (revision < model.rosterRevision) fail("Previous VORN roster revision");
    }

    LauncherModel copy = model;
    copy.rosterRevision = revision;
    copy.servers.clear();
    copy.nicknames.clear();
    copy.news.clear();
    copy.events.clear();
    copy.selectedServer = 0;
    // Needs both models: the copy's lists are already empty, and the old records, nicknames and
    // selection come from the untouched one.
    readServers(copy, model, document, official, revision);
    readNews(copy, document);
    readEvents(copy, document);
    copy.settings["links"] = readLinks(document);
    // Runs on the copy, so a bad runtime block rejects the servers and news along with it. A
    // document without the block keeps the earlier runtime settings.
    if (const auto runtime = document.find("runtime"); runtime != document.end()) applyLauncherRuntime(copy, *runtime);
    copy.banners.assign(kLauncherDocumentBanners.begin(), kLauncherDocumentBanners.end());
    model = std::move(copy);
}

}  // namespace lc
