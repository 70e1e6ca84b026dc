/*
 * Validates the runtime block of a launcher document and merges it into the model's settings.
 * Profile, arguments, manifest address and defaults are checked before the model is copied; the
 * remaining values are read straight into the copy, which replaces the model last, so a throw at
 * either stage changes nothing. New defaults are weighed against the current settings and the
 * previous defaults to keep the player's choices. That memory lives in the settings as
 * serverDefaults and userOverrides and carries over to the next merge.
 */
#include "launcher/config/launcher_runtime.h"

#include <algorithm>
#include <array>
#include <set>
#include <sstream>
#include <stdexcept>

#include "core/text.h"
#include "install/manifest_mirrors.h"

namespace lc {
namespace {

using nlohmann::json;

[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}

constexpr std::array<const char*, 8> kDefaultFlags = {"disableFoliage", "useEnb",         "hideOnGame",  "runAs",
                                                      "streamMode",     "directXWrapper", "replaceHelp", "queryServer"};
// The eight flags plus windowWidthDip and speedLimit, ten in all. The count is compared exactly,
// so another non-flag default must raise the 2 as well.
constexpr std::size_t kDefaultsMembers = kDefaultFlags.size() + 2;

struct Substitution {
    std::string_view option;
    std::string_view placeholder;
};
// Each of these options must be followed directly by its own placeholder as a separate token.
constexpr std::array<Substitution, 3> kSubstitutions = {{{"-h", "{host}"}, {"-p", "{port}"}, {"-n", "{nickname}"}}};
constexpr std::array<std::string_view, 3> kStandaloneOptions = {"-brenova", "-c", "--launcher"};
// The other two accepted options, -c and --launcher, may be left out.
constexpr std::array<std::string_view, 4> kRequiredOptions = {"-brenova", "-h", "-p", "-n"};

struct InterfaceText {
    const char* key;
    std::size_t maxUnits;
};
constexpr std::array<InterfaceText, 3> kInterfaceTexts = {{{"heroTitle", 80}, {"heroText", 200}, {"footerText", 100}}};

bool hasControlByte(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// Stricter than the check of ordinary document links: plain http, an empty text and a # anywhere
// in the address are refused.
void checkManifestUrl(std::string_view url)
{
    constexpr std::string_view scheme = "https://";
    if (!url.starts_with(scheme)) fail("Invalid HTTPS game manifest URL");
    const std::string_view rest = url.substr(scheme.size());
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.empty() || authority.find('@') != std::string_view::npos ||
        url.find_first_of("\\ \t\r\n#") != std::string_view::npos)
        fail("Invalid HTTPS game manifest URL");
}

json readDefaults(const json& runtime)
{
    const json& defaults = runtime.at("defaults");
    // The exact count together with a lookup of every known name rules out unknown members: with
    // ten members of which one is misspelt, at() throws for the name that is absent.
    if (!defaults.is_object() || defaults.size() != kDefaultsMembers) fail("Invalid launcher defaults");
    json result = json::object();
    for (const char* flag : kDefaultFlags) {
        const json& value = defaults.at(flag);
        if (!value.is_boolean()) fail("Invalid runtime flag");
        result[flag] = value;
    }
    result["windowWidthDip"] = runtimeInteger(defaults, "windowWidthDip", 600, 1600);
    result["speedLimit"] = runtimeInteger(defaults, "speedLimit", 0, 10000);
    return result;
}

// New server defaults over the settings: an option whose value differs from
// the previous server default was chosen by the player and is marked for
// good; every unmarked option follows the server.
void mergeServerDefaults(json& settings, const json& defaults)
{
    const auto previousMember = settings.find("serverDefaults");
    // Until server defaults have been stored, or when the stored member is not an object, the
    // project's own defaults are the baseline.
    const json previous =
        previousMember != settings.end() && previousMember->is_object() ? *previousMember : defaultServerDefaults();
    const auto overridesMember = settings.find("userOverrides");
    json overrides =
        overridesMember != settings.end() && overridesMember->is_object() ? *overridesMember : json::object();

    for (const auto& [key, value] : defaults.items()) {
        const auto current = settings.find(key);
        const auto before = previous.find(key);
        // With a previous speedLimit of 0 and a setting of 50, the option is marked and keeps 50
        // when the server sends 100; had the setting still been 0, it would become 100. An option
        // absent from the settings gets no new mark. Marks are never removed here, even when the
        // setting equals the default again.
        if (current != settings.end() && before != previous.end() && *current != *before) overrides[key] = true;
        // Looked up after the assignment above, so a mark made in this very pass already protects
        // the option.
        const auto mark = overrides.find(key);
        if (mark == overrides.end() || *mark != true) settings[key] = value;
    }
    // The baseline for the next merge. If it stayed at the old values, an option that had just
    // followed the server from 0 to 100 would next time look like the player's choice.
    settings["serverDefaults"] = defaults;
    settings["userOverrides"] = std::move(overrides);
}

}  // namespace

int64_t runtimeInteger(const json& object, const char* key, int64_t minimum, int64_t maximum)
{
    const json& value = object.at(key);
    if (value.is_number_unsigned()) {
        // Above the signed range is above every bound, never a wrapped negative.
        if (value.get<uint64_t>() > static_cast<uint64_t>(maximum)) fail("Runtime value outside range");
    } else if (!value.is_number_integer()) {
        fail("Invalid runtime integer");
    }
    const int64_t number = value.get<int64_t>();
    if (number < minimum || number > maximum) fail("Runtime value outside range");
    return number;
}

std::string runtimeText(const json& object, const char* key, std::size_t maxUnits)
{
    std::string text = object.at(key).get<std::string>();
    // Unlike launcherText this has no way to allow an empty text, so every runtime text must have
    // content.
    if (text.empty() || hasControlByte(text) || utf8ToWide(text).size() > maxUnits) fail("Invalid runtime text");
    return text;
}

void validateStarterArguments(std::string_view argumentTemplate)
{
    std::istringstream stream{std::string(argumentTemplate)};
    std::set<std::string> seen;
    std::string token;
    // Tokens are split at whitespace and the options may come in any order. "-brenova -h {host} -p
    // {port} -n {nickname}" passes; "-h {port}" fails on the wrong placeholder, and "-h" at the
    // end fails because nothing follows it.
    while (stream >> token) {
        if (seen.count(token)) fail("Duplicate starter parameter");
        const auto substitution = std::find_if(kSubstitutions.begin(), kSubstitutions.end(),
                                               [&](const Substitution& s) { return s.option == token; });
        if (substitution != kSubstitutions.end()) {
            std::string placeholder;
            if (!(stream >> placeholder) || placeholder != substitution->placeholder)
                fail("Invalid starter substitution");
        } else if (std::find(kStandaloneOptions.begin(), kStandaloneOptions.end(), token) == kStandaloneOptions.end()) {
            fail("Unsupported starter parameter");
        }
        // Only the option is recorded. Its placeholder was consumed with it, so a placeholder
        // standing alone is refused as an unsupported parameter.
        seen.insert(token);
    }
    for (std::string_view required : kRequiredOptions)
        if (!seen.count(std::string(required))) fail("Missing starter parameter");
}

void applyLauncherRuntime(LauncherModel& model, const json& runtime)
{
    if (!runtime.is_object()) fail("Unsupported launcher runtime");
    runtimeInteger(runtime, "schemaVersion", 1, 1);
    if (runtimeText(runtime, "launchProfile", 50) != kRuntimeLaunchProfile) fail("Unsupported launcher runtime");
    const std::string arguments = runtimeText(runtime, "arguments", 512);
    validateStarterArguments(arguments);
    const std::string manifestUrl = runtimeText(runtime, "gameManifestUrl", 2048);
    checkManifestUrl(manifestUrl);
    const json defaults = readDefaults(runtime);

    LauncherModel copy = model;
    json& settings = copy.settings;
    mergeServerDefaults(settings, defaults);
    // A recognised official address is stored in its canonical form; any other address that passed
    // the check is stored as published.
    settings["gameManifestUrl"] = isOfficialManifestUrl(manifestUrl) ? wideToUtf8(canonicalManifestUrl()) : manifestUrl;
    settings["launchProfile"] = kRuntimeLaunchProfile;
    settings["arguments"] = arguments;
    // Values these two held before are dropped with each applied runtime block.
    settings["manifestPath"] = "";
    settings["feedUrl"] = "";
    // The template is kept twice, as UTF-8 in the settings and as wide text in the model, and both
    // have to change together.
    copy.arguments = utf8ToWide(arguments);
    settings["apiRefreshSeconds"] = runtimeInteger(runtime, "apiRefreshSeconds", 15, 600);
    settings["queryIntervalSeconds"] = runtimeInteger(runtime, "queryIntervalSeconds", 5, 120);
    // All three texts are required, and a missing or overlong one discards the copy with
    // everything already merged into it.
    for (const auto& [key, units] : kInterfaceTexts) settings[key] = runtimeText(runtime, key, units);
    model = std::move(copy);
}

}  // namespace lc
