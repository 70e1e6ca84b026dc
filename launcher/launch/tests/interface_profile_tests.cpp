/*
 * Checks switching a game folder's three interface files between the "new" and "old" profiles, on
 * real files in a temporary folder. InterfaceGame builds the profile sources, a catalog with their
 * digests, and the live files. The tests call applyInterfaceProfile with a model that names the
 * mode and with seams that replace the file move and the look for a running game, counting calls
 * to stop at a chosen step. It answers 1 after a switch, 0 with nothing to switch and 2 when a
 * running game defers it. An unfinished switch leaves transaction.json, the journal, which a
 * rollback, a later apply or settleInterfaceSwitch has to deal with.
 */
#include <gtest/gtest.h>
#include "testing/error_message.h"
#include "launcher/launch/tests/tweak_test_support.h"

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <string>

#include "core/files.h"
#include "core/sha256.h"
#include "core/text.h"
#include "launcher/launch/game_folder_verification.h"
#include "launcher/launch/interface_profile.h"
#include "testing/linked_game.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using lc::testing::readFile;
using lc::testing::writeFile;
using nlohmann::json;

using Contents = std::array<std::string, 3>;
// The third text is the marker of the mode, "1\n" for new and "0\n" for old. The first two texts
// differ in length between the profiles, while the markers have the same size and need their
// content compared.
const Contents kNew{"new hud bytes", "new emblems", "1\n"};
const Contents kOld{"old hud", "old emblem bytes", "0\n"};
constexpr const char* kDamaged = "Профиль интерфейса повреждён. Выполните проверку игры.";
constexpr const char* kMoveFailed = "Не удалось применить интерфейс. Закройте игру и повторите.";

using lc::testing::makeReadOnly;
using lc::testing::messageOf;
using lc::testing::moveFailsAt;
using lc::testing::noGame;
using lc::testing::readOnlyFiles;
using lc::testing::windowsMoves;

json entryOf(const std::string& content)
{
    return {{"sha256", lc::sha256Bytes(content)}, {"size", content.size()}};
}

// A game folder with both profiles and their catalog; the live files start
// as the "new" profile, as an install leaves them.
struct InterfaceGame {
    lc::testing::TempFolder folder;
    std::map<std::string, Contents> profiles{{"new", kNew}, {"old", kOld}};

    InterfaceGame()
    {
        // No overrides folder is made here, so a test can tell by its absence that a refused call
        // wrote nothing.
        writeProfiles();
        writeLive(kNew);
    }

    fs::path live(size_t n) const { return folder / lc::utf8ToWide(lc::kInterfaceFiles[n].livePath); }
    fs::path overrides() const { return lc::interfaceOverridesFolder(folder.path()); }
    fs::path catalog() const { return folder / L"trevalon" / L"interface-profiles" / L"catalog.json"; }

    json catalogDocument() const
    {
        json document{{"schemaVersion", 1}, {"profiles", json::object()}};
        for (const auto& [mode, contents] : profiles) {
            for (size_t n = 0; n < 3; ++n)
                document["profiles"][mode][lc::kInterfaceFiles[n].livePath] = entryOf(contents[n]);
        }
        return document;
    }

    // Sources and catalog are both written from the profiles member. After a change to that
    // member, digests and sizes still match, so a test reaches the checks that come after them.
    // Editing a source file alone leaves the catalog with the earlier digest.
    void writeProfiles() const
    {
        for (const auto& [mode, contents] : profiles) {
            for (size_t n = 0; n < 3; ++n) writeFile(lc::interfaceProfileSource(folder.path(), mode, n), contents[n]);
        }
        writeFile(catalog(), catalogDocument().dump());
    }

    void writeLive(const Contents& contents) const
    {
        for (size_t n = 0; n < 3; ++n) writeFile(live(n), contents[n]);
    }

    Contents liveContents() const { return {readOrMissing(live(0)), readOrMissing(live(1)), readOrMissing(live(2))}; }

    // A missing file reads as a text of its own, so comparisons tell it from an empty one, which
    // is a legal live file here.
    static std::string readOrMissing(const fs::path& path) { return fs::exists(path) ? readFile(path) : "<missing>"; }

    lc::LauncherModel model(const char* mode) const
    {
        lc::LauncherModel model;
        model.gamePath = folder.path().native();
        if (mode) model.settings["interfaceMode"] = mode;
        return model;
    }

    // What the player sees of the interface: the live files and the state.
    std::string visibleState() const
    {
        // The backups before-N are not part of this text, so a failed switch may leave them behind
        // and still count as undone. For the journal its existence is enough; its content is not
        // compared.
        std::string text;
        for (const auto& content : liveContents()) text += content + "|";
        const fs::path state = overrides() / L"state.json";
        text += fs::exists(state) ? readFile(state) : "<no state>";
        text += fs::exists(overrides() / L"transaction.json") ? "<journal>" : "";
        return text;
    }

    // Built from kNew whichever mode is live, so after a switch to "old" the live files differ
    // from their manifest entries.
    lc::ManifestFile manifestEntry(size_t n) const
    {
        lc::ManifestFile file;
        file.path = lc::kInterfaceFiles[n].livePath;
        file.sha256 = lc::sha256Bytes(kNew[n]);
        file.size = kNew[n].size();
        return file;
    }

    lc::Manifest manifest() const
    {
        lc::Manifest manifest;
        for (size_t n = 0; n < 3; ++n) manifest.files.push_back(manifestEntry(n));
        return manifest;
    }

    // "old" applied, then the switch back to "new" stopped by a game start
    // once file 0 is switched: the journal stays.
    void interruptSwitchBackToNew() const
    {
        ASSERT_EQ(lc::applyInterfaceProfile(model("old"), lc::testing::noGame()), 1);
        lc::TweakSeams seams = lc::testing::noGame();
        int checks = 0;
        // The game is looked for once before anything, once after the backups and once before each
        // file. The fourth look is the one before file 1, so file 0 already holds the new content
        // and files 1 and 2 still the old.
        seams.gameRunning = [&](const std::filesystem::path&) { return ++checks >= 4; };
        EXPECT_ANY_THROW(lc::applyInterfaceProfile(model("new"), seams));
        ASSERT_EQ(liveContents(), (Contents{kNew[0], kOld[1], kOld[2]}));
    }
};

TEST(InterfaceModeSetting, OnlyTheTwoTextsAreModes)
{
    EXPECT_EQ(lc::interfaceModeSetting(json::object()), "new");
    EXPECT_EQ(lc::interfaceModeSetting({{"interfaceMode", "old"}}), "old");
    EXPECT_EQ(lc::interfaceModeSetting({{"interfaceMode", "new"}}), "new");
    // Another letter case, an empty text and values of other types, null among them, are refused
    // with the message and do not fall back to "new".
    for (const json& value : {json("Old"), json(""), json(1), json(nullptr), json::array()}) {
        EXPECT_EQ(messageOf([&] {
                      lc::interfaceModeSetting({{"interfaceMode", value}});
                  }),
                  "Выберите старый или новый интерфейс")
            << value.dump();
    }
}

TEST(InterfaceEntrySha256, ChecksDigestFormAndSize)
{
    const std::string sha(64, 'a');
    EXPECT_EQ(lc::interfaceEntrySha256({{"sha256", sha}, {"size", 1}}), sha);
    EXPECT_EQ(lc::interfaceEntrySha256({{"sha256", sha}, {"size", 134217728}}), sha);
    // Each entry breaks one rule: upper-case digits, 63 digits in place of 64, size 0, and one
    // byte above 128 * 1024 * 1024.
    for (const json& entry :
         {json{{"sha256", std::string(64, 'A')}, {"size", 1}}, json{{"sha256", std::string(63, 'a')}, {"size", 1}},
          json{{"sha256", sha}, {"size", 0}}, json{{"sha256", sha}, {"size", 134217729}}}) {
        EXPECT_EQ(messageOf([&] { lc::interfaceEntrySha256(entry); }), "Некорректный профиль интерфейса")
            << entry.dump();
    }
    // Entries of the wrong shape, such as a missing or negative size, a number as the digest or an
    // array as the entry, surface as the JSON library's exception and not as the launcher's
    // message.
    for (const json& entry : {json{{"sha256", sha}, {"size", -1}}, json{{"sha256", sha}}, json{{"size", 1}},
                              json{{"sha256", 5}, {"size", 1}}, json::array()}) {
        EXPECT_THROW(lc::interfaceEntrySha256(entry), json::exception) << entry.dump();
    }
    // A journal records what was there, which may be an empty file.
    EXPECT_EQ(lc::interfaceBackupEntrySha256({{"sha256", sha}, {"size", 0}}), sha);
}

TEST(ApplyInterfaceProfile, WithoutCatalogNewDoesNothingAndOldAsksForAnUpdate)
{
    lc::testing::TempFolder folder;
    lc::LauncherModel model;
    model.gamePath = folder.path().native();
    // No mode is set, so this asks for "new": a folder without a catalog is then left alone, and
    // not even the overrides folder appears.
    EXPECT_EQ(lc::applyInterfaceProfile(model, noGame()), 0);
    EXPECT_FALSE(fs::exists(folder / L".launcher-overrides"));
    model.settings["interfaceMode"] = "old";
    EXPECT_EQ(messageOf([&] { lc::applyInterfaceProfile(model, noGame()); }),
              "Обновите игру, чтобы включить старый интерфейс");
    EXPECT_FALSE(fs::exists(folder / L".launcher-overrides"));
    EXPECT_EQ(lc::applyInterfaceProfile(lc::LauncherModel{}, noGame()), 0);
}

TEST(ApplyInterfaceProfile, SwitchesToOldAndBackAndKeepsTheStateOtherwise)
{
    InterfaceGame game;
    // The live files are already the new ones, so nothing is switched, yet the call records the
    // state.
    EXPECT_EQ(lc::applyInterfaceProfile(game.model(nullptr), noGame()), 0);
    const json firstState = lc::readJsonFile(game.overrides() / L"state.json", nullptr);
    EXPECT_EQ(firstState["mode"], "new");

    EXPECT_EQ(lc::applyInterfaceProfile(game.model("old"), noGame()), 1);
    EXPECT_EQ(game.liveContents(), kOld);
    const json state = lc::readJsonFile(game.overrides() / L"state.json", nullptr);
    EXPECT_EQ(state["mode"], "old");
    EXPECT_EQ(state["schemaVersion"], 1);
    EXPECT_EQ(state["base"][lc::kInterfaceFiles[0].livePath], lc::sha256Bytes(kNew[0]));
    EXPECT_EQ(state["applied"][lc::kInterfaceFiles[0].livePath], lc::sha256Bytes(kOld[0]));
    EXPECT_FALSE(fs::exists(game.overrides() / L"transaction.json"));
    EXPECT_EQ(readFile(game.overrides() / L"before-1"), kNew[1]);
    // The manifest entries carry the new digests while the old files are live, so a true answer
    // here means that the difference is put down to the applied profile.
    for (size_t n = 0; n < 3; ++n) EXPECT_TRUE(lc::interfaceProfileApplied(game.folder.path(), game.manifestEntry(n)));

    // The same mode again: nothing to switch, and a state with the same
    // content in another layout is left as it is.
    const std::string spaced = json(state).dump(7);
    // dump(7) gives the same values with other spacing. Comparing the bytes afterwards shows that
    // the state was compared as JSON and not written again.
    writeFile(game.overrides() / L"state.json", spaced);
    EXPECT_EQ(lc::applyInterfaceProfile(game.model("old"), noGame()), 0);
    EXPECT_EQ(readFile(game.overrides() / L"state.json"), spaced);

    EXPECT_EQ(lc::applyInterfaceProfile(game.model("new"), noGame()), 1);
    EXPECT_EQ(game.liveContents(), kNew);
    EXPECT_EQ(lc::readJsonFile(game.overrides() / L"state.json", nullptr), firstState);
}

TEST(ApplyInterfaceProfile, AFailedMoveAtAnyStepLeavesTheExactFilesAndStateOfBefore)
{
    // Moves 1-3 make the backups, 4-6 switch the live files.
    for (const char* target : {"old", "new"}) {
        // With failAt at 5, for example, the three backups are made and file 0 is switched, so
        // file 0 has to be taken back. From 1 to 3 the live files are not yet touched.
        for (int failAt = 1; failAt <= 6; ++failAt) {
            InterfaceGame game;
            // A switch to "new" needs "old" applied first, and so starts with a state.json that
            // must survive the failure; the other direction starts with none.
            if (std::string(target) == "new") {
                ASSERT_EQ(lc::applyInterfaceProfile(game.model("old"), noGame()), 1);
            }
            const std::string before = game.visibleState();
            EXPECT_EQ(messageOf([&] { lc::applyInterfaceProfile(game.model(target), moveFailsAt(failAt)); }),
                      kMoveFailed)
                << target << " " << failAt;
            EXPECT_EQ(game.visibleState(), before) << target << " " << failAt;
            EXPECT_EQ(lc::applyInterfaceProfile(game.model(target), noGame()), 1);
        }
    }
}

TEST(ApplyInterfaceProfile, ReadOnlyProfileFilesMakeNoReadOnlyLiveFilesOrBackups)
{
    InterfaceGame game;
    for (const char* mode : {"new", "old"}) {
        // Makes six sources read-only, three per mode. A plain file copy on Windows carries that
        // attribute along, and a later move onto such a copy would be refused.
        for (size_t n = 0; n < 3; ++n) makeReadOnly(lc::interfaceProfileSource(game.folder.path(), mode, n));
    }
    // Each switch moves onto the live files and the backups the one before made.
    for (const char* mode : {"old", "new", "old"}) {
        EXPECT_EQ(messageOf([&] { lc::applyInterfaceProfile(game.model(mode), windowsMoves()); }), "no error") << mode;
    }
    EXPECT_EQ(game.liveContents(), kOld);
    EXPECT_EQ(readOnlyFiles(game.folder.path()).size(), 6u);
    for (const auto& name : readOnlyFiles(game.folder.path()))
        EXPECT_TRUE(name.starts_with(L"trevalon\\interface-profiles\\")) << lc::wideToUtf8(name);

    // An undo after a failed switch moves the backups back over the live files.
    const std::string before = game.visibleState();
    lc::TweakSeams seams = windowsMoves();
    int moves = 0;
    seams.move = [&](const fs::path& from, const fs::path& to) {
        // Move 6 is the last switch, after three backups and files 0 and 1. The && skips the real
        // move at that count, while later moves are carried out.
        return ++moves != 6 && lc::testing::moveAsWindows(from, to);
    };
    EXPECT_EQ(messageOf([&] { lc::applyInterfaceProfile(game.model("new"), seams); }), kMoveFailed);
    EXPECT_EQ(game.visibleState(), before);
}

TEST(ApplyInterfaceProfile, AnEmptyLiveFileCanBeSwitchedAndRolledBack)
{
    InterfaceGame game;
    // An empty file is a state the undo must be able to come back to: a backup entry may have size
    // 0, where a catalog entry may not.
    writeFile(game.live(0), "");
    const std::string before = game.visibleState();
    // The last switch move fails, so the empty file, already switched, comes
    // back from its empty backup.
    EXPECT_EQ(messageOf([&] { lc::applyInterfaceProfile(game.model("old"), moveFailsAt(6)); }), kMoveFailed);
    EXPECT_EQ(game.visibleState(), before);
    EXPECT_EQ(readFile(game.live(0)), "");
    EXPECT_EQ(lc::applyInterfaceProfile(game.model("old"), noGame()), 1);
    EXPECT_EQ(game.liveContents(), kOld);
}

TEST(ApplyInterfaceProfile, ALiveFileChangedDuringTheSwitchUndoesIt)
{
    InterfaceGame game;
    const std::string before = game.visibleState();
    lc::TweakSeams seams = noGame();
    int calls = 0;
    seams.move = [&](const fs::path& from, const fs::path& to) {
        const bool moved = lc::moveReplacingWriteThrough(from, to);
        // Call 4 is the move that switches file 0. File 1 is rewritten right after it, so when its
        // turn comes it no longer holds what was recorded.
        if (++calls == 4) writeFile(game.live(1), "the player's emblems");
        return moved;
    };
    EXPECT_EQ(messageOf([&] { lc::applyInterfaceProfile(game.model("old"), seams); }),
              "Файлы интерфейса изменились. Повторите переключение.");
    // File 1 is compared too: the undo puts its recorded content back over the text written in
    // between.
    EXPECT_EQ(game.visibleState(), before);
}

TEST(ApplyInterfaceProfile, AGameStartedDuringTheSwitchLeavesTheJournalForTheNextCall)
{
    InterfaceGame game;
    const std::string before = game.visibleState();
    lc::TweakSeams seams = noGame();
    int checks = 0;
    // Checks: 1 before anything, 2 after the backups, 3-5 before each file.
    seams.gameRunning = [&](const fs::path&) { return ++checks >= 5; };
    EXPECT_EQ(messageOf([&] { lc::applyInterfaceProfile(game.model("old"), seams); }),
              "Интерфейс применится после закрытия игры");
    EXPECT_TRUE(fs::exists(game.overrides() / L"transaction.json"));
    // Checks 3 and 4 let files 0 and 1 through and check 5 stops file 2. Unlike a failed move,
    // this is not undone on the spot, so the folder stays mixed until the journal is dealt with.
    EXPECT_EQ(game.liveContents(), (Contents{kOld[0], kOld[1], kNew[2]}));
    // While the journal exists the answer is no for the three files, those already switched
    // included.
    for (size_t n = 0; n < 3; ++n) EXPECT_FALSE(lc::interfaceProfileApplied(game.folder.path(), game.manifestEntry(n)));

    // The game still runs: neither the undo nor a switch happens.
    EXPECT_EQ(lc::applyInterfaceProfile(game.model("old"), seams), 2);
    checks = 3;  // the first check passes, the undo's check sees the game
    EXPECT_EQ(messageOf([&] { lc::applyInterfaceProfile(game.model("old"), seams); }),
              "Восстановление интерфейса ожидает закрытия игры");

    lc::rollbackInterfaceProfile(game.folder.path(), noGame());
    EXPECT_EQ(game.visibleState(), before);
    EXPECT_EQ(lc::applyInterfaceProfile(game.model("old"), noGame()), 1);
    EXPECT_EQ(game.liveContents(), kOld);
}

TEST(RollbackInterfaceProfile, ADamagedBackupOfASwitchedFileRestoresNothing)
{
    InterfaceGame game;
    lc::TweakSeams seams = noGame();
    int checks = 0;
    seams.gameRunning = [&](const fs::path&) { return ++checks >= 5; };
    EXPECT_ANY_THROW(lc::applyInterfaceProfile(game.model("old"), seams));
    // This has the same 11 bytes in length as "new emblems", so the size fits and the digest gives
    // the damage away. File 1 was switched before the stop, so its backup is needed.
    writeFile(game.overrides() / L"before-1", "new emblemX");
    const std::string pending = game.visibleState();
    EXPECT_EQ(messageOf([&] { lc::rollbackInterfaceProfile(game.folder.path(), noGame()); }), kDamaged);
    EXPECT_EQ(messageOf([&] { lc::applyInterfaceProfile(game.model("old"), noGame()); }), kDamaged);
    // File 0 has a good backup and is still not restored: one bad backup stops the undo before it
    // changes a file, and the journal stays.
    EXPECT_EQ(game.visibleState(), pending);

    // Once the damaged backup's file holds its recorded content again (as a
    // verification puts it back), the undo needs only the other backups.
    writeFile(game.live(1), kNew[1]);
    lc::rollbackInterfaceProfile(game.folder.path(), noGame());
    EXPECT_EQ(game.liveContents(), kNew);
    EXPECT_FALSE(fs::exists(game.overrides() / L"transaction.json"));
}

TEST(VerifyGameFolder, FilesBroughtInStepWithTheManifestClearASwitchStuckOnADamagedBackup)
{
    InterfaceGame game;
    ASSERT_NO_FATAL_FAILURE(game.interruptSwitchBackToNew());
    // The switch away from "old" backed up the old files, so before-0 held "old hud". This text
    // has the same seven bytes in length and another digest.
    writeFile(game.overrides() / L"before-0", "old hux");
    // The folder is stuck at this point: a new switch first has to undo the unfinished one, and
    // that fails on the damaged backup.
    EXPECT_EQ(messageOf([&] { lc::applyInterfaceProfile(game.model("new"), noGame()); }), kDamaged);

    const lc::Manifest manifest = game.manifest();
    std::atomic_bool cancel{false};
    // Two files still differ from the manifest: the switch is left as it is.
    lc::VerifyResult result = lc::verifyGameFolder(game.folder.path(), manifest, cancel, {});
    EXPECT_EQ(result.damaged, 2u);
    EXPECT_TRUE(fs::exists(game.overrides() / L"transaction.json"));

    // The repair puts the manifest's files in place; the next verification
    // finds them so and lets the folder leave the switching state.
    game.writeLive(kNew);
    result = lc::verifyGameFolder(game.folder.path(), manifest, cancel, {});
    EXPECT_EQ(result.good, 3u);
    EXPECT_FALSE(fs::exists(game.overrides() / L"transaction.json"));
    // The state goes with the journal, so the next apply finds no record of an earlier mode.
    EXPECT_FALSE(fs::exists(game.overrides() / L"state.json"));
    EXPECT_EQ(lc::applyInterfaceProfile(game.model("new"), noGame()), 0);
    EXPECT_EQ(lc::applyInterfaceProfile(game.model("old"), noGame()), 1);
    EXPECT_EQ(game.liveContents(), kOld);
}

TEST(SettleInterfaceSwitch, OnlyAllThreeFilesInStepWithTheManifestClearTheJournal)
{
    struct Case {
        const char* name;
        // Runs on a folder whose live files match the manifest, so a case differs from the
        // settling one in a single point.
        std::function<void(InterfaceGame&, lc::Manifest&)> change;
        bool cleared;
    };
    const Case cases[] = {
        {"all three as the manifest says", [](InterfaceGame&, lc::Manifest&) {}, true},
        {"one file of another content", [](InterfaceGame& g, lc::Manifest&) { writeFile(g.live(1), kOld[1]); }, false},
        {"one file missing", [](InterfaceGame& g, lc::Manifest&) { fs::remove(g.live(2)); }, false},
        {"a manifest without one of the files", [](InterfaceGame&, lc::Manifest& m) { m.files.pop_back(); }, false},
        {"a manifest path in another spelling",
         [](InterfaceGame&, lc::Manifest& m) { m.files[0].path = "models\\interface\\playerHud.txd"; }, false},
    };
    for (const Case& c : cases) {
        InterfaceGame game;
        ASSERT_NO_FATAL_FAILURE(game.interruptSwitchBackToNew());
        game.writeLive(kNew);
        lc::Manifest manifest = game.manifest();
        c.change(game, manifest);
        const std::string before = game.visibleState();

        EXPECT_EQ(lc::settleInterfaceSwitch(game.folder.path(), manifest), c.cleared) << c.name;
        EXPECT_EQ(fs::exists(game.overrides() / L"transaction.json"), !c.cleared) << c.name;
        if (!c.cleared) {
            EXPECT_EQ(game.visibleState(), before) << c.name;
        }
    }
    // No journal exists here, so there is nothing to settle and the answer is false.
    lc::testing::TempFolder nothing;
    EXPECT_FALSE(lc::settleInterfaceSwitch(nothing.path(), lc::Manifest{}));
}

TEST(ApplyInterfaceProfile, RefusalsBeforeTheSwitchLeaveTheFolderUntouched)
{
    struct Case {
        const char* name;
        std::function<void(InterfaceGame&)> spoil;
        const char* message;
    };
    // The two spoiled profile files cover two separate checks: "old hud!" is one byte longer than
    // recorded, while "old emblem bytez" has the recorded 16 bytes and another digest.
    const Case cases[] = {
        {"catalog of a later schema",
         [](InterfaceGame& g) {
             json c = g.catalogDocument();
             c["schemaVersion"] = 2;
             writeFile(g.catalog(), c.dump());
         },
         "Обновите профили интерфейса"},
        {"profile file of another size",
         [](InterfaceGame& g) { writeFile(lc::interfaceProfileSource(g.folder.path(), "old", 0), "old hud!"); },
         kDamaged},
        {"profile file with another digest",
         [](InterfaceGame& g) { writeFile(lc::interfaceProfileSource(g.folder.path(), "old", 1), "old emblem bytez"); },
         kDamaged},
        {"marker with a carriage return",
         [](InterfaceGame& g) {
             // writeProfiles records the digest of the changed marker, so size and digest pass and
             // it is the marker's own text that is refused.
             g.profiles["old"][2] = "1\r\n";
             g.writeProfiles();
         },
         "Некорректный режим интерфейса"},
        {"marker of the other mode",
         [](InterfaceGame& g) {
             g.profiles["old"][2] = "1\n";
             g.writeProfiles();
         },
         "Некорректный режим интерфейса"},
        {"invalid new entry",
         [](InterfaceGame& g) {
             json c = g.catalogDocument();
             // The broken entry belongs to "new" although the test asks for "old": a bad entry in
             // the other profile stops the switch too.
             c["profiles"]["new"][lc::kInterfaceFiles[1].livePath]["size"] = 0;
             writeFile(g.catalog(), c.dump());
         },
         "Некорректный профиль интерфейса"},
        {"missing live file", [](InterfaceGame& g) { fs::remove(g.live(1)); },
         "Не удалось прочитать файлы интерфейса. Проверьте игру."},
        {"oversized catalog", [](InterfaceGame& g) { writeFile(g.catalog(), std::string(16385, ' ')); },
         "Повреждены настройки интерфейса"},
    };
    for (const Case& c : cases) {
        InterfaceGame game;
        c.spoil(game);
        const std::string before = game.visibleState();
        EXPECT_EQ(messageOf([&] { lc::applyInterfaceProfile(game.model("old"), noGame()); }), c.message) << c.name;
        EXPECT_EQ(game.visibleState(), before) << c.name;
        // Without an overrides folder no backup or journal can have been started, so these
        // refusals come before the first write.
        EXPECT_FALSE(fs::exists(game.overrides())) << c.name;
    }
}

TEST(ApplyInterfaceProfile, AGameRunningFromTheFolderDefersBeforeAnythingIsRead)
{
    lc::testing::TempFolder folder;
    lc::LauncherModel model;
    model.gamePath = folder.path().native();
    model.settings["interfaceMode"] = "old";
    lc::TweakSeams seams;
    // The folder has no catalog, which for "old" would end in the message asking for an update.
    // Getting 2 shows that the game is looked for first.
    seams.gameRunning = [](const fs::path&) { return true; };
    EXPECT_EQ(lc::applyInterfaceProfile(model, seams), 2);
}

TEST(InterfaceProfileApplied, OnlyTheExactPathOfACleanlyAppliedFile)
{
    InterfaceGame game;
    EXPECT_FALSE(lc::interfaceProfileApplied(game.folder.path(), game.manifestEntry(0))) << "no state yet";
    ASSERT_EQ(lc::applyInterfaceProfile(game.model("old"), noGame()), 1);
    // Paths are compared as exact text: neither backslashes nor another letter case match, even
    // though Windows would open the same file.
    lc::ManifestFile backslashed = game.manifestEntry(0);
    backslashed.path = "models\\interface\\playerHud.txd";
    EXPECT_FALSE(lc::interfaceProfileApplied(game.folder.path(), backslashed));
    lc::ManifestFile otherCase = game.manifestEntry(0);
    otherCase.path = "models/interface/playerhud.txd";
    EXPECT_FALSE(lc::interfaceProfileApplied(game.folder.path(), otherCase));
    lc::ManifestFile otherDigest = game.manifestEntry(0);
    otherDigest.sha256 = lc::sha256Bytes("a later build");
    EXPECT_FALSE(lc::interfaceProfileApplied(game.folder.path(), otherDigest));

    writeFile(game.live(0), "changed hud");
    EXPECT_FALSE(lc::interfaceProfileApplied(game.folder.path(), game.manifestEntry(0)));
    // The answer is given per file as long as the marker fits: the change to file 0 does not
    // affect file 1.
    EXPECT_TRUE(lc::interfaceProfileApplied(game.folder.path(), game.manifestEntry(1)));
    // File 2 is the marker. With the text of "new" in it while the state says "old", the unchanged
    // file 1 no longer counts as applied either.
    writeFile(game.live(2), "1\n");
    EXPECT_FALSE(lc::interfaceProfileApplied(game.folder.path(), game.manifestEntry(1))) << "marker of another mode";
}

TEST(ApplyInterfaceProfile, AGameFolderBehindALinkIsRefused)
{
    const fs::path linked = lc::testing::linkedGameFolder();
    lc::LauncherModel model;
    // The link is a parent of the game folder and not the folder itself, so looking at the last
    // part of the path would not be enough.
    model.gamePath = (linked / L"link" / L"inner").native();
    EXPECT_EQ(messageOf([&] { lc::applyInterfaceProfile(model, noGame()); }), "Путь интерфейса содержит ссылку");
}

}  // namespace
