/*
 * Checks what loadLauncherConfiguration leaves in a model for given documents, player settings,
 * cached content and registry values. Normal mode runs through PlayerState, which points the
 * settings file, cache file and registry key at places private to the test. Isolated mode runs
 * through loadIsolated, which hands the settings over directly and reads config/launcher.json
 * below a temporary root. Inputs have to be written before the load, since the model is filled by
 * that one call. Together the cases fix which source wins: settings over the document for the
 * player's own keys, and the registry over both settings and cache for selection and nicknames.
 */
#include "launcher/config/configuration_loading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builddata/main_server.h"
#include "builddata/mirror_host.h"
#include "core/files.h"
#include "core/text.h"
#include "launcher/config/launcher_api_fetch.h"
#include "launcher/config/launcher_api_sources.h"
#include "launcher/config/public_status.h"
#include "launcher/config/tests/registry_scratch.h"
#include "testing/temp_folder.h"

namespace {

using lc::testing::ScratchRegistryKey;
using nlohmann::json;

// Normal mode with every per-user place private to the test.
struct PlayerState {
    lc::testing::TempFolder folder;
    ScratchRegistryKey registry;
    // The three places are the settings file, the cached content document and the registry key, in
    // that order. Neither file exists until a test writes it, so a test only has to create the
    // inputs it is about.
    lc::ConfigurationPlaces places() const
    {
        return {folder / L"settings.json", folder / L"launcher-api.json", registry.path()};
    }
    void writeSettings(const json& settings) const { lc::writeJsonAtomic(folder / L"settings.json", settings); }
    lc::LauncherModel load() const
    {
        lc::LauncherModel model;
        // False selects normal mode. The settings argument stays empty because in this mode the
        // player's settings come from the file named in places(). Nothing here creates the root
        // folder, so the load must manage without it.
        lc::loadLauncherConfiguration(model, folder / L"root", false, json::object(), places());
        return model;
    }
};

// The root is passed in rather than created here, so that a test can write its config folder first
// and load from the same root several times.
lc::LauncherModel loadIsolated(const lc::testing::TempFolder& root, const json& settings = json::object())
{
    lc::LauncherModel model;
    lc::loadLauncherConfiguration(model, root.path(), true, settings);
    return model;
}

// This is the path isolated mode reads. Tests that loop over cases write it again in each round,
// replacing the document of the round before.
void writeConfiguration(const lc::testing::TempFolder& root, const json& document)
{
    lc::testing::writeFile(root / L"config" / L"launcher.json", document.dump());
}

// Ids start at 1, so the row at index 0 has id 1. Port, colour and maxOnline are left out on
// purpose: the loader has to fill them in, and the isolated mode test checks the values it
// chooses.
json serverRows(int count)
{
    json rows = json::array();
    for (int i = 1; i <= count; ++i) rows.push_back({{"id", i}, {"name", "S" + std::to_string(i)}, {"host", "h"}});
    return rows;
}

// With no settings file, cache or registry value, every expected value comes from the built-in
// document or from a default of the loader. This is the baseline the other normal mode tests
// deviate from.
TEST(ConfigurationLoading, NormalModeWithoutPlayerFilesIsTheBuiltInDocument)
{
    const PlayerState player;
    const lc::LauncherModel model = player.load();
    ASSERT_EQ(model.servers.size(), 1u);
    EXPECT_EQ(model.servers[0].name, L"VORN");
    EXPECT_EQ(model.servers[0].id, 1);
    EXPECT_EQ(model.servers[0].host, lc::mainServerAddress.get());
    EXPECT_EQ(model.servers[0].port, 20000);
    EXPECT_EQ(model.servers[0].color, L"#ff66cc");
    EXPECT_EQ(model.selectedServer, 0);
    EXPECT_EQ(model.nickname, L"Nick_Name");
    EXPECT_EQ(model.nicknames, std::vector<std::wstring>{L"Nick_Name"});
    EXPECT_EQ(model.gamePath, L"C:\\Games\\Trevalon Online");
    EXPECT_EQ(model.executable, L"C:\\Games\\Trevalon Online\\tvlstarter.exe");
    // The executable is held twice, as a model field and in the settings JSON, and both must name
    // the same file after a load.
    EXPECT_EQ(model.settings["executable"], "C:\\Games\\Trevalon Online\\tvlstarter.exe");
    EXPECT_EQ(model.arguments, L"-brenova -c -h {host} -p {port} -n {nickname} --launcher");
    EXPECT_EQ(model.settings["hideOnGame"], false);
    EXPECT_EQ(model.settings["manifestPath"], "");
    EXPECT_EQ(model.settings["feedUrl"], "");
    EXPECT_EQ(model.settings["launchProfile"], "qrdstarter-vorn-v1");
    EXPECT_EQ(model.settings["launcherApiUrl"], lc::launcherApiSources().front());
    EXPECT_EQ(model.settings["queryServer"], true);
    EXPECT_TRUE(model.settings["links"].contains("registration"));
    EXPECT_EQ(model.banners.size(), 3u);
    EXPECT_TRUE(model.news.empty());
    EXPECT_TRUE(model.events.empty());
    EXPECT_EQ(model.rosterRevision, 0);
}

TEST(ConfigurationLoading, BuiltInDocumentPreviewHasTwoTestServersAndAGameFolder)
{
    const json plain = lc::builtInLauncherDocument(false);
    const json preview = lc::builtInLauncherDocument(true);
    // The preview folder key must be absent from the plain document, not merely empty.
    EXPECT_FALSE(plain.contains("previewGamePath"));
    EXPECT_EQ(preview["previewGamePath"], "C:\\Games\\Trevalon Online");
    ASSERT_EQ(preview["servers"].size(), 2u);
    EXPECT_EQ(preview["servers"][0]["port"], 1337);
    EXPECT_EQ(preview["servers"][1]["port"], 3011);
    EXPECT_FALSE(preview["servers"][0].contains("maxOnline"));
    // Searching backwards from position 0 can only match at the very start, so a result of 0 means
    // the name begins with this prefix.
    EXPECT_EQ(lc::utf8ToWide(preview["servers"][0]["name"].get<std::string>()).rfind(L"VORN (", 0), 0u);
    EXPECT_TRUE(plain["gameManifestUrl"].get<std::string>().ends_with("/tv/game/tvl-manifest.json"));
    EXPECT_TRUE(plain["links"]["registration"].get<std::string>().ends_with("/start"));
    EXPECT_EQ(plain["settings"].size(), 14u) << "ten server defaults and four of its own";
}

TEST(ConfigurationLoading, BuiltInManifestContentAndFirstStatusUrlsLieOnTheOneMirrorHost)
{
    // The host the three URLs are built from, as the build ships it and as a
    // deployment (here a test) replaces it.
    const auto urls = [] {
        // The document and the status list are built anew on each call. The second comparison
        // therefore fails if any of the three URLs is remembered from the first call instead of
        // being derived from the current host.
        const json document = lc::builtInLauncherDocument(false);
        return std::vector<std::string>{document["gameManifestUrl"].get<std::string>(),
                                        document["launcherApiUrl"].get<std::string>(),
                                        lc::wideToUtf8(lc::publicStatusUrls().front())};
    };
    const std::string shipped = "https://" + lc::mirrorHost.get();
    EXPECT_EQ(urls(), (std::vector<std::string>{shipped + "/tv/game/tvl-manifest.json", shipped + "/tv/r4.json",
                                                shipped + "/tv/status.json"}));
    const lc::BuildValue<std::string>::Override mirror(lc::mirrorHost, "one.test:8443");
    EXPECT_EQ(urls(),
              (std::vector<std::string>{"https://one.test:8443/tv/game/tvl-manifest.json",
                                        "https://one.test:8443/tv/r4.json", "https://one.test:8443/tv/status.json"}));
}

TEST(ConfigurationLoading, PlayerSettingsMergeOverTheDocumentSanitised)
{
    const PlayerState player;
    // Each key stands for one rule: a wrong number type, a valid flag, a null, two keys a player's
    // file may not change, a flag that acts on another key, and an unknown key that must survive.
    player.writeSettings({{"speedLimit", 2.5},
                          {"useEnb", true},
                          {"queryServer", nullptr},
                          {"launcherApiUrl", "https://elsewhere.invalid/x.json"},
                          {"manifestPath", "D:\\m.json"},
                          {"hideOnClose", true},
                          {"customKey", "kept"}});
    const lc::LauncherModel model = player.load();
    EXPECT_EQ(model.settings["speedLimit"], 0) << "a fraction is dropped, the document's value stays";
    EXPECT_EQ(model.settings["useEnb"], true);
    EXPECT_EQ(model.settings["queryServer"], true) << "a null of a known key is dropped by the sanitiser first";
    EXPECT_EQ(model.settings["launcherApiUrl"], lc::launcherApiSources().front());
    EXPECT_EQ(model.settings["manifestPath"], "");
    // The file sets only hideOnClose, and the built-in document has hideOnGame false, so the true
    // seen here was carried over from hideOnClose.
    EXPECT_EQ(model.settings["hideOnGame"], true);
    EXPECT_EQ(model.settings["customKey"], "kept");
}

TEST(ConfigurationLoading, NicknameExecutableAndGameFolderRules)
{
    struct Case {
        const char* name;
        json settings;
        std::wstring nickname, gamePath, executable;
    };
    // The starter is renamed only when it lies in the game folder. The comparison ignores case,
    // and the result takes the spelling of gamePath, so "D:\\GAMES\\SA\\QRDSTARTER.EXE" becomes
    // "D:\\Games\\SA\\tvlstarter.exe". An executable given without a game folder supplies its own
    // parent folder. A bare file name has no parent, so the built-in folder stays and the name is
    // kept as written. In nicknames, two spaces in a row collapse into one underscore and each
    // part gets a capital.
    const std::vector<Case> cases = {
        {"old example nickname",
         {{"nickname", "Oleg_Varnikov"}},
         L"Nick_Name",
         L"C:\\Games\\Trevalon Online",
         L"C:\\Games\\Trevalon Online\\tvlstarter.exe"},
        {"nickname normalised",
         {{"nickname", "semen  ulitin"}},
         L"Semen_Ulitin",
         L"C:\\Games\\Trevalon Online",
         L"C:\\Games\\Trevalon Online\\tvlstarter.exe"},
        {"old starter moves",
         {{"gamePath", "D:\\Games\\SA"}, {"executable", "D:\\Games\\SA\\qrdstarter.exe"}},
         L"Nick_Name",
         L"D:\\Games\\SA",
         L"D:\\Games\\SA\\tvlstarter.exe"},
        {"old starter in capitals",
         {{"gamePath", "D:\\Games\\SA"}, {"executable", "D:\\GAMES\\SA\\QRDSTARTER.EXE"}},
         L"Nick_Name",
         L"D:\\Games\\SA",
         L"D:\\Games\\SA\\tvlstarter.exe"},
        {"starter elsewhere stays",
         {{"gamePath", "D:\\Games\\SA"}, {"executable", "D:\\Other\\qrdstarter.exe"}},
         L"Nick_Name",
         L"D:\\Games\\SA",
         L"D:\\Other\\qrdstarter.exe"},
        {"game folder from executable",
         {{"executable", "E:\\GTA\\tvlstarter.exe"}},
         L"Nick_Name",
         L"E:\\GTA",
         L"E:\\GTA\\tvlstarter.exe"},
        {"relative executable",
         {{"executable", "tvlstarter.exe"}},
         L"Nick_Name",
         L"C:\\Games\\Trevalon Online",
         L"tvlstarter.exe"},
    };
    for (const Case& c : cases) {
        // A new PlayerState for each case keeps files and registry values of one row from reaching
        // the next.
        const PlayerState player;
        player.writeSettings(c.settings);
        const lc::LauncherModel model = player.load();
        EXPECT_EQ(model.nickname, c.nickname) << c.name;
        EXPECT_EQ(model.gamePath, c.gamePath) << c.name;
        EXPECT_EQ(model.executable, c.executable) << c.name;
        // No row sets arguments, so changes of nickname, folder or executable must leave the
        // template as the document has it.
        EXPECT_EQ(model.arguments, L"-brenova -c -h {host} -p {port} -n {nickname} --launcher") << c.name;
    }
}

TEST(ConfigurationLoading, IsolatedModeReadsTheConfigFolderBesideTheLauncher)
{
    const lc::testing::TempFolder root;
    struct Case {
        int servers;
        json settings;
        int selected;
    };
    // Without a stored selection, twelve servers give index 7 and three give the last index, 2. A
    // stored index inside the list is kept, and index 5 with a single server falls back to 0.
    const std::vector<Case> cases = {{12, json::object(), 7},
                                     {3, json::object(), 2},
                                     {3, {{"selectedServer", 1}}, 1},
                                     {1, {{"selectedServer", 5}}, 0}};
    for (const Case& c : cases) {
        writeConfiguration(root, {{"servers", serverRows(c.servers)},
                                  {"news", {{{"title", "Новость"}}}},
                                  {"events", {{{"id", "a"}, {"enabled", true}}, {{"id", "b"}}}},
                                  {"serverRosterRevision", "r9"},
                                  {"launcherApiUrl", "https://content.invalid/x.json"}});
        const lc::LauncherModel model = loadIsolated(root, c.settings);
        ASSERT_EQ(model.servers.size(), static_cast<size_t>(c.servers));
        EXPECT_EQ(model.selectedServer, c.selected) << c.servers;
        EXPECT_EQ(model.servers[0].port, 7777);
        EXPECT_EQ(model.servers[0].color, L"#999999");
        EXPECT_EQ(model.servers[0].maxOnline, 1000);
        ASSERT_EQ(model.news.size(), 1u);
        EXPECT_EQ(model.news[0].title, L"Новость");
        ASSERT_EQ(model.events.size(), 1u);
        EXPECT_EQ(model.events[0].id, "a");
        EXPECT_EQ(model.events[0].color, L"#ff66cc");
        EXPECT_EQ(model.settings["serverRosterRevision"], "r9");
        // Isolated mode keeps the content URL of its own document, whereas normal mode ignores one
        // that stands in the player's settings.
        EXPECT_EQ(model.settings["launcherApiUrl"], "https://content.invalid/x.json");
        EXPECT_EQ(model.gamePath, L"C:\\Games\\Trevalon Online");
        EXPECT_EQ(model.arguments, L"{host}:{port} -n {nickname}") << "no starter profile, no migration";
        EXPECT_FALSE(model.settings.contains("manifestPath"));
    }
}

TEST(ConfigurationLoading, IsolatedModeFallsBackToThePreviewDocument)
{
    const lc::testing::TempFolder root;
    for (const char* damaged : {"", "{not json", "[1, 2]", "{}"}) {
        // The empty string means that no file is written, so it has to be the first round: later
        // rounds leave their file behind. The others are broken JSON, a document that is not an
        // object, and an object without any content; all four must lead to the same two preview
        // servers.
        if (*damaged) lc::testing::writeFile(root / L"config" / L"launcher.json", damaged);
        const lc::LauncherModel model = loadIsolated(root, {{"gamePath", "F:\\Preview"}, {"nickname", "ivan ivanov"}});
        ASSERT_EQ(model.servers.size(), 2u) << damaged;
        EXPECT_EQ(model.servers[1].port, 3011) << damaged;
        EXPECT_EQ(model.gamePath, L"F:\\Preview") << damaged;
        EXPECT_EQ(model.nickname, L"Ivan_Ivanov") << damaged;
        // The executable follows the game folder given in the settings, although the settings name
        // no executable.
        EXPECT_EQ(model.executable, L"F:\\Preview\\tvlstarter.exe") << damaged;
        EXPECT_EQ(model.arguments, L"-brenova -c -h {host} -p {port} -n {nickname} --launcher") << damaged;
    }
    // The "{}" file of the last round is still in place. With no gamePath in the settings, the
    // preview document's own folder is used.
    const lc::LauncherModel noFolder = loadIsolated(root);
    EXPECT_EQ(noFolder.gamePath, L"C:\\Games\\Trevalon Online");
}

TEST(ConfigurationLoading, IsolatedModeKeepsChosenArgumentsAndFailsOnWrongTypes)
{
    const lc::testing::TempFolder root;
    // No configuration file exists yet, so the preview document applies. It would bring its own
    // argument template, and the chosen one must win over it.
    const lc::LauncherModel kept = loadIsolated(root, {{"arguments", "-x {host}"}});
    EXPECT_EQ(kept.arguments, L"-x {host}");

    // A list given as an object would otherwise be walked member by member.
    const json row = {{"id", 1}, {"name", "S"}, {"title", "T"}, {"enabled", true}};
    struct Case {
        json document;
        std::string error;
    };
    // A braced pair that starts with a string becomes an object member, so {{"main", row}} is an
    // object holding one row and not a list. The last case shows that a null list is an error,
    // unlike a list that is absent.
    const std::vector<Case> cases = {
        {{{"servers", json::array({1})}}, "cannot use value() with number"},
        {{{"servers", json::array({json{{"name", 5}}})}}, "type must be string, but is number"},
        {{{"banners", json::array({7})}}, "type must be string, but is number"},
        {{{"servers", {{"main", row}}}}, "type must be array, but is object"},
        {{{"news", {{"first", row}}}}, "type must be array, but is object"},
        {{{"banners", {{"top", "cached/a.png"}}}}, "type must be array, but is object"},
        {{{"events", {{"spring", row}}}}, "type must be array, but is object"},
        {{{"servers", "S"}}, "type must be array, but is string"},
        {{{"news", nullptr}, {"servers", json::array()}}, "type must be array, but is null"},
    };
    for (const Case& c : cases) {
        writeConfiguration(root, c.document);
        lc::LauncherModel model;
        // The exception is caught by hand because its text is checked as well as its type. An
        // exception of another type leaves the test body and fails the test.
        try {
            lc::loadLauncherConfiguration(model, root.path(), true, json::object());
            ADD_FAILURE() << "loaded " << c.document.dump();
        } catch (const json::type_error& e) {
            // A substring search is used because the JSON library puts its error id in front of
            // the message.
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.document.dump() << ": " << e.what();
        }
    }
}

TEST(ConfigurationLoading, PerServerNicknamesFromSettings)
{
    const lc::testing::TempFolder root;
    writeConfiguration(root, {{"servers", serverRows(3)}});
    struct Case {
        const char* name;
        json nicknames;
        std::vector<std::wstring> expected;
    };
    // Each entry is normalised on its own, and the retired example name turns into the default. An
    // entry that is not a string takes the general nickname, here Base_Name. A list whose length
    // differs from the three servers is ignored as a whole, so even its valid entries are lost.
    const std::vector<Case> cases = {
        {"all strings",
         {"ivan ivanov", "Oleg_Varnikov", "Petr_Petrov"},
         {L"Ivan_Ivanov", L"Nick_Name", L"Petr_Petrov"}},
        {"a number keeps its entry", {"A_B", 5, "C_D"}, {L"A_B", L"Base_Name", L"C_D"}},
        {"one too few", {"A_B", "C_D"}, {L"Base_Name", L"Base_Name", L"Base_Name"}},
    };
    for (const Case& c : cases) {
        // Index 2 is selected, so the current nickname has to equal the third entry of the list,
        // whatever the general nickname says.
        const lc::LauncherModel model =
            loadIsolated(root, {{"nickname", "Base_Name"}, {"nicknames", c.nicknames}, {"selectedServer", 2}});
        EXPECT_EQ(model.nicknames, c.expected) << c.name;
        EXPECT_EQ(model.nickname, c.expected[2]) << c.name;
    }
}

TEST(ConfigurationLoading, RegistrySelectionAndNicknamesWinOverTheSettings)
{
    const PlayerState player;
    player.writeSettings({{"nickname", "File_Name"}});
    // Both registry values refer to the built-in server by its id 1, not by its index 0:
    // SelectedServer holds the number, and the nickname is stored under a value named after it.
    ScratchRegistryKey::set(player.registry.path(), L"SelectedServer", REG_DWORD, lc::testing::dwordBytes(1));
    ScratchRegistryKey::set(player.registry.nicknames(), L"1", REG_SZ, lc::testing::wideBytes(L"Reg_Name"));
    const lc::LauncherModel model = player.load();
    EXPECT_EQ(model.nickname, L"Reg_Name");
    EXPECT_EQ(model.nicknames, std::vector<std::wstring>{L"Reg_Name"});
    EXPECT_EQ(model.settings["selectedServerId"], 1);
}

// The first row repeats the built-in main server's address and port, and the second adds a server
// that only the cache knows. All sections are present, even the empty ones, so the document is
// complete and only the URL it was saved for decides whether it applies.
json cachedRoster(const std::string& newsTitle)
{
    const std::string main = lc::wideToUtf8(lc::mainServerAddress.get());
    return {{"schemaVersion", 1},
            {"revision", 80},
            {"servers",
             {{{"id", 1}, {"name", "Main"}, {"host", main}, {"port", 20000}, {"maxOnline", 900}, {"color", "#112233"}},
              {{"id", 2},
               {"name", "Second"},
               {"host", "two.trevalon.test"},
               {"port", 7777},
               {"maxOnline", 900},
               {"color", "#112233"}}}},
            {"news", {{{"title", newsTitle}, {"time", ""}, {"color", "#ffffff"}, {"url", ""}}}},
            {"events", json::array()},
            {"links", {{"website", ""}, {"forum", ""}, {"store", ""}, {"help", ""}, {"registration", ""}}}};
}

TEST(ConfigurationLoading, CachedDocumentAppliesOnlyForTheSameUrlAndTheRegistryIsReadAgain)
{
    const std::string url = lc::launcherApiSources().front();
    struct Case {
        const char* name;
        std::string cachedFor;
        bool applied;
    };
    // The two URLs differ only in the query part, so the whole string has to match and not just
    // the host and path.
    const std::vector<Case> cases = {{"same url", url, true}, {"another url", url + "?other", false}};
    for (const Case& c : cases) {
        const PlayerState player;
        lc::saveCachedDocument(player.places().cacheFile, c.cachedFor, cachedRoster("cached"));
        // The stored id 2 matches nothing in the built-in list, which has only id 1. Once the
        // cached list is applied it matches the row at index 1, so the registry has to be
        // consulted after the cache for the selection and Second_Name to appear.
        ScratchRegistryKey::set(player.registry.path(), L"SelectedServer", REG_DWORD, lc::testing::dwordBytes(2));
        ScratchRegistryKey::set(player.registry.nicknames(), L"2", REG_SZ, lc::testing::wideBytes(L"Second_Name"));
        const lc::LauncherModel model = player.load();
        if (c.applied) {
            ASSERT_EQ(model.servers.size(), 2u) << c.name;
            ASSERT_EQ(model.news.size(), 1u) << c.name;
            EXPECT_EQ(model.selectedServer, 1) << c.name << ": the stored selection wins over the cache";
            EXPECT_EQ(model.nickname, L"Second_Name") << c.name;
        } else {
            EXPECT_EQ(model.servers.size(), 1u) << c.name;
            EXPECT_TRUE(model.news.empty()) << c.name;
            // With the cache ignored, no server has id 2, so the nickname stored for it must not
            // be used.
            EXPECT_EQ(model.nickname, L"Nick_Name") << c.name;
        }
    }
}

TEST(ConfigurationLoading, DamagedPlayerFilesCountAsEmpty)
{
    // Both files get the same content, so the load has to get past damage in each of them. Unlike
    // in the isolated test above, the empty string here is written as an empty file.
    for (const char* content : {"{not json", "[1, 2]", "42", ""}) {
        const PlayerState player;
        lc::testing::writeFile(player.places().settingsFile, content);
        lc::testing::writeFile(player.places().cacheFile, content);
        const lc::LauncherModel model = player.load();
        ASSERT_EQ(model.servers.size(), 1u) << content;
        EXPECT_EQ(model.nickname, L"Nick_Name") << content;
        EXPECT_EQ(model.gamePath, L"C:\\Games\\Trevalon Online") << content;
    }
}

TEST(ConfigurationLoading, ModelIsResetBeforeLoading)
{
    const lc::testing::TempFolder root;
    lc::LauncherModel model;
    // The model starts with values no load would produce. The news item would still be there if
    // the loader only appended to the list, and the revision if it only set what its document
    // contains.
    model.news.push_back(lc::NewsItem{L"stale", L"", L"", L"", L""});
    model.rosterRevision = 99;
    lc::loadLauncherConfiguration(model, root.path(), true, json::object());
    EXPECT_TRUE(model.news.empty());
    EXPECT_EQ(model.rosterRevision, 0);
}

}  // namespace
