/*
 * Checks that a graphics settings file which is not a JSON object is moved into a backup folder
 * before launch, while a usable one is not touched. Each test writes the settings into a temporary
 * game folder, makes the call and compares the original place with the backup folder. Cases that
 * cannot be handled must surface as an error with the file still in place, so damaged settings are
 * never lost.
 */
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "core/text.h"
#include "launcher/launch/damaged_graphics_settings.h"
#include "launcher/launch/tests/tweak_test_support.h"
#include "testing/helper_process.h"
#include "testing/linked_game.h"
#include "testing/log_watch.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using lc::testing::messageOf;
using lc::testing::readFile;
using lc::testing::writeFile;

// One message covers a running game, a file that changed meanwhile, a failed move and a file held
// open by another process.
constexpr const char* kNotSaved = "Не удалось сохранить повреждённые настройки графики. Повторите запуск.";
constexpr const char* kLogLine = "Saved invalid game graphics settings; the client can recreate its defaults";

// The backup folder is not created here; its absence after a call is itself evidence that nothing
// was set aside.
struct GraphicsGame {
    lc::testing::TempFolder folder;
    fs::path settings = folder / L"trevalon" / L"bnv_cr.json";
    fs::path backups = folder / L".launcher-backups" / L"startup";

    lc::LauncherModel model(const std::string& profile = "qrdstarter-vorn-v1") const
    {
        lc::LauncherModel m;
        m.settings = {{"launchProfile", profile}};
        m.gamePath = folder.path().native();
        return m;
    }

    // Names and bytes of the files set aside so far.
    std::map<std::wstring, std::string> setAside() const
    {
        std::map<std::wstring, std::string> files;
        // Iterating a missing folder would throw, and before the first backup there is none.
        if (!fs::exists(backups)) return files;
        for (const auto& entry : fs::directory_iterator(backups))
            files[entry.path().filename().native()] = readFile(entry.path());
        return files;
    }
};

TEST(DamagedGraphicsSettings, OnlyTextsThatAreNotAnObjectAreSetAside)
{
    struct Case {
        std::string text;
        bool damaged;
    };
    // The whole text has to be one JSON object with nothing but white space around it. Arrays,
    // null, strings, comments and a second value after the object count as damage. What the object
    // contains is not judged, so unexpected keys and nested values are left alone.
    const Case cases[] = {
        {"", true},
        {"[]", true},
        {"null", true},
        {"{\"a\": 1} x", true},
        {"{\"a\": 1}{}", true},
        {"{ // comment\n}", true},
        {"{\"a\": ", true},
        {"\"text\"", true},
        {"{\"a\": 1}", false},
        {" \r\n{\"Anti Aliasing\": 4, \"unexpected\": [1, {\"x\": null}]}\n\t ", false},
    };
    // The name carries a GUID in braces with uppercase digits, which lets each backup have a name
    // of its own.
    const std::wregex backupName(
        LR"(invalid-graphics-\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}\.json)");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        GraphicsGame game;
        writeFile(game.settings, c.text);
        lc::testing::LogWatch log;
        lc::setAsideInvalidGraphicsSettings(game.model(), lc::testing::noGame());
        const auto aside = game.setAside();
        if (!c.damaged) {
            EXPECT_EQ(readFile(game.settings), c.text);
            EXPECT_TRUE(aside.empty());
            continue;
        }
        EXPECT_FALSE(fs::exists(game.settings));
        // Has to stop the test on failure, since the next lines read the first entry.
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_TRUE(std::regex_match(aside.begin()->first, backupName)) << lc::wideToUtf8(aside.begin()->first);
        EXPECT_EQ(aside.begin()->second, c.text);
        EXPECT_GE(log.count(kLogLine), 1u);
    }
}

// The damaged text would be set aside under normal conditions, so its survival shows that another
// profile or an empty game path ends the call early.
TEST(DamagedGraphicsSettings, NothingHappensOutsideTheProfileOrWithoutAFile)
{
    GraphicsGame game;
    lc::setAsideInvalidGraphicsSettings(game.model(), lc::testing::noGame());
    EXPECT_FALSE(fs::exists(game.backups));

    writeFile(game.settings, "damaged");
    lc::setAsideInvalidGraphicsSettings(game.model("other"), lc::testing::noGame());
    lc::LauncherModel empty = game.model();
    empty.gamePath.clear();
    lc::setAsideInvalidGraphicsSettings(empty, lc::testing::noGame());
    EXPECT_EQ(readFile(game.settings), "damaged");
    EXPECT_FALSE(fs::exists(game.backups));
}

TEST(DamagedGraphicsSettings, SizeLimitIsOneMebibyte)
{
    GraphicsGame game;
    // Two braces and 1048574 spaces make exactly 1048576 bytes, still a valid object. One more
    // space leaves the JSON valid but exceeds the limit, and the file is then reported and kept
    // instead of being set aside.
    std::string text = "{}" + std::string(1048576 - 2, ' ');
    writeFile(game.settings, text);
    lc::setAsideInvalidGraphicsSettings(game.model(), lc::testing::noGame());
    EXPECT_EQ(readFile(game.settings), text);

    writeFile(game.settings, text + " ");
    EXPECT_EQ(messageOf([&] { lc::setAsideInvalidGraphicsSettings(game.model(), lc::testing::noGame()); }),
              "Файл настроек графики имеет недопустимый размер");
    EXPECT_EQ(readFile(game.settings), text + " ");
}

TEST(DamagedGraphicsSettings, EveryStartKeepsItsOwnBackup)
{
    GraphicsGame game;
    writeFile(game.settings, "first");
    lc::setAsideInvalidGraphicsSettings(game.model(), lc::testing::noGame());
    writeFile(game.settings, "second");
    lc::setAsideInvalidGraphicsSettings(game.model(), lc::testing::noGame());
    const auto aside = game.setAside();
    ASSERT_EQ(aside.size(), 2u);
    // The GUIDs make the order of the backups unpredictable, so only the contents are compared.
    std::multiset<std::string> contents;
    for (const auto& [name, bytes] : aside) contents.insert(bytes);
    EXPECT_EQ(contents, (std::multiset<std::string>{"first", "second"}));
}

TEST(DamagedGraphicsSettings, FileStaysWhereItWasWhenItCannotBeMoved)
{
    // The move can be replaced per row; by default it is the real one.
    struct Case {
        const char* name;
        std::function<lc::TweakSeams(GraphicsGame&)> seams;
        lc::AsideMove move = lc::moveWithoutReplacing;
        std::string expectedText = "damaged";
    };
    const Case cases[] = {
        {"game running", [](GraphicsGame&) { return lc::testing::gameStartsAt(1); }},
        {"client rewrote the file",
         [](GraphicsGame& g) {
             // The client writes good settings while the running-game test is being asked, after
             // the damaged text was read. Moving the file now would take away the fresh settings.
             return lc::testing::gameStartsAt(0, [&g](int) { writeFile(g.settings, "{\"fresh\": 1}"); });
         },
         lc::moveWithoutReplacing, "{\"fresh\": 1}"},
        {"move fails", [](GraphicsGame&) { return lc::testing::noGame(); },
         [](const fs::path&, const fs::path&) {
             // Imitates a failing Windows call, which reports its reason through the last error.
             SetLastError(ERROR_ACCESS_DENIED);
             return false;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GraphicsGame game;
        writeFile(game.settings, "damaged");
        const lc::TweakSeams seams = c.seams(game);
        EXPECT_EQ(messageOf([&] { lc::setAsideInvalidGraphicsSettings(game.model(), seams, c.move); }), kNotSaved);
        EXPECT_EQ(readFile(game.settings), c.expectedText);
        // Holds for a missing backup folder as well as for an empty one; neither counts as a
        // leftover.
        EXPECT_TRUE(game.setAside().empty());
    }
}

// Uses a real open handle instead of a replaced move, so the refusal comes from Windows itself.
TEST(DamagedGraphicsSettings, FileHeldOpenByTheClientStays)
{
    GraphicsGame game;
    writeFile(game.settings, "damaged");
    auto holder = lc::testing::holdFileOpen(game.settings, 5000);
    EXPECT_EQ(messageOf([&] { lc::setAsideInvalidGraphicsSettings(game.model(), lc::testing::noGame()); }), kNotSaved);
    EXPECT_TRUE(fs::exists(game.settings));
}

TEST(DamagedGraphicsSettings, LinkedGameFolderIsRefused)
{
    const fs::path linked = lc::testing::linkedGameFolder();
    lc::LauncherModel model;
    model.settings = {{"launchProfile", "qrdstarter-vorn-v1"}};
    // The game path itself leads through the link. The error differs from the usual one because
    // the path is refused before any settings are considered.
    model.gamePath = (linked / L"link").native();
    EXPECT_EQ(messageOf([&] { lc::setAsideInvalidGraphicsSettings(model, lc::testing::noGame()); }),
              "Ссылки и junction в пути графических файлов не поддерживаются");
}

}  // namespace
