/*
 * Turns several sources of JSON and registry data into one filled LauncherModel. A document, read
 * from disk in isolated mode or built in code, supplies the base settings and the content lists;
 * the player's settings are merged over it, and the model's paths, nickname and arguments are
 * derived from the result. The order matters: the game path must be known before the starter
 * migration, and the server list before the selected index and the nicknames parallel to it.
 * Normal mode finishes with the registry and the cached document.
 */
#include "launcher/config/configuration_loading.h"

#include <windows.h>

#include <algorithm>
#include <string_view>

#include "builddata/launcher_api_hosts.h"
#include "builddata/main_server.h"
#include "core/files.h"
#include "core/text.h"
#include "install/manifest_mirrors.h"
#include "launcher/config/launcher_api_fetch.h"
#include "launcher/config/launcher_api_sources.h"
#include "launcher/config/nickname.h"
#include "launcher/config/registry_store.h"
#include "launcher/config/settings_document.h"

namespace lc {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kStarterProfile = "qrdstarter-vorn-v1";
constexpr const char* kStarterArguments = "-brenova -c -h {host} -p {port} -n {nickname} --launcher";
constexpr const char* kOldArguments = "{host}:{port} -n {nickname}";
constexpr const char* kDefaultNickname = "Nick_Name";
// The example nickname older builds shipped; a player never chose it.
constexpr std::wstring_view kOldExampleNickname = L"Oleg_Varnikov";
constexpr int kDefaultSelectedServer = 7;

// The maker's own test servers of the isolated preview copy (placeholders
// from the documentation address range, reaching no real server).
struct PreviewServer {
    int id;
    const char* name;
    const char* host;
    int port;
};
constexpr PreviewServer kPreviewServers[] = {
    {1, "VORN (Альфа)", "192.0.2.41", 1337},
    {2, "VORN (Бета)", "192.0.2.42", 3011},
};

// The fallback covers a missing key only. A member that is present with a type other than string,
// null included, throws the library's type error, and so does calling this on something that is
// not an object.
std::wstring wideMember(const json& object, const char* key, const char* fallback = "")
{
    return utf8ToWide(object.value(key, std::string(fallback)));
}

// The old example is compared as raw text, before normalizeNickname could alter it; it becomes the
// default nickname, and other text goes through normalization.
std::wstring loadedNickname(const std::wstring& text)
{
    if (text == kOldExampleNickname) return utf8ToWide(kDefaultNickname);
    return normalizeNickname(text);
}

// Ordinal comparison with the ignore-case flag, so the result does not depend on the user's
// locale. Whole strings are compared as written: a path with forward slashes does not equal the
// same path with backslashes.
bool sameFileName(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// A list member of the configuration document. A member of another JSON
// type (an object would otherwise be walked member by member) fails the
// loading with the library's type error, as every other wrong type does.
json::array_t listMember(const json& document, const char* key)
{
    const auto member = document.find(key);
    if (member == document.end()) return {};
    return member->get<json::array_t>();
}

// Normal mode starts from an empty object and so ends up with the built-in document. In isolated
// mode a file whose top level is an array or an empty object is replaced as a whole, not filled up
// member by member.
json configurationDocument(const fs::path& rootFolder, bool isolated)
{
    json document = isolated ? readJsonFile(rootFolder / L"config" / L"launcher.json", json::object()) : json::object();
    if (!document.is_object() || document.empty()) document = builtInLauncherDocument(isolated);
    return document;
}

void migrateStarter(LauncherModel& model, const json& documentSettings, bool isolated)
{
    // Normal mode takes the document's arguments over whatever the player's settings held.
    // Isolated mode does so only for the old template with no executable set, so custom test
    // arguments survive.
    if (!isolated || (model.arguments == utf8ToWide(kOldArguments) && model.executable.empty()))
        model.arguments = wideMember(documentSettings, "arguments");
    const fs::path game(model.gamePath);
    const std::wstring starter = (game / L"tvlstarter.exe").wstring();
    std::error_code error;
    if (model.executable.empty() && fs::is_regular_file(starter, error)) model.executable = starter;
    // An empty path, or qrdstarter.exe directly in the game folder, becomes tvlstarter.exe in that
    // folder, and the settings copy is updated with it so both agree. An executable at another
    // path is left alone.
    if (model.executable.empty() || sameFileName(model.executable, (game / L"qrdstarter.exe").wstring())) {
        model.executable = starter;
        model.settings["executable"] = wideToUtf8(starter);
    }
    model.settings["launchProfile"] = kStarterProfile;
}

Server serverFrom(const json& element)
{
    Server server;
    server.id = element.value("id", 0);
    server.name = wideMember(element, "name");
    server.host = wideMember(element, "host");
    server.port = element.value("port", 7777);
    server.color = wideMember(element, "color", "#999999");
    server.gradient = wideMember(element, "gradient");
    server.hint = wideMember(element, "hint");
    server.playing = element.value("online", 0);
    server.maxOnline = element.value("maxOnline", 1000);
    return server;
}

NewsItem newsFrom(const json& element)
{
    return {wideMember(element, "title"), wideMember(element, "time"), wideMember(element, "color", "#999999"),
            wideMember(element, "url"), wideMember(element, "body")};
}

// Keeps nicknames parallel to servers, starting from the shared nickname. A stored list counts
// only if its length matches exactly: three names for two servers are ignored altogether. In a
// matching list an entry that is not a string leaves the shared nickname in place.
void applyPerServerNicknames(LauncherModel& model)
{
    model.nicknames.assign(model.servers.size(), model.nickname);
    const auto list = model.settings.find("nicknames");
    if (list == model.settings.end() || !list->is_array() || list->size() != model.nicknames.size()) return;
    for (size_t i = 0; i < model.nicknames.size(); ++i) {
        if ((*list)[i].is_string()) model.nicknames[i] = loadedNickname(utf8ToWide((*list)[i].get<std::string>()));
    }
}

}  // namespace

ConfigurationPlaces defaultConfigurationPlaces()
{
    return {settingsFilePath(), launcherApiCachePath(), std::wstring(kLauncherRegistryKey)};
}

json builtInLauncherDocument(bool preview)
{
    const auto& hosts = launcherApiHosts.get();
    json settings = defaultServerDefaults();
    settings["nickname"] = kDefaultNickname;
    settings["selectedServer"] = 0;
    settings["arguments"] = kStarterArguments;
    settings["launchProfile"] = kStarterProfile;
    json document = {
        {"launcherApiUrl", launcherApiSources().front()},
        {"gameManifestUrl", wideToUtf8(canonicalManifestUrl())},
        {"launchProfile", kStarterProfile},
        {"settings", settings},
        {"links",
         {{"website", "https://" + hosts.webSite + "/"}, {"registration", "https://" + hosts.webSite + "/start"}}},
        {"servers", json::array({{{"id", 1},
                                  {"name", "VORN"},
                                  {"host", wideToUtf8(mainServerAddress.get())},
                                  {"port", mainServerPort},
                                  {"maxOnline", 1000},
                                  {"color", "#ff66cc"}}})},
        {"banners",
         json::array({"cached/apartments-auto-moto.png", "cached/9DF6B29ADAEA7282DD9123AA53C3C6DE00DB2E89-clean.png",
                      "cached/AE17F991EDBD8959C6EA4D104E7EC49C1ACB38D6-clean.png"})},
    };
    if (preview) {
        document["previewGamePath"] = wideToUtf8(kDefaultGamePath);
        json servers = json::array();
        for (const auto& row : kPreviewServers) {
            // No maxOnline here, so serverFrom later fills in its default of 1000.
            servers.push_back(
                {{"id", row.id}, {"name", row.name}, {"host", row.host}, {"port", row.port}, {"color", "#ff66cc"}});
        }
        document["servers"] = std::move(servers);
    }
    return document;
}

void loadLauncherConfiguration(LauncherModel& model, const fs::path& rootFolder, bool isolated,
                               const json& isolatedSettings)
{
    // Isolated mode must leave the per-user folder alone, even uncreated.
    loadLauncherConfiguration(model, rootFolder, isolated, isolatedSettings,
                              isolated ? ConfigurationPlaces{} : defaultConfigurationPlaces());
}

void loadLauncherConfiguration(LauncherModel& model, const fs::path& rootFolder, bool isolated,
                               const json& isolatedSettings, const ConfigurationPlaces& places)
{
    model = LauncherModel{};
    const json document = configurationDocument(rootFolder, isolated);

    const json user = sanitizeSettings(isolated ? isolatedSettings : readJsonFile(places.settingsFile, json::object()));
    json documentSettings = sanitizeSettings(document.value("settings", json::object()));
    if (!documentSettings.contains("links") && document.contains("links"))
        documentSettings["links"] = document["links"];

    json& settings = model.settings;
    settings = documentSettings;
    // A merge patch joins objects member by member, replaces arrays and plain values whole, and
    // deletes a member that the player's settings give as null.
    settings.merge_patch(user);
    // A player who stored only hideOnClose gets that value for hideOnGame, even over the
    // document's own hideOnGame. The test looks at user rather than the merged settings, where the
    // document's value would mask the player's choice.
    if (!user.contains("hideOnGame") && user.contains("hideOnClose")) {
        settings["hideOnGame"] = user["hideOnClose"];
    } else if (!settings.contains("hideOnGame")) {
        settings["hideOnGame"] = settings.value("hideOnClose", false);
    }
    // The document decides where content and builds come from; a player's
    // file cannot redirect them.
    settings["launcherApiUrl"] = document.value("launcherApiUrl", std::string());
    settings["gameManifestUrl"] = document.value("gameManifestUrl", std::string());
    if (!isolated) {
        settings["manifestPath"] = "";
        settings["feedUrl"] = "";
    }

    model.executable = wideMember(settings, "executable");
    model.gamePath = wideMember(settings, "gamePath");
    const fs::path executable(model.executable);
    // The folder of an absolute executable path stands in for a missing game path, so
    // C:\Games\X\a.exe gives C:\Games\X. A relative path is skipped because its parent would name
    // no fixed folder.
    if (model.gamePath.empty() && executable.is_absolute()) model.gamePath = executable.parent_path().wstring();
    if (model.gamePath.empty())
        model.gamePath = isolated ? wideMember(document, "previewGamePath", wideToUtf8(kDefaultGamePath).c_str())
                                  : std::wstring(kDefaultGamePath);
    model.nickname = loadedNickname(wideMember(settings, "nickname", kDefaultNickname));
    model.arguments = wideMember(settings, "arguments", kOldArguments);
    if (document.value("launchProfile", std::string()) == kStarterProfile)
        migrateStarter(model, documentSettings, isolated);

    for (const auto& element : listMember(document, "servers")) model.servers.push_back(serverFrom(element));
    const int last = static_cast<int>(model.servers.size()) - 1;
    const int selected = settings.value("selectedServer", kDefaultSelectedServer);
    // Two servers with the fallback 7 give last = 1 and index 1. Without servers last is -1, and
    // std::clamp must not be called with an upper bound below the lower one, hence the separate
    // zero.
    model.selectedServer = last <= 0 ? 0 : std::clamp(selected, 0, last);

    for (const auto& element : listMember(document, "news")) model.news.push_back(newsFrom(element));
    for (const auto& banner : listMember(document, "banners"))
        model.banners.push_back(utf8ToWide(banner.get<std::string>()));

    applyPerServerNicknames(model);
    // The selected index is within nicknames here, because that list has the length of servers and
    // the index was clamped to it.
    if (!model.nicknames.empty()) model.nickname = model.nicknames[static_cast<size_t>(model.selectedServer)];
    if (!isolated) model.loadRegistry(places.registryKey);

    const std::string revision = document.value("serverRosterRevision", std::string());
    if (!revision.empty()) settings["serverRosterRevision"] = revision;

    for (const auto& element : listMember(document, "events")) {
        if (!element.value("enabled", false)) continue;
        model.events.push_back({element.value("id", std::string()), wideMember(element, "title"),
                                wideMember(element, "url"), wideMember(element, "color", "#ff66cc")});
    }

    if (isolated) return;
    const std::string apiUrl = settings.value("launcherApiUrl", std::string());
    // The cache is tied to the address it came from, so without an address there is nothing to
    // match it against.
    if (apiUrl.empty()) return;
    try {
        // The player's stored selection and nicknames win over the cache's.
        if (loadCachedDocument(model, places.cacheFile, apiUrl)) model.loadRegistry(places.registryKey);
    } catch (...) {
        // A damaged cache or registry must never keep the launcher from starting.
    }
}

}  // namespace lc
