/*
 * Checks both directions of the launcher's settings: what sanitizeSettings lets through from a
 * parsed document, and what the model's save writes to the file and the registry. The sanitizer
 * cases are pairs of JSON texts, where a member of the wrong kind disappears and its neighbours
 * stay. The save tests run in a temporary folder and a scratch registry key, except for one that
 * uses the default places. Failures forced at different points show the order a save keeps:
 * nickname list first, then the file, then the registry.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/files.h"
#include "core/folders.h"
#include "core/win_error.h"
#include "launcher/config/launcher_model.h"
#include "launcher/config/registry_store.h"
#include "launcher/config/settings_document.h"
#include "launcher/config/tests/registry_scratch.h"
#include "testing/temp_folder.h"

namespace {

using lc::testing::ScratchRegistryKey;
using lc::testing::TempFolder;
using nlohmann::json;

// The members are plain pointers and own nothing. Tests that build their text with c_str() on a
// temporary string must pass the case straight to expectSanitized, because the text is gone once
// that statement ends.
struct SanitizeCase {
    const char* what;
    const char* in;
    const char* out;
};

void expectSanitized(const SanitizeCase& c)
{
    SCOPED_TRACE(c.what);
    // Both sides are compared as parsed values, so spacing and the order of members in the case
    // texts do not matter.
    EXPECT_EQ(lc::sanitizeSettings(json::parse(c.in)), json::parse(c.out)) << c.in;
}

TEST(SettingsSanitizer, AnythingButAnObjectBecomesEmpty)
{
    for (const char* in : {"null", "[]", "[{\"nickname\": \"A_B\"}]", "42", "2.5", "\"settings\"", "true"}) {
        SCOPED_TRACE(in);
        const json out = lc::sanitizeSettings(json::parse(in));
        // Both checks are needed: null and an empty array also count as empty, so emptiness alone
        // would let them pass unchanged.
        EXPECT_TRUE(out.is_object() && out.empty());
    }
    EXPECT_EQ(lc::sanitizeSettings(json::object()), json::object());
}

TEST(SettingsSanitizer, TextKeysMustBeStrings)
{
    for (const char* key :
         {"executable", "gamePath", "nickname", "arguments", "gpuName", "helpImage", "serverRosterRevision"}) {
        const std::string k = key;
        expectSanitized({key, ("{\"" + k + "\": \"Текст\", \"other\": 1}").c_str(),
                         ("{\"" + k + "\": \"Текст\", \"other\": 1}").c_str()});
        // The extra member must survive each time, which shows that a bad value costs only its own
        // key. A null is dropped as well and does not turn into an empty string.
        for (const char* bad : {"1", "true", "null", "[\"x\"]", "{}"})
            expectSanitized({key, ("{\"" + k + "\": " + bad + ", \"other\": 1}").c_str(), "{\"other\": 1}"});
    }
}

TEST(SettingsSanitizer, SwitchKeysMustBeBooleans)
{
    for (const char* key :
         {"disableFoliage", "useEnb", "hideOnGame", "hideOnClose", "runAs", "streamMode", "directXWrapper",
          "replaceHelp", "queryServer", "crowdPerformance", "graphicsPending", "interfacePending"}) {
        const std::string k = key;
        for (const char* good : {"true", "false"})
            expectSanitized(
                {key, ("{\"" + k + "\": " + good + "}").c_str(), ("{\"" + k + "\": " + good + "}").c_str()});
        // Nothing is converted: neither 1 and 0 nor the text "true" is taken as a switch.
        for (const char* bad : {"1", "0", "\"true\"", "null", "[]"})
            expectSanitized({key, ("{\"" + k + "\": " + bad + "}").c_str(), "{}"});
    }
}

TEST(SettingsSanitizer, WholeNumberKeysKeepOnlySigned32BitIntegers)
{
    for (const char* key : {"selectedServer", "selectedServerId", "speedLimit", "windowWidthDip"}) {
        const std::string k = key;
        for (const char* good : {"0", "-5", "25", "2147483647", "-2147483648"})
            expectSanitized(
                {key, ("{\"" + k + "\": " + good + "}").c_str(), ("{\"" + k + "\": " + good + "}").c_str()});
        // The value 10.0 is whole but is parsed as floating point, so it is dropped. The large
        // values guard against narrowing before the check: 4294967295 cut to 32 bits would read as
        // -1 and look acceptable, and so would 18446744073709551615.
        for (const char* bad :
             {"2.5", "10.0", "2147483648", "4294967295", "-2147483649", "18446744073709551615", "\"10\"", "true"})
            expectSanitized({key, ("{\"" + k + "\": " + bad + "}").c_str(), "{}"});
    }
}

TEST(SettingsSanitizer, PeriodsKeepOnlyIntegersInTheirRange)
{
    // Both ends of each range are included: 15 to 600 for the refresh and 5 to 120 for the query
    // interval. A value outside is removed, not moved to the nearest limit, so 601 does not become
    // 600.
    const SanitizeCase cases[] = {
        {"refresh 15", R"({"apiRefreshSeconds": 15})", R"({"apiRefreshSeconds": 15})"},
        {"refresh 600", R"({"apiRefreshSeconds": 600})", R"({"apiRefreshSeconds": 600})"},
        {"refresh 14", R"({"apiRefreshSeconds": 14})", "{}"},
        {"refresh 601", R"({"apiRefreshSeconds": 601})", "{}"},
        {"refresh -60", R"({"apiRefreshSeconds": -60})", "{}"},
        {"refresh 60.5", R"({"apiRefreshSeconds": 60.5})", "{}"},
        {"refresh text", R"({"apiRefreshSeconds": "60"})", "{}"},
        {"query 5", R"({"queryIntervalSeconds": 5})", R"({"queryIntervalSeconds": 5})"},
        {"query 120", R"({"queryIntervalSeconds": 120})", R"({"queryIntervalSeconds": 120})"},
        {"query 4", R"({"queryIntervalSeconds": 4})", "{}"},
        {"query 121", R"({"queryIntervalSeconds": 121})", "{}"},
        {"query text", R"({"queryIntervalSeconds": "30"})", "{}"},
        {"query huge", R"({"queryIntervalSeconds": 18446744073709551615})", "{}"},
    };
    for (const auto& c : cases) expectSanitized(c);
}

TEST(SettingsSanitizer, ListsAndObjectsKeepTheirShapeAndCleanTheirMembers)
{
    // The depth of the check differs by key. Members of links must be text and those of
    // userOverrides must be booleans, so a speedLimit of 1 is dropped there. For nicknames and
    // serverDefaults only the outer shape is checked, so code that reads them can still meet a
    // number or null inside.
    const SanitizeCase cases[] = {
        {"nicknames object", R"({"nicknames": {}})", "{}"},
        {"nicknames text", R"({"nicknames": "Gleb_Zvezdin"})", "{}"},
        {"nicknames elements stay", R"({"nicknames": [1, "Gleb_Zvezdin", null]})",
         R"({"nicknames": [1, "Gleb_Zvezdin", null]})"},
        {"links array", R"({"links": ["https://example.invalid"]})", "{}"},
        {"links members", R"({"links": {"website": "x", "forum": 5, "store": null}})",
         R"({"links": {"website": "x"}})"},
        {"overrides members", R"({"userOverrides": {"useEnb": true, "speedLimit": 1, "runAs": false}})",
         R"({"userOverrides": {"useEnb": true, "runAs": false}})"},
        {"overrides text", R"({"userOverrides": "all"})", "{}"},
        {"server defaults members stay", R"({"serverDefaults": {"speedLimit": "fast", "useEnb": 3}})",
         R"({"serverDefaults": {"speedLimit": "fast", "useEnb": 3}})"},
        {"server defaults array", R"({"serverDefaults": [1]})", "{}"},
    };
    for (const auto& c : cases) expectSanitized(c);
}

TEST(SettingsSanitizer, KeysOfAnyKindAndUnknownKeysPassUntouched)
{
    // Some of these keys are known to the launcher but are not checked for type, so their readers
    // cannot rely on one. Keys are matched with case: "Nickname" is an unknown key and keeps its
    // 7, while "nickname" would lose it.
    const char* document = R"({
        "launcherApiUrl": 5, "gameManifestUrl": null, "manifestPath": [1], "feedUrl": {"a": 1},
        "launchProfile": true, "heroTitle": 1.5, "heroText": "Привет", "footerText": [],
        "confirmedGamePath": "C:\\Games", "privacyPolicyViewedRevision": 3,
        "futureOption": {"deep": [1, 2, {"x": null}]}, "Nickname": 7
    })";
    expectSanitized({"any", document, document});
}

TEST(SettingsSanitizer, MixedDocumentLosesOnlyItsBadMembers)
{
    // The selection of -5 stays because only its type is checked here; whether it fits the lists
    // is found out when saving. Within links only the bad member goes, not the whole object.
    expectSanitized({"mixed",
                     R"({"nickname": "Gleb_Zvezdin", "speedLimit": 2.5, "useEnb": "yes", "selectedServer": -5,
                         "windowWidthDip": 4294967295, "apiRefreshSeconds": 60, "queryIntervalSeconds": 200,
                         "links": {"website": "https://example.invalid", "forum": false}, "unknown": "kept"})",
                     R"({"nickname": "Gleb_Zvezdin", "selectedServer": -5, "apiRefreshSeconds": 60,
                         "links": {"website": "https://example.invalid"}, "unknown": "kept"})"});
}

// The values are chosen so that a save has something to change. Index 1 selects the server with id
// 8 while the settings still hold id 4, and the current nickname differs from the one in the list
// at that index.
lc::LauncherModel threeServerModel()
{
    lc::LauncherModel model;
    for (const int32_t id : {4, 8, 15}) {
        lc::Server server;
        server.id = id;
        model.servers.push_back(server);
    }
    model.settings = {
        {"speedLimit", 25}, {"futureOption", {{"deep", json::array({1, "два"})}}}, {"selectedServerId", 4}};
    model.gamePath = L"C:\\Игры\\Trevalon Online";
    model.executable = L"C:\\Игры\\Trevalon Online\\tvlstarter.exe";
    model.arguments = L"-c -h {host} -p {port} -n {nickname}";
    model.nicknames = {L"Aa_Aa", L"Bb_Bb", L"Cc_Cc"};
    model.selectedServer = 1;
    model.nickname = L"Глеб_Звездин";
    return model;
}

TEST(SettingsWriter, WritesTheModelIntoTheFileAndTheRegistry)
{
    const TempFolder folder;
    const ScratchRegistryKey key;
    const auto model = threeServerModel();
    const auto before = model.settings;
    const auto file = folder / L"settings.json";
    model.save(file, key.path());

    const json written = lc::readJsonFile(file, nullptr);
    // The id follows the selected index, so 4 becomes 8, and the current nickname takes the place
    // of the second list entry. Members the model does not know, such as futureOption, are carried
    // over unchanged.
    const json expected = {
        {"speedLimit", 25},
        {"futureOption", {{"deep", json::array({1, "два"})}}},
        {"selectedServerId", 8},
        {"gamePath", "C:\\Игры\\Trevalon Online"},
        {"nickname", "Глеб_Звездин"},
        {"selectedServer", 1},
        {"executable", "C:\\Игры\\Trevalon Online\\tvlstarter.exe"},
        {"arguments", "-c -h {host} -p {port} -n {nickname}"},
        {"nicknames", {"Aa_Aa", "Глеб_Звездин", "Cc_Cc"}},
    };
    EXPECT_EQ(written, expected);
    EXPECT_EQ(lc::testing::readFile(file), lc::dumpJson(expected));  // indent 2, UTF-8 unescaped
    EXPECT_FALSE(std::filesystem::exists(folder / L"settings.json.tmp"));
    EXPECT_EQ(model.settings, before);  // the model itself does not change

    const auto selected = ScratchRegistryKey::get(key.path(), L"SelectedServer");
    ASSERT_TRUE(selected);
    // The registry holds the server's id, 8, and not its index in the list, 1. The nickname is
    // likewise stored under a value named after the id.
    EXPECT_EQ(selected->bytes, lc::testing::dwordBytes(8));
    const auto nick = ScratchRegistryKey::get(key.nicknames(), L"8");
    ASSERT_TRUE(nick);
    EXPECT_EQ(nick->bytes, lc::testing::wideBytes(L"Глеб_Звездин"));
}

TEST(SettingsWriter, SavedFileSurvivesSanitisingAndSavingAgain)
{
    const TempFolder folder;
    const ScratchRegistryKey key;
    const auto file = folder / L"settings.json";
    threeServerModel().save(file, key.path());

    auto reloaded = threeServerModel();
    // Only the settings come from the file; the other fields are the same as for the first save.
    // If sanitising dropped anything that save writes, or a second save added to it, the two
    // documents would differ.
    reloaded.settings = lc::sanitizeSettings(lc::readJsonFile(file, json::object()));
    const json first = reloaded.settings;
    reloaded.save(file, key.path());
    EXPECT_EQ(lc::readJsonFile(file, nullptr), first);
}

TEST(SettingsWriter, WithoutASelectionTheStoredIdStaysAndTheRegistryIsLeftAlone)
{
    const TempFolder folder;
    const ScratchRegistryKey key;
    lc::LauncherModel model;
    model.settings = {{"selectedServerId", 3}};
    // Index 7 points at no server, so there is no id to write and the stored 3 remains, while the
    // index itself is saved as it is. With an empty nickname list there is no entry to replace, so
    // this selection does not throw.
    model.selectedServer = 7;
    model.nickname = L"Gleb_Zvezdin";
    const auto file = folder / L"settings.json";
    model.save(file, key.path());
    const json written = lc::readJsonFile(file, nullptr);
    EXPECT_EQ(written["selectedServerId"], 3);
    EXPECT_EQ(written["selectedServer"], 7);
    EXPECT_EQ(written["nicknames"], json::array());
    EXPECT_FALSE(ScratchRegistryKey::exists(key.path()));
}

TEST(SettingsWriter, SelectionOutsideTheNicknameListWritesNothing)
{
    // With three nicknames the valid indexes are 0 to 2, and these two values lie just outside.
    // The exception must come before the first write, so no settings file, temporary file or
    // registry key may exist afterwards.
    for (const int32_t selected : {-1, 3}) {
        SCOPED_TRACE(selected);
        const TempFolder folder;
        const ScratchRegistryKey key;
        auto model = threeServerModel();
        model.selectedServer = selected;
        const auto file = folder / L"settings.json";
        EXPECT_THROW(model.save(file, key.path()), json::out_of_range);
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_FALSE(std::filesystem::exists(folder / L"settings.json.tmp"));
        EXPECT_FALSE(ScratchRegistryKey::exists(key.path()));
    }
}

TEST(SettingsWriter, FileFailureStopsBeforeTheRegistry)
{
    const TempFolder folder;
    const ScratchRegistryKey key;
    const auto file = folder / L"settings.json";
    std::filesystem::create_directories(file);  // the move over a folder fails
    try {
        threeServerModel().save(file, key.path());
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot commit settings");
    }
    // The key is created only once the file is in place, so after a failed move the registry
    // cannot name a selection that the file does not hold.
    EXPECT_FALSE(ScratchRegistryKey::exists(key.path()));
}

TEST(SettingsWriter, RegistryFailureKeepsTheNewFile)
{
    const TempFolder folder;
    const ScratchRegistryKey key;
    HKEY raw = nullptr;
    // Below a volatile key no lasting key can be created.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.path().c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_SET_VALUE,
                              nullptr, &raw, nullptr),
              ERROR_SUCCESS);
    // Declared after the scratch key, so the handle is released before that key's own destructor
    // runs.
    const lc::UniqueRegistryKey volatileKey(raw);
    const auto file = folder / L"settings.json";
    // An older file is in place first, so the last check can tell a replaced file from one that
    // was left alone or rolled back.
    lc::testing::writeFile(file, R"({"nickname": "Old_Name"})");
    try {
        threeServerModel().save(file, key.path() + L"\\Saves");
        FAIL() << "no error";
    } catch (const lc::WindowsError& e) {
        EXPECT_STREQ(e.what(), "Cannot save launcher nickname registry (1021)");
    }
    EXPECT_EQ(lc::readJsonFile(file, nullptr)["nickname"], "Глеб_Звездин");
}

TEST(SettingsWriter, DefaultPlaceIsTheUserDataFolderAndTheLauncherKey)
{
    // The only case that touches the real places of the run's Wine prefix.
    const TempFolder folder;
    // The lookup ignores which folder it is asked for, so the path can be checked without touching
    // the user's own data folder. Asking for the path also creates the folders, as the check on
    // the directory shows.
    const auto lookup = [&](lc::KnownFolder) { return folder.path(); };
    EXPECT_EQ(lc::settingsFilePath(lookup), folder / L"TREVALON" / L"Quillard" / L"settings.json");
    EXPECT_TRUE(std::filesystem::is_directory(folder / L"TREVALON" / L"Quillard"));

    const auto file = lc::settingsFilePath();
    const std::wstring key(lc::kLauncherRegistryKey);
    // This has to stop the test, because the steps below overwrite the file and then delete it
    // together with the registry key.
    ASSERT_FALSE(std::filesystem::exists(file)) << "the run's prefix already holds player settings";
    threeServerModel().save();
    // These checks do not end the test when they fail, so the clean-up after them is still
    // reached.
    EXPECT_EQ(lc::readJsonFile(file, nullptr)["selectedServerId"], 8);
    EXPECT_TRUE(ScratchRegistryKey::get(key, L"SelectedServer"));
    std::filesystem::remove(file);
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
}

}  // namespace
