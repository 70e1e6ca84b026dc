/*
 * Checks when the starter profile applies to a launcher model and what applying it changes. The
 * tests start from one model builder, alter a field or two, then ask a shared predicate or take
 * the prepared copy. The predicate needs the right settings, a game folder, and an executable that
 * is empty or a known name directly in that folder. Path cases vary letter case, separators,
 * prefixes and short names, and some create real folders because the answer depends on the disk.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "core/text.h"
#include "launcher/launch/starter_profile.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using lc::testing::TempFolder;

const std::string kOfficialUrl = "https://manifest.example.invalid/game/manifest.json";

// Passed in as the test of the manifest address. It compares exactly, so an empty address or
// another host is refused.
bool isOfficial(const std::string& url)
{
    return url == kOfficialUrl;
}

lc::LauncherModel profileModel(const std::wstring& gamePath, const std::wstring& executable)
{
    lc::LauncherModel model;
    // streamMode starts as false so that the switch to true by the profile can be seen; the
    // profile name and address are the ones that let it apply.
    model.settings = {
        {"launchProfile", "qrdstarter-vorn-v1"}, {"gameManifestUrl", kOfficialUrl}, {"streamMode", false}};
    model.gamePath = gamePath;
    model.executable = executable;
    model.arguments = L"-c -h {host}";
    return model;
}

bool applies(const lc::LauncherModel& model)
{
    return lc::starterProfileApplies(model, isOfficial);
}

// Takes the text by value, so the caller keeps its own spelling of the path.
std::wstring upper(std::wstring text)
{
    for (auto& c : text) c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

// With no executable chosen, the profile fills in tvlstarter.exe under the game folder and
// replaces the arguments, here "-c -h {host}", with its full set.
TEST(StarterProfile, EmptyExecutableAppliesAndPreparesTheStarter)
{
    const auto model = profileModel(L"C:\\Games\\GTA", L"");
    EXPECT_TRUE(applies(model));
    const auto prepared = lc::applyStarterProfile(model, isOfficial);
    EXPECT_EQ(prepared.executable, L"C:\\Games\\GTA\\tvlstarter.exe");
    EXPECT_EQ(prepared.arguments, L"-brenova -c -h {host} -p {port} -n {nickname} --launcher");
    // Both models are const, and operator[] on a const JSON object must not be given a missing
    // key. The builder therefore has to keep streamMode among its settings.
    EXPECT_EQ(prepared.settings["streamMode"], true);
    // The given model stays as it was.
    EXPECT_EQ(model.executable, L"");
    EXPECT_EQ(model.settings["streamMode"], false);
}

// Accepted names are matched without regard to case and must sit directly in the game folder.
// "sub\..\tvlstarter.exe" passes because it resolves to the folder itself, while
// "-other\gta_sa.exe" fails although its text begins with the game path.
TEST(StarterProfile, ExecutableForms)
{
    TempFolder temp;
    const std::wstring game = (temp / L"GTA San Andreas").native();
    // The rows with a long-path prefix on the executable alone need this folder on disk: the same
    // form under the "-missing" folder is expected to be refused.
    fs::create_directories(game);
    struct Case {
        std::wstring gamePath;
        std::wstring executable;
        bool applies;
    } cases[] = {
        {game, L"TVLSTARTER.EXE", true},
        {game, L".\\gta_sa.exe", true},
        {game, L"qrdstarter.exe", true},
        {game, L"launcher.exe", false},
        {L"relative\\GTA", L"TVLSTARTER.EXE", false},  // bare names need an absolute game folder
        {L"relative\\GTA", L"relative\\GTA\\gta_sa.exe", true},
        {game, game + L"\\gta_sa.exe", true},
        {game, upper(game) + L"\\GTA_SA.EXE", true},
        {game, game + L"/gta_sa.exe", true},
        {game, game + L"\\sub\\..\\tvlstarter.exe", true},
        {game, game + L"\\launcher.exe", false},
        {game, game + L"\\bin\\gta_sa.exe", false},
        {game, game + L"-other\\gta_sa.exe", false},
        {game, L"\\\\?\\" + game + L"\\gta_sa.exe", true},  // its folder is the game folder on disk
        {game, L"\\\\?\\" + game + L"\\GTA_SA.EXE", true},
        {game + L"-missing", L"\\\\?\\" + game + L"-missing\\gta_sa.exe", false},
        {game, L"sub\\gta_sa.exe", false},
        {game, L"\\gta_sa.exe", false},
        // Bare names in a network or long-path game folder.
        {L"\\\\nas\\games\\GTA", L"TVLSTARTER.EXE", true},
        {L"\\\\nas\\games\\GTA", L".\\gta_sa.exe", true},
        {L"\\\\nas\\games\\GTA", L"launcher.exe", false},
        {L"\\\\?\\UNC\\nas\\games\\GTA", L"qrdstarter.exe", true},
        {L"\\\\?\\" + game, L"tvlstarter.exe", true},
        {L"\\\\nas\\games\\GTA", L"\\\\NAS\\Games\\gta\\gta_sa.exe", true},
    };
    // EXPECT lets the loop go on after a mismatch, and the two streamed paths tell which row
    // failed.
    for (const auto& c : cases) {
        EXPECT_EQ(applies(profileModel(c.gamePath, c.executable)), c.applies)
            << lc::wideToUtf8(c.gamePath) << " | " << lc::wideToUtf8(c.executable);
    }
}

TEST(StarterProfile, ShortAndLongNamesOfExistingFoldersMatch)
{
    TempFolder temp;
    const fs::path game = temp / L"Grand Theft Auto San Andreas";
    fs::create_directories(game);
    wchar_t buffer[32768];
    const DWORD length = GetShortPathNameW(game.c_str(), buffer, 32768);
    // A failed call returns length 0, which gives an empty string here, so the unfilled buffer is
    // not read and the next line skips the test.
    const std::wstring shortGame(buffer, length);
    if (length == 0 || shortGame.find(L'~') == std::wstring::npos) GTEST_SKIP() << "no 8.3 names here";
    // Both sides are expanded because the temporary folder's own path may already hold a short
    // component.
    EXPECT_EQ(lc::expandLongPath(shortGame), lc::expandLongPath(game.native()));
    EXPECT_TRUE(applies(profileModel(shortGame, game.native() + L"\\gta_sa.exe")));
    EXPECT_TRUE(applies(profileModel(game.native(), shortGame + L"\\gta_sa.exe")));
    // A matching folder is not enough: the file name must still be an accepted one.
    EXPECT_FALSE(applies(profileModel(shortGame, game.native() + L"\\other.exe")));
}

// Covers a path without a tilde, a short-looking name that is not expected on disk, an empty
// string and a lone tilde; all must come back character for character.
TEST(StarterProfile, ExpandLongPathLeavesOtherPathsAlone)
{
    for (const wchar_t* path : {L"C:\\Games\\GTA", L"C:\\NOSUCH~1\\gta_sa.exe", L"", L"~"}) {
        EXPECT_EQ(lc::expandLongPath(path), path) << lc::wideToUtf8(path);
    }
}

// Changes one setting at a time from a model that applies. Unlike the executable's name, the
// profile name is compared with regard to case.
TEST(StarterProfile, OtherSourcesOrProfilesDoNotApply)
{
    const auto base = profileModel(L"C:\\Games\\GTA", L"");
    // Stops the test if the base model does not apply, since the refusals below would then prove
    // nothing.
    ASSERT_TRUE(applies(base));
    struct Case {
        const char* key;
        nlohmann::json value;
    } cases[] = {
        {"manifestPath", "D:\\manifest.json"},
        {"launchProfile", "QRDSTARTER-VORN-V1"},
        {"launchProfile", "qrdstarter-vorn-v2"},
        {"launchProfile", ""},
        {"gameManifestUrl", "https://elsewhere.example.invalid/manifest.json"},
        {"gameManifestUrl", ""},
    };
    for (const auto& c : cases) {
        auto model = base;
        model.settings[c.key] = c.value;
        // Tries no executable and a correct one, so the refusal can come only from the changed
        // setting.
        for (const std::wstring& exe : {std::wstring(), std::wstring(L"C:\\Games\\GTA\\tvlstarter.exe")}) {
            model.executable = exe;
            EXPECT_FALSE(applies(model)) << c.key << " = " << c.value.dump();
        }
    }
    auto noFolder = base;
    noFolder.gamePath.clear();
    EXPECT_FALSE(applies(noFolder));
    // An absent profile key must refuse just as the empty string in the table does.
    auto noProfile = base;
    noProfile.settings.erase("launchProfile");
    EXPECT_FALSE(applies(noProfile));
}

// custom.exe lies outside the game folder, so the settings alone do not make the profile apply,
// and the player's own arguments must survive.
TEST(StarterProfile, ModelItDoesNotApplyToIsCopiedUnchanged)
{
    auto model = profileModel(L"C:\\Games\\GTA", L"C:\\Other\\custom.exe");
    model.arguments = L"custom {host}";
    const auto copy = lc::applyStarterProfile(model, isOfficial);
    EXPECT_EQ(copy.executable, model.executable);
    EXPECT_EQ(copy.arguments, L"custom {host}");
    EXPECT_EQ(copy.settings, model.settings);
    EXPECT_EQ(copy.gamePath, model.gamePath);
}

TEST(StarterProfile, SettingOfTheWrongTypeIsAJsonError)
{
    auto model = profileModel(L"C:\\Games\\GTA", L"");
    // A number where text is expected must surface as an exception, not pass as "does not apply".
    model.settings["manifestPath"] = 5;
    EXPECT_THROW(applies(model), nlohmann::json::type_error);
}

}  // namespace
