#include "launcher/config/settings_document.h"

#include <cstdint>
#include <limits>

#include "core/files.h"
#include "core/text.h"
#include "launcher/config/launcher_model.h"
#include "launcher/config/registry_store.h"

namespace lc {
namespace {

// A JSON integer within [low, high], whichever form (signed or unsigned) the
// parser chose for it; a number with a fraction never counts.
bool isIntegerIn(const nlohmann::json& value, int64_t low, int64_t high)
{
    if (value.is_number_unsigned()) {
        const uint64_t v = value.get<uint64_t>();
        return (low <= 0 || v >= static_cast<uint64_t>(low)) && v <= static_cast<uint64_t>(high);
    }
    if (value.is_number_integer()) {
        const int64_t v = value.get<int64_t>();
        return v >= low && v <= high;
    }
    return false;
}

template <int64_t Low, int64_t High>
bool integerIn(const nlohmann::json& value)
{
    return isIntegerIn(value, Low, High);
}

constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

bool isString(const nlohmann::json& value)
{
    return value.is_string();
}
bool isBoolean(const nlohmann::json& value)
{
    return value.is_boolean();
}
bool isArray(const nlohmann::json& value)
{
    return value.is_array();
}
bool isObject(const nlohmann::json& value)
{
    return value.is_object();
}

template <class Rule>
void eraseInvalidMembers(nlohmann::json& object, Rule keeps)
{
    for (auto member = object.begin(); member != object.end();) {
        if (keeps(*member))
            ++member;
        else
            member = object.erase(member);
    }
}

}  // namespace

std::filesystem::path settingsFilePath(const KnownFolderLookup& lookup)
{
    return userDataFolder(lookup) / L"settings.json";
}

nlohmann::json sanitizeSettings(nlohmann::json settings)
{
    if (!settings.is_object()) return nlohmann::json::object();

    eraseInvalidSettings(
        settings, {"executable", "gamePath", "nickname", "arguments", "gpuName", "helpImage", "serverRosterRevision"},
        isString);
    eraseInvalidSettings(
        settings,
        {"disableFoliage", "useEnb", "hideOnGame", "hideOnClose", "runAs", "streamMode", "directXWrapper",
         "replaceHelp", "queryServer", "crowdPerformance", "graphicsPending", "interfacePending"},
        isBoolean);
    eraseInvalidSettings(settings, {"selectedServer", "selectedServerId", "speedLimit", "windowWidthDip"},
                         integerIn<kInt32Min, kInt32Max>);
    eraseInvalidSettings(settings, {"apiRefreshSeconds"}, integerIn<15, 600>);
    eraseInvalidSettings(settings, {"queryIntervalSeconds"}, integerIn<5, 120>);
    eraseInvalidSettings(settings, {"nicknames"}, isArray);
    eraseInvalidSettings(settings, {"links", "userOverrides", "serverDefaults"}, isObject);

    if (const auto overrides = settings.find("userOverrides"); overrides != settings.end())
        eraseInvalidMembers(*overrides, isBoolean);
    if (const auto links = settings.find("links"); links != settings.end()) eraseInvalidMembers(*links, isString);
    return settings;
}

void LauncherModel::save() const
{
    save(settingsFilePath(), kLauncherRegistryKey);
}

void LauncherModel::save(const std::filesystem::path& settingsFile, std::wstring_view registryKey) const
{
    // The whole document is built before anything is written, so a model
    // whose selection lies outside its nickname list writes nothing at all.
    nlohmann::json document = settings;
    document["gamePath"] = wideToUtf8(gamePath);
    document["nickname"] = wideToUtf8(nickname);
    document["selectedServer"] = selectedServer;
    if (selectedServer >= 0 && static_cast<size_t>(selectedServer) < servers.size())
        document["selectedServerId"] = servers[static_cast<size_t>(selectedServer)].id;
    document["executable"] = wideToUtf8(executable);
    document["arguments"] = wideToUtf8(arguments);

    nlohmann::json list = nlohmann::json::array();
    for (const std::wstring& entry : nicknames) list.push_back(wideToUtf8(entry));
    // The player may have edited only the current nickname since the list
    // was last in step; it belongs to the selected server. A negative index
    // becomes a huge one here, so at() refuses it like any other.
    if (!list.empty()) list.at(static_cast<size_t>(static_cast<int64_t>(selectedServer))) = document["nickname"];
    document["nicknames"] = std::move(list);

    writeJsonAtomic(settingsFile, document);
    saveRegistry(registryKey);
}

}  // namespace lc
