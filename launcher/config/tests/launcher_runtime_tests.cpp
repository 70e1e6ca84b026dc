/*
 * Checks how a runtime block received as JSON is validated and merged into a launcher model. A
 * shared valid block and a model with older settings are the starting point; table rows break one
 * thing at a time and compare the exception text, and the remaining tests read the settings after
 * a successful merge. The central rule is that new server defaults replace untouched options,
 * while options the player changed are marked in userOverrides and kept. A refused block must
 * leave the model as it was, also when it arrives inside a whole launcher document.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/text.h"
#include "install/manifest_mirrors.h"
#include "launcher/config/launcher_document.h"
#include "launcher/config/launcher_runtime.h"

namespace {

using nlohmann::json;

// Width 900 and speed limit 50 differ from the project defaults of 864 and 0, so a test can tell
// which set was applied. The eight flags equal the project ones.
json validDefaults()
{
    return {{"disableFoliage", true}, {"useEnb", false},         {"hideOnGame", false},  {"runAs", false},
            {"streamMode", false},    {"directXWrapper", false}, {"replaceHelp", false}, {"queryServer", true},
            {"windowWidthDip", 900},  {"speedLimit", 50}};
}

// Returned by value, so each caller can damage its own block. The extra top-level key "ignored" is
// part of a valid block: unknown keys are tolerated here, whereas an extra key inside "defaults"
// is refused.
json validRuntime()
{
    return {{"schemaVersion", 1},
            {"launchProfile", "qrdstarter-vorn-v1"},
            {"arguments", "-n {nickname} -p {port} -h {host} -brenova"},
            {"gameManifestUrl", "https://builds.example.invalid/game/manifest.json?r=3"},
            {"defaults", validDefaults()},
            {"apiRefreshSeconds", 120},
            {"queryIntervalSeconds", 30},
            {"heroTitle", "Добро пожаловать"},
            {"heroText", "Текст"},
            {"footerText", "Подвал"},
            {"ignored", {1, 2}}};
}

// Holds one setting that a merge must keep (gamePath) and two it must blank (manifestPath and
// feedUrl). The arguments differ from those of the valid block, so a replacement is visible.
lc::LauncherModel liveModel()
{
    lc::LauncherModel model;
    model.settings = {{"gamePath", "C:\\Games"}, {"manifestPath", "C:\\m.json"}, {"feedUrl", "https://f.invalid/"}};
    model.arguments = L"{host}:{port} -n {nickname}";
    return model;
}

// Flattens the settings and the arguments into one string for before-and-after comparison. Other
// model fields are not covered, so a test that cares about servers has to check them itself.
std::string describe(const lc::LauncherModel& m)
{
    return m.settings.dump() + "|" + lc::wideToUtf8(m.arguments);
}

// An empty result stands for "nothing was thrown", which lets accepted and refused rows share one
// comparison. Exceptions not derived from std::exception pass through and fail the test.
std::string messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

TEST(StarterArguments, TemplateRules)
{
    // Order and extra blanks or tabs are free, and -c and --launcher may be left out, but the
    // other four switches are required. Each switch with a value takes exactly its own
    // placeholder: "-h {port}", a literal address and a bare "-n" at the end all give the
    // substitution error. A placeholder with no switch before it, or any other word such as "&",
    // is unsupported.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"-brenova -c -h {host} -p {port} -n {nickname} --launcher", ""},
        {"  -n {nickname}\t-p {port} -h {host}   -brenova ", ""},
        {"-brenova -h {host} -p {port}", "Missing starter parameter"},
        {"-h {host} -p {port} -n {nickname}", "Missing starter parameter"},
        {"", "Missing starter parameter"},
        {"-brenova -brenova -h {host} -p {port} -n {nickname}", "Duplicate starter parameter"},
        {"-brenova -h {host} -h {host} -p {port} -n {nickname}", "Duplicate starter parameter"},
        {"-brenova -c -c -h {host} -p {port} -n {nickname}", "Duplicate starter parameter"},
        {"-brenova -h {port} -p {port} -n {nickname}", "Invalid starter substitution"},
        {"-brenova -h {host} -p {port} -n", "Invalid starter substitution"},
        {"-brenova -h 127.0.0.1 -p {port} -n {nickname}", "Invalid starter substitution"},
        {"-brenova {host} -h {host} -p {port} -n {nickname}", "Unsupported starter parameter"},
        {"-brenova -h {host} -p {port} -n {nickname} -z", "Unsupported starter parameter"},
        {"-brenova -h {host} -p {port} -n {nickname} & calc", "Unsupported starter parameter"},
    };
    for (const auto& [argumentTemplate, expected] : cases)
        EXPECT_EQ(messageOf([&] { lc::validateStarterArguments(argumentTemplate); }), expected) << argumentTemplate;
}

// One table row: the change is applied to a fresh valid block, and an empty expected text means
// the block must be accepted.
struct RuntimeCase {
    const char* name;
    std::function<void(json&)> change;
    std::string expected;
};

const std::vector<RuntimeCase>& runtimeCases()
{
    // Rows sit on the edges of the limits: refresh 14 is refused and 600 accepted, query interval
    // 121 refused and 5 accepted. Number type counts as well as value, so a speed limit of 5.0 is
    // refused though it is whole. The long template has 42 characters plus 480 spaces, 522 in all;
    // blanks are otherwise legal in a template, so length alone causes that refusal.
    static const std::vector<RuntimeCase> cases = {
        {"valid", [](json&) {}, ""},
        {"not_an_object", [](json& r) { r = "runtime"; }, "Unsupported launcher runtime"},
        {"schema_2", [](json& r) { r["schemaVersion"] = 2; }, "Runtime value outside range"},
        {"schema_fraction", [](json& r) { r["schemaVersion"] = 1.5; }, "Invalid runtime integer"},
        {"schema_missing", [](json& r) { r.erase("schemaVersion"); },
         "[json.exception.out_of_range.403] key 'schemaVersion' not found"},
        {"other_profile", [](json& r) { r["launchProfile"] = "other"; }, "Unsupported launcher runtime"},
        {"profile_51_units", [](json& r) { r["launchProfile"] = std::string(51, 'q'); }, "Invalid runtime text"},
        {"profile_number", [](json& r) { r["launchProfile"] = 1; },
         "[json.exception.type_error.302] type must be string, but is number"},
        {"bad_template", [](json& r) { r["arguments"] = "-h {host} -p {port} -n {nickname}"; },
         "Missing starter parameter"},
        {"template_beyond_512_units",
         [](json& r) { r["arguments"] = "-brenova -h {host} -p {port} -n {nickname}" + std::string(480, ' '); },
         "Invalid runtime text"},
        {"manifest_http", [](json& r) { r["gameManifestUrl"] = "http://a.invalid/m.json"; },
         "Invalid HTTPS game manifest URL"},
        {"manifest_fragment", [](json& r) { r["gameManifestUrl"] = "https://a.invalid/m.json#x"; },
         "Invalid HTTPS game manifest URL"},
        {"manifest_credentials", [](json& r) { r["gameManifestUrl"] = "https://u:p@a.invalid/m.json"; },
         "Invalid HTTPS game manifest URL"},
        {"manifest_short", [](json& r) { r["gameManifestUrl"] = "https:/"; }, "Invalid HTTPS game manifest URL"},
        {"manifest_bare_scheme", [](json& r) { r["gameManifestUrl"] = "https://"; }, "Invalid HTTPS game manifest URL"},
        {"manifest_backslash", [](json& r) { r["gameManifestUrl"] = "https://a.invalid\\m.json"; },
         "Invalid HTTPS game manifest URL"},
        {"manifest_empty", [](json& r) { r["gameManifestUrl"] = ""; }, "Invalid runtime text"},
        {"defaults_array", [](json& r) { r["defaults"] = json::array(); }, "Invalid launcher defaults"},
        {"defaults_eleven", [](json& r) { r["defaults"]["crowdPerformance"] = true; }, "Invalid launcher defaults"},
        {"defaults_nine_and_another",
         [](json& r) {
             // Removing one option and adding another keeps the count at ten, so a check on the
             // count alone would let this through; the lookup of the missing key is what refuses
             // it.
             r["defaults"].erase("runAs");
             r["defaults"]["crowdPerformance"] = true;
         },
         "[json.exception.out_of_range.403] key 'runAs' not found"},
        {"flag_zero", [](json& r) { r["defaults"]["useEnb"] = 0; }, "Invalid runtime flag"},
        {"flag_text", [](json& r) { r["defaults"]["queryServer"] = "true"; }, "Invalid runtime flag"},
        {"width_1601", [](json& r) { r["defaults"]["windowWidthDip"] = 1601; }, "Runtime value outside range"},
        {"width_600", [](json& r) { r["defaults"]["windowWidthDip"] = 600; }, ""},
        {"speed_10001", [](json& r) { r["defaults"]["speedLimit"] = 10001; }, "Runtime value outside range"},
        {"speed_fraction", [](json& r) { r["defaults"]["speedLimit"] = 5.0; }, "Invalid runtime integer"},
        {"refresh_14", [](json& r) { r["apiRefreshSeconds"] = 14; }, "Runtime value outside range"},
        {"refresh_600", [](json& r) { r["apiRefreshSeconds"] = 600; }, ""},
        {"refresh_huge_unsigned", [](json& r) { r["apiRefreshSeconds"] = 18446744073709551615ull; },
         "Runtime value outside range"},
        {"query_121", [](json& r) { r["queryIntervalSeconds"] = 121; }, "Runtime value outside range"},
        {"query_5", [](json& r) { r["queryIntervalSeconds"] = 5; }, ""},
        {"hero_title_empty", [](json& r) { r["heroTitle"] = ""; }, "Invalid runtime text"},
        {"hero_title_80_cyrillic",
         [](json& r) {
             // Clears the valid title first, since the loop appends to what is there. The result
             // is 80 characters but 160 bytes in UTF-8 and is accepted, while 81 ASCII letters are
             // refused in the next row: the limit does not count bytes.
             r["heroTitle"] = "";
             for (int i = 0; i < 80; ++i) r["heroTitle"] = r["heroTitle"].get<std::string>() + "Ж";
         },
         ""},
        {"hero_title_81_units", [](json& r) { r["heroTitle"] = std::string(81, 'a'); }, "Invalid runtime text"},
        {"hero_text_control", [](json& r) { r["heroText"] = "a\nb"; }, "Invalid runtime text"},
        {"footer_missing", [](json& r) { r.erase("footerText"); },
         "[json.exception.out_of_range.403] key 'footerText' not found"},
        {"footer_invalid_utf8", [](json& r) { r["footerText"] = "\xFF"; }, "Invalid UTF-8"},
    };
    return cases;
}

// Keeps the case's name, not its bytes, in the test listing.
void PrintTo(const RuntimeCase& c, std::ostream* out)
{
    *out << c.name;
}

// Empty on purpose: the rows carry all the data, and GoogleTest builds a new fixture object for
// each one.
class LauncherRuntimeCases : public testing::TestWithParam<RuntimeCase> {};

TEST_P(LauncherRuntimeCases, AcceptedOrRefusedWithItsMessageLeavingTheModelUntouched)
{
    json runtime = validRuntime();
    GetParam().change(runtime);
    const lc::LauncherModel live = liveModel();
    // The merge works on a copy, so the reference state stays available for the comparison below.
    lc::LauncherModel model = live;
    EXPECT_EQ(messageOf([&] { lc::applyLauncherRuntime(model, runtime); }), GetParam().expected);
    // Accepted rows do change the model, so the comparison applies to refusals. It catches a merge
    // that writes early fields before a later one, such as the footer, turns out to be bad.
    if (!GetParam().expected.empty()) {
        EXPECT_EQ(describe(model), describe(live));
    }
}

// Row names become part of the test names, so they must be unique and made of letters, digits and
// underscores; GoogleTest rejects others at start-up.
INSTANTIATE_TEST_SUITE_P(Table, LauncherRuntimeCases, testing::ValuesIn(runtimeCases()),
                         [](const testing::TestParamInfo<RuntimeCase>& info) { return std::string(info.param.name); });

TEST(LauncherRuntime, WritesTheBlockIntoTheSettings)
{
    lc::LauncherModel model = liveModel();
    lc::applyLauncherRuntime(model, validRuntime());
    const json& s = model.settings;
    // The defaults are stored as a block, for comparison with the next document, and also copied
    // to the top level as the values in effect.
    EXPECT_EQ(s["serverDefaults"], validDefaults());
    // The live model had none of the ten options set, so there is no player choice to mark.
    EXPECT_EQ(s["userOverrides"], json::object());
    EXPECT_EQ(s["speedLimit"], 50);
    EXPECT_EQ(s["windowWidthDip"], 900);
    EXPECT_EQ(s["gameManifestUrl"], "https://builds.example.invalid/game/manifest.json?r=3");
    EXPECT_EQ(s["launchProfile"], "qrdstarter-vorn-v1");
    EXPECT_EQ(s["arguments"], "-n {nickname} -p {port} -h {host} -brenova");
    // The template is kept twice, as UTF-8 in the settings and as wide text in the model, and both
    // must change together.
    EXPECT_EQ(model.arguments, L"-n {nickname} -p {port} -h {host} -brenova");
    // These two older sources are set to empty strings, not erased, so the keys remain readable.
    EXPECT_EQ(s["manifestPath"], "");
    EXPECT_EQ(s["feedUrl"], "");
    EXPECT_EQ(s["apiRefreshSeconds"], 120);
    EXPECT_EQ(s["queryIntervalSeconds"], 30);
    EXPECT_EQ(s["heroTitle"], "Добро пожаловать");
    EXPECT_EQ(s["heroText"], "Текст");
    EXPECT_EQ(s["footerText"], "Подвал");
    EXPECT_EQ(s["gamePath"], "C:\\Games");
    EXPECT_FALSE(s.contains("ignored"));
}

TEST(LauncherRuntime, AnOfficialManifestUrlBecomesThePrimaryOne)
{
    // The expected address is taken from the code under test, with just its path ending fixed
    // here, so the host can change without touching this test.
    const std::string primary = lc::wideToUtf8(lc::canonicalManifestUrl());
    ASSERT_TRUE(primary.ends_with("/tv/game/tvl-manifest.json"));
    // The second form carries a query that must disappear: "?r=20261123" is dropped for an
    // official address, while the unrelated address in the previous test keeps its "?r=3".
    for (const std::string& given : {primary, primary + "?r=20261123"}) {
        ASSERT_TRUE(lc::isOfficialManifestUrl(given)) << given;
        json runtime = validRuntime();
        runtime["gameManifestUrl"] = given;
        lc::LauncherModel model = liveModel();
        lc::applyLauncherRuntime(model, runtime);
        EXPECT_EQ(model.settings["gameManifestUrl"], primary) << given;
    }
}

// How new server defaults meet what the player chose. Each row gives the
// settings before (the option's value, the previous server default and its
// override mark; null = absent) and the new default, and the expected value
// and mark afterwards.
TEST(LauncherRuntime, ServerDefaultsMoveWhileEveryOptionThePlayerChoseStays)
{
    struct Case {
        const char* name;
        const char* key;
        json current;
        json previousDefault;
        json mark;
        json newDefault;
        json expectedValue;
        json expectedMark;
    };
    // An option counts as the player's when its mark is true or when its value differs from the
    // previous server default. With useEnb at true against an old default of false, the value
    // stays and a mark is added; speedLimit at 0 against 0 moves to 50. If the option or its
    // previous default is absent there is nothing to compare, so the server's value is taken
    // unmarked. A mark of false or "yes" does not protect the option, yet it is left in place.
    const std::vector<Case> cases = {
        {"player_changed_new_default_same", "useEnb", true, false, nullptr, false, true, true},
        {"player_changed_new_default_follows", "useEnb", true, false, nullptr, true, true, true},
        {"never_changed_follows_server", "speedLimit", 0, 0, nullptr, 50, 50, nullptr},
        {"marked_stays_even_when_equal_now", "speedLimit", 0, 0, true, 50, 0, true},
        {"mark_false_follows_server", "runAs", false, false, false, true, true, false},
        {"absent_option_gets_default", "hideOnGame", nullptr, false, nullptr, true, true, nullptr},
        {"absent_previous_default_no_mark", "streamMode", true, nullptr, nullptr, false, false, nullptr},
        {"mark_of_another_type_is_no_mark", "replaceHelp", false, false, "yes", true, true, "yes"},
    };
    for (const Case& c : cases) {
        lc::LauncherModel model = liveModel();
        json previous = validDefaults();
        // All options start equal to the previous defaults, and the row's key is adjusted
        // afterwards. Any extra mark found at the end would therefore belong to an option nobody
        // changed.
        model.settings.update(validDefaults());  // follows the server
        if (c.previousDefault.is_null())
            previous.erase(c.key);
        else
            previous[c.key] = c.previousDefault;
        model.settings["serverDefaults"] = previous;
        if (c.current.is_null())
            model.settings.erase(c.key);
        else
            model.settings[c.key] = c.current;
        model.settings["userOverrides"] = json::object();
        if (!c.mark.is_null()) model.settings["userOverrides"][c.key] = c.mark;

        json runtime = validRuntime();
        runtime["defaults"] = validDefaults();
        runtime["defaults"][c.key] = c.newDefault;
        lc::applyLauncherRuntime(model, runtime);

        const json& s = model.settings;
        // A missing key reads as null here, which matches the null used for "absent" in the table.
        EXPECT_EQ(s.value(c.key, json()), c.expectedValue) << c.name;
        EXPECT_EQ(s["userOverrides"].value(c.key, json()), c.expectedMark) << c.name;
        EXPECT_EQ(s["serverDefaults"], runtime["defaults"]) << c.name;
        // Options nobody touched follow the server silently.
        EXPECT_EQ(s["userOverrides"].size(), c.expectedMark.is_null() ? 0u : 1u) << c.name;
    }
}

TEST(LauncherRuntime, WithoutStoredDefaultsTheProjectDefaultsAreThePreviousOnes)
{
    // The live model holds no options, so the two set below are the ones that can be compared.
    // useEnb is true against the project's false and becomes a player choice; width 864 equals the
    // project value and moves to the server's 900.
    lc::LauncherModel model = liveModel();
    model.settings["useEnb"] = true;              // differs from the project default false
    model.settings["windowWidthDip"] = 864;       // equals the project default
    model.settings["serverDefaults"] = "broken";  // not an object
    model.settings["userOverrides"] = 3;          // not an object
    lc::applyLauncherRuntime(model, validRuntime());
    EXPECT_EQ(model.settings["useEnb"], true);
    EXPECT_EQ(model.settings["windowWidthDip"], 900);
    // The unusable value 3 is replaced by a proper object holding the one new mark.
    EXPECT_EQ(model.settings["userOverrides"], (json{{"useEnb", true}}));
}

TEST(LauncherRuntime, MarksPersistAcrossLaterDocuments)
{
    lc::LauncherModel model = liveModel();
    model.settings["serverDefaults"] = validDefaults();
    model.settings.update(validDefaults());
    model.settings["disableFoliage"] = false;  // the player's choice
    // The first merge finds false against a stored default of true, keeps false and records the
    // mark.
    lc::applyLauncherRuntime(model, validRuntime());
    json flipped = validRuntime();
    flipped["defaults"]["disableFoliage"] = false;  // the server now agrees
    // After this merge the setting and the stored default are both false, so comparing values no
    // longer reveals a choice. Just the mark from the first merge can keep the option at false
    // when the default returns to true below; dropping marks on agreement would break that.
    lc::applyLauncherRuntime(model, flipped);
    flipped["defaults"]["disableFoliage"] = true;  // and changes its mind again
    lc::applyLauncherRuntime(model, flipped);
    EXPECT_EQ(model.settings["disableFoliage"], false);
    EXPECT_EQ(model.settings["userOverrides"], (json{{"disableFoliage", true}}));
}

TEST(LauncherRuntime, ARuntimeFailureRefusesTheWholeDocument)
{
    lc::LauncherModel live;
    live.settings = {{"launcherApiUrl", "https://content.example.invalid/x.json"}};
    live.servers.resize(1);
    live.servers[0].id = 4;
    live.nicknames = {L"Old_Nick"};
    // The document would replace server 4 with server 5, so a partial merge is easy to spot.
    json document = {
        {"schemaVersion", 1},
        {"servers", {{{"id", 5}, {"name", "n"}, {"host", "h"}, {"port", 1}, {"maxOnline", 1}, {"color", "#000000"}}}},
        {"news", json::array()},
        {"events", json::array()},
        {"links", {{"website", ""}, {"forum", ""}, {"store", ""}, {"help", ""}, {"registration", ""}}},
        {"runtime", validRuntime()}};
    // The one fault is put in the runtime block; the servers, news, events and links stay valid,
    // and still none of the document may be applied.
    document["runtime"]["heroText"] = "";
    lc::LauncherModel model = live;
    EXPECT_EQ(messageOf([&] { lc::applyLauncherDocument(model, document); }), "Invalid runtime text");
    EXPECT_EQ(model.servers.size(), 1u);
    EXPECT_EQ(model.servers[0].id, 4);
    EXPECT_EQ(model.settings, live.settings);

    // Repairing just the runtime block makes the same document pass, which proves that the refusal
    // came from there and that a refused model can still take a later document.
    document["runtime"] = validRuntime();
    lc::applyLauncherDocument(model, document);
    EXPECT_EQ(model.servers[0].id, 5);
    EXPECT_EQ(model.settings["heroTitle"], "Добро пожаловать");
    EXPECT_EQ(model.settings["speedLimit"], 50);
}

}  // namespace
