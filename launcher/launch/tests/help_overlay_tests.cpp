/*
 * Tests how the player's own PNG takes the place of the game's F1 help image and how the game's
 * image comes back. validateUserPng judges the chosen file; applyHelpOverlay then saves the game's
 * image as the base, moves the player's copy over the live file and records both hashes in a JSON
 * state file. Later runs compare the files on disk with those hashes to tell a placed image from a
 * new game image. The tests replace file moves and the running-game check through TweakSeams,
 * which lets them stop a run at a chosen move. The last two tests cover the other side:
 * verification must accept a replaced image while its base is intact.
 */
#include <gtest/gtest.h>
#include "testing/error_message.h"
#include "launcher/launch/tests/tweak_test_support.h"

#include <objbase.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "core/com_apartment.h"
#include "core/files.h"
#include "core/sha256.h"
#include "core/text.h"
#include "launcher/launch/game_folder_verification.h"
#include "launcher/launch/help_overlay.h"
#include "launcher/launch/interface_profile.h"
#include "launcher/launch/tests/test_images.h"
#include "launcher/launch/user_png.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using lc::testing::ImageFormat;
using lc::testing::readFile;
using lc::testing::writeFile;
using lc::testing::writeImage;
using nlohmann::json;

// The text covers a wrong format, a side that is too long and too many pixels alike, so a test
// that expects it must break just one of those rules to prove anything.
constexpr const char* kBadPng = "Нужен корректный PNG до 4096×4096, не более 8 мегапикселей";
// The advice to verify the game is part of this longer text. A base that fails its check while an
// image is being placed gives the shorter text without it, see ADamagedBaseIsNeverUsed.
constexpr const char* kBaseDamagedVerify = "Резерв стандартной подсказки F1 повреждён. Выполните проверку игры.";

using lc::testing::isReadOnly;
using lc::testing::makeReadOnly;
using lc::testing::messageOf;
using lc::testing::moveFailsAt;
using lc::testing::noGame;
using lc::testing::readOnlyFiles;
using lc::testing::windowsMoves;

// A game folder with the game's own help image and two images of the player.
struct HelpGame {
    // Must stay the first member: the paths below are built from it in order of declaration.
    lc::testing::TempFolder folder;
    fs::path live = folder / L"trevalon" / L"f1_help_overlay.png";
    fs::path base = folder / L".launcher-overrides" / L"f1-help-base.png";
    fs::path state = folder / L".launcher-overrides" / L"f1-help.json";
    fs::path mine = folder / L"player" / L"mine.png";
    fs::path other = folder / L"player" / L"other.png";
    // The bytes of the live image at construction. They do not follow later writes to live, so
    // tests can compare with them after a replacement.
    std::string gameImage;

    // The three images differ in size and therefore in bytes and hash, which lets a comparison of
    // contents tell which one is in place. The overrides folder is not created here; a test that
    // writes a state file by hand has to create it first.
    HelpGame()
    {
        fs::create_directories(live.parent_path());
        fs::create_directories(mine.parent_path());
        writeImage(live, 32, 16, 10);
        writeImage(mine, 20, 20, 100);
        writeImage(other, 8, 8, 200);
        gameImage = readFile(live);
    }

    // Without an image the helpImage setting is left out entirely, the state of a player who
    // switched the option on but chose nothing.
    lc::LauncherModel model(bool replace, const fs::path& image = {}) const
    {
        lc::LauncherModel model;
        model.gamePath = folder.path().native();
        model.settings["replaceHelp"] = replace;
        if (!image.empty()) model.settings["helpImage"] = lc::wideToUtf8(image.native());
        return model;
    }

    json stateDocument() const { return lc::readJsonFile(state, nullptr); }
    // The live image and the raw state text in one string, for "nothing changed" checks. Even a
    // rewrite of the state with other spacing would show. The base is not part of it and needs its
    // own check.
    std::string visible() const
    {
        return readFile(live) + "|" + (fs::exists(state) ? readFile(state) : std::string("<no state>"));
    }

    // Describes the game's original image from the saved bytes, so the entry stays the same after
    // the live file was replaced, like the manifest of a build.
    lc::ManifestFile manifestEntry() const
    {
        lc::ManifestFile entry;
        entry.path = lc::kHelpImagePath;
        entry.sha256 = lc::sha256Bytes(gameImage);
        entry.size = gameImage.size();
        return entry;
    }
};

// The limits are checked on both sides. 4096x2048 gives 8388608 pixels and passes; 4096x4096 has
// allowed sides but 16777216 pixels; 4097x1 has few pixels but a side that is too long. The JPEG
// is named .png to show that the content decides and not the extension.
TEST(ValidateUserPng, SidesPixelsContainerAndSize)
{
    lc::testing::TempFolder folder;
    struct Case {
        const char* name;
        uint32_t width;
        uint32_t height;
        ImageFormat format;
        const char* message;
    };
    const Case cases[] = {
        {"4096x2048.png", 4096, 2048, ImageFormat::Png, "no error"}, {"1x1.png", 1, 1, ImageFormat::Png, "no error"},
        {"4096x4096.png", 4096, 4096, ImageFormat::Png, kBadPng},    {"4097x1.png", 4097, 1, ImageFormat::Png, kBadPng},
        {"1x4097.png", 1, 4097, ImageFormat::Png, kBadPng},          {"jpeg.png", 16, 16, ImageFormat::Jpeg, kBadPng},
    };
    for (const Case& c : cases) {
        const fs::path path = folder / c.name;
        writeImage(path, c.width, c.height, 50, c.format);
        EXPECT_EQ(messageOf([&] { lc::validateUserPng(path); }), c.message) << c.name;
        // A refused size or format is the launcher's own rule: no Windows call failed.
        EXPECT_EQ(lc::testing::windowsCodeOf([&] { lc::validateUserPng(path); }), std::nullopt) << c.name;
    }
}

// Each file is wrong in one way, and the message tells which check caught it. A folder gets the
// size text, and a missing file the text for an unreadable path.
TEST(ValidateUserPng, FilesThatAreNoImageOrTooLarge)
{
    lc::testing::TempFolder folder;
    writeImage(folder / L"good.png", 64, 64, 7);
    const std::string good = readFile(folder / L"good.png");
    std::string zeroWidth = good;
    // The width sits at offset 16: 8 bytes of signature, 4 of chunk length and 4 of chunk type
    // come before it.
    zeroWidth.replace(16, 4, std::string(4, '\0'));  // IHDR width
    writeFile(folder / L"zero-width.png", zeroWidth);
    writeFile(folder / L"text.png", "not an image at all");
    // A valid PNG padded with zeros to exactly one byte over the limit, so its size is the one
    // thing to refuse.
    writeFile(folder / L"huge.png", good + std::string(lc::kMaxUserPngBytes + 1 - good.size(), '\0'));
    fs::create_directories(folder / L"folder.png");
    writeFile(folder / L"truncated.png", good.substr(0, good.size() / 2));
    // A decoder may refuse a cut file when opening it (Wine's does) or only
    // while decoding it; either way it is refused.
    const std::string truncated = messageOf([&] { lc::validateUserPng(folder / L"truncated.png"); });
    EXPECT_TRUE(truncated == kBadPng || truncated == "PNG повреждён: изображение не удалось декодировать") << truncated;
    EXPECT_EQ(messageOf([&] { lc::validateUserPng(folder / L"zero-width.png"); }), kBadPng);
    EXPECT_EQ(messageOf([&] { lc::validateUserPng(folder / L"text.png"); }), kBadPng);
    // The decoder refused the text: its HRESULT travels beside the message.
    const auto refused = lc::testing::windowsCodeOf([&] { lc::validateUserPng(folder / L"text.png"); });
    // Without this stop the line below would read an empty optional.
    ASSERT_TRUE(refused.has_value());
    EXPECT_TRUE(FAILED(static_cast<HRESULT>(*refused))) << *refused;
    EXPECT_EQ(messageOf([&] { lc::validateUserPng(folder / L"huge.png"); }), "Выберите PNG размером до 16 МБ");
    EXPECT_EQ(messageOf([&] { lc::validateUserPng(folder / L"folder.png"); }), "Выберите PNG размером до 16 МБ");
    EXPECT_EQ(messageOf([&] { lc::validateUserPng(folder / L"missing.png"); }),
              "Не удалось прочитать путь изображения F1");
}

// The caller may be a thread that already runs COM in the single-threaded model. Validation has to
// work there and must not take away or change the apartment that the thread entered.
TEST(ValidateUserPng, WorksOnASingleThreadedApartmentAndLeavesItSo)
{
    lc::testing::TempFolder folder;
    writeImage(folder / L"a.png", 4, 4, 1);
    std::string result;
    HRESULT after = S_OK;
    // An apartment belongs to a thread, so a new thread gives a known start whatever the test
    // runner did before. The join comes before the results are read.
    std::thread([&] {
        const lc::ComApartment own(COINIT_APARTMENTTHREADED);
        result = messageOf([&] { lc::validateUserPng(folder / L"a.png"); });
        // Still single-threaded: entering the other model is refused.
        const lc::ComApartment probe(COINIT_MULTITHREADED);
        // RPC_E_CHANGED_MODE proves that the thread still holds its first apartment. Had
        // validation released it, entering the multithreaded model would have succeeded. The probe
        // must therefore run while own is alive.
        after = probe.result();
    }).join();
    EXPECT_EQ(result, "no error");
    EXPECT_EQ(after, RPC_E_CHANGED_MODE);
}

// Follows one game folder through the whole cycle. The return value tells what happened: 1 when
// something was changed, 0 when the disk already matched the settings.
TEST(ApplyHelpOverlay, ReplaceKeepAndSwitchOffRestoreTheGameImage)
{
    HelpGame game;
    EXPECT_EQ(lc::applyHelpOverlay(game.model(false), noGame()), 0);
    EXPECT_FALSE(fs::exists(game.state));

    EXPECT_EQ(lc::applyHelpOverlay(game.model(true, game.mine), noGame()), 1);
    EXPECT_EQ(readFile(game.live), readFile(game.mine));
    // The base is taken from the live file before it is overwritten, and is the one copy from
    // which switching off can restore.
    EXPECT_EQ(readFile(game.base), game.gameImage);
    const json state = game.stateDocument();
    EXPECT_EQ(state["active"], true);
    EXPECT_EQ(state["appliedHash"], lc::sha256File(game.mine));
    EXPECT_EQ(state["baseHash"], lc::sha256Bytes(game.gameImage));

    // Repeating the same choice must write nothing, so the image and the state text are compared
    // as well as the result 0.
    const std::string applied = game.visible();
    EXPECT_EQ(lc::applyHelpOverlay(game.model(true, game.mine), noGame()), 0);
    EXPECT_EQ(game.visible(), applied);

    // Another image of the player replaces the first over the same base.
    EXPECT_EQ(lc::applyHelpOverlay(game.model(true, game.other), noGame()), 1);
    EXPECT_EQ(readFile(game.live), readFile(game.other));
    EXPECT_EQ(readFile(game.base), game.gameImage);

    // Switching off keeps the state file and marks it inactive, which is how the next call knows
    // that nothing is left to restore.
    EXPECT_EQ(lc::applyHelpOverlay(game.model(false), noGame()), 1);
    EXPECT_EQ(readFile(game.live), game.gameImage);
    EXPECT_EQ(game.stateDocument()["active"], false);
    EXPECT_EQ(lc::applyHelpOverlay(game.model(false), noGame()), 0);
}

// The state is updated in place and not written anew, so a member added by another build of the
// launcher survives.
TEST(ApplyHelpOverlay, KeepsStateMembersItDoesNotKnow)
{
    HelpGame game;
    fs::create_directories(game.state.parent_path());
    writeFile(game.state, R"({"note":"kept","active":false})");
    EXPECT_EQ(lc::applyHelpOverlay(game.model(true, game.mine), noGame()), 1);
    EXPECT_EQ(game.stateDocument()["note"], "kept");
}

// After an update the live file is neither the placed image nor the old base, so it counts as the
// game's new image. It must replace the base before the player's image covers it, or switching off
// would bring back the outdated one.
TEST(ApplyHelpOverlay, ANewGameImageBecomesTheBase)
{
    HelpGame game;
    ASSERT_EQ(lc::applyHelpOverlay(game.model(true, game.mine), noGame()), 1);
    writeImage(game.live, 40, 10, 60);  // an update brought a new game image
    const std::string newGameImage = readFile(game.live);
    EXPECT_EQ(lc::applyHelpOverlay(game.model(true, game.mine), noGame()), 1);
    EXPECT_EQ(readFile(game.base), newGameImage);
    EXPECT_EQ(readFile(game.live), readFile(game.mine));
}

// Restoring happens just when the live file is still the placed image. Another file stays
// untouched, yet the result is 1 because the state goes from active to inactive.
TEST(ApplyHelpOverlay, SwitchingOffLeavesAnImageTheLauncherDidNotPlace)
{
    HelpGame game;
    ASSERT_EQ(lc::applyHelpOverlay(game.model(true, game.mine), noGame()), 1);
    writeImage(game.live, 12, 12, 90);
    const std::string someoneElse = readFile(game.live);
    EXPECT_EQ(lc::applyHelpOverlay(game.model(false), noGame()), 1);
    EXPECT_EQ(readFile(game.live), someoneElse);
    EXPECT_EQ(game.stateDocument()["active"], false);
}

// With the base gone, the live file holds the player's first image. Saving that as the new base
// would pass it off as the game's and lose the way back, so the call refuses and changes nothing.
TEST(ApplyHelpOverlay, APlacedImageIsNeverTakenForTheGameImageWhenTheBaseIsGone)
{
    HelpGame game;
    ASSERT_EQ(lc::applyHelpOverlay(game.model(true, game.mine), noGame()), 1);
    fs::remove(game.base);
    const std::string before = game.visible();
    EXPECT_EQ(messageOf([&] { lc::applyHelpOverlay(game.model(true, game.other), noGame()); }), kBaseDamagedVerify);
    EXPECT_EQ(game.visible(), before);
    EXPECT_FALSE(fs::exists(game.base));

    // A verification puts the game's image back; it then becomes the base.
    writeFile(game.live, game.gameImage);
    // The live file no longer matches the recorded applied hash, so it may be saved as the base
    // and the replacement goes on.
    EXPECT_EQ(lc::applyHelpOverlay(game.model(true, game.other), noGame()), 1);
    EXPECT_EQ(readFile(game.base), game.gameImage);
}

// The base is checked against its recorded hash on each of the three ways through: the same image
// again, another image, and switching off. Even the repeat, which returns 0 with an intact base,
// is refused here.
TEST(ApplyHelpOverlay, ADamagedBaseIsNeverUsed)
{
    HelpGame game;
    ASSERT_EQ(lc::applyHelpOverlay(game.model(true, game.mine), noGame()), 1);
    writeFile(game.base, "damaged");
    const std::string before = game.visible();
    EXPECT_EQ(messageOf([&] { lc::applyHelpOverlay(game.model(true, game.mine), noGame()); }),
              "Резерв стандартной подсказки F1 повреждён");
    EXPECT_EQ(messageOf([&] { lc::applyHelpOverlay(game.model(true, game.other), noGame()); }),
              "Резерв стандартной подсказки F1 повреждён");
    EXPECT_EQ(messageOf([&] { lc::applyHelpOverlay(game.model(false), noGame()); }), kBaseDamagedVerify);
    EXPECT_EQ(game.visible(), before);
}

TEST(ApplyHelpOverlay, AFailedMovePutsBackTheExactImageAndState)
{
    // Replacing: move 1 saves the base, move 2 places the player's image.
    for (int failAt = 1; failAt <= 2; ++failAt) {
        // A fresh folder for each pass, since a base left by the pass before would change which
        // move comes first.
        HelpGame game;
        const std::string before = game.visible();
        EXPECT_EQ(messageOf([&] { lc::applyHelpOverlay(game.model(true, game.mine), moveFailsAt(failAt)); }),
                  "Не удалось сохранить изображение F1")
            << failAt;
        EXPECT_EQ(game.visible(), before) << failAt;
        // The same call succeeds after the failure, so the rollback left nothing behind that
        // blocks a second try.
        EXPECT_EQ(lc::applyHelpOverlay(game.model(true, game.mine), noGame()), 1);
    }
    // Switching off: the one move puts back the game's image.
    HelpGame game;
    ASSERT_EQ(lc::applyHelpOverlay(game.model(true, game.mine), noGame()), 1);
    const std::string applied = game.visible();
    EXPECT_EQ(messageOf([&] { lc::applyHelpOverlay(game.model(false), moveFailsAt(1)); }),
              "Не удалось сохранить изображение F1");
    EXPECT_EQ(game.visible(), applied);
}

// Windows refuses to move a file over a read-only one. If the placed copy kept the attribute of
// the player's file, the next replacement and the switch-off would both fail, so it has to be
// cleared on the copy and left alone on the original.
TEST(ApplyHelpOverlay, AReadOnlyImageOfThePlayerCanBeReplacedSwitchedOffAndPutBack)
{
    HelpGame game;
    makeReadOnly(game.mine);
    makeReadOnly(game.other);
    EXPECT_EQ(lc::applyHelpOverlay(game.model(true, game.mine), windowsMoves()), 1);
    EXPECT_EQ(readFile(game.live), readFile(game.mine));
    EXPECT_FALSE(isReadOnly(game.live));
    // Choosing another image, then switching off, move onto the placed copy.
    EXPECT_EQ(lc::applyHelpOverlay(game.model(true, game.other), windowsMoves()), 1);
    EXPECT_EQ(readFile(game.live), readFile(game.other));
    EXPECT_EQ(lc::applyHelpOverlay(game.model(false), windowsMoves()), 1);
    EXPECT_EQ(readFile(game.live), game.gameImage);
    // The list covers the whole folder: the player's two files keep their attribute, and neither
    // the live image nor the base picked it up.
    EXPECT_EQ(readOnlyFiles(game.folder.path()),
              (std::vector<std::wstring>{L"player\\mine.png", L"player\\other.png"}));

    // A failure once the image is in place (move 1 saves the base, move 2
    // places the image): the game's image goes back over it.
    const std::string before = game.visible();
    lc::TweakSeams seams = windowsMoves();
    int moves = 0;
    seams.move = [&](const fs::path& from, const fs::path& to) {
        const bool moved = lc::testing::moveAsWindows(from, to);
        // Thrown after the real move, unlike a move that returns false and did nothing. The
        // player's image is already live at this point, so the rollback has to put the old one
        // back over it. The exception's own text must reach the caller.
        if (++moves == 2) throw std::runtime_error("stopped after the copy");
        return moved;
    };
    EXPECT_EQ(messageOf([&] { lc::applyHelpOverlay(game.model(true, game.mine), seams); }), "stopped after the copy");
    EXPECT_EQ(game.visible(), before);
}

// If the state were written after the move alone, a kill in between would leave the player's image
// live with no record of it, and the next run would save it as the game's. What is on disk at that
// moment must already be enough to tell the two apart.
TEST(ApplyHelpOverlay, AStopAfterThePlayersImageWasCopiedInNeverMakesItTheBase)
{
    for (const bool switchOffNext : {false, true}) {
        HelpGame game;
        // Move 1 saves the base, move 2 places the player's image: note what
        // a launcher killed right after it leaves on disk.
        std::optional<std::string> stateAtStop;
        // The state stays an empty optional when no file existed at the stop, so that the case can
        // be restored as a missing file and not as an empty one.
        std::string liveAtStop;
        lc::TweakSeams seams = noGame();
        int moves = 0;
        seams.move = [&](const fs::path& from, const fs::path& to) {
            const bool moved = lc::moveReplacingWriteThrough(from, to);
            if (++moves == 2) {
                liveAtStop = readFile(game.live);
                if (fs::exists(game.state)) stateAtStop = readFile(game.state);
            }
            return moved;
        };
        // The run is allowed to finish, and then the image and the state are set back to what they
        // were right after move 2. The base needs no such step, as move 1 had already written it.
        ASSERT_EQ(lc::applyHelpOverlay(game.model(true, game.mine), seams), 1);
        ASSERT_EQ(liveAtStop, readFile(game.mine));
        writeFile(game.live, liveAtStop);
        if (stateAtStop)
            writeFile(game.state, *stateAtStop);
        else
            fs::remove(game.state);

        // Two ways on from the stop: switch off at once, or choose another image first and then
        // switch off. Both must end with the game's own image.
        if (switchOffNext) {
            EXPECT_EQ(lc::applyHelpOverlay(game.model(false), noGame()), 1);
        } else {
            EXPECT_EQ(lc::applyHelpOverlay(game.model(true, game.other), noGame()), 1);
            EXPECT_EQ(readFile(game.live), readFile(game.other));
            EXPECT_EQ(readFile(game.base), game.gameImage);
            EXPECT_EQ(lc::applyHelpOverlay(game.model(false), noGame()), 1);
        }
        EXPECT_EQ(readFile(game.live), game.gameImage) << switchOffNext;
        // A further call finds nothing to do, so the interrupted run has been fully settled.
        EXPECT_EQ(lc::applyHelpOverlay(game.model(false), noGame()), 0) << switchOffNext;
    }
}

// Collects the refusals that come before any image is touched, and the special results for a
// running game and for settings without a game folder.
TEST(ApplyHelpOverlay, RefusalsAndTheRunningGame)
{
    HelpGame game;
    EXPECT_EQ(messageOf([&] { lc::applyHelpOverlay(game.model(true), noGame()); }),
              "Сначала выберите PNG для подсказки F1");
    writeFile(game.folder / L"player" / L"bad.png", "not a png");
    EXPECT_EQ(
        messageOf([&] { lc::applyHelpOverlay(game.model(true, game.folder / L"player" / L"bad.png"), noGame()); }),
        kBadPng);
    fs::create_directories(game.state.parent_path());
    // 8193 characters, one more than 8192. A state file like this is refused even with the option
    // off, since switching off also depends on what it says.
    writeFile(game.state, std::string(8193, ' '));
    EXPECT_EQ(messageOf([&] { lc::applyHelpOverlay(game.model(false), noGame()); }),
              "Некорректные настройки изображения F1");

    lc::TweakSeams running;
    running.gameRunning = [](const fs::path&) { return true; };
    lc::testing::TempFolder empty;
    lc::LauncherModel model;
    model.gamePath = empty.path().native();
    // The folder is empty, and the next line shows that this is an error when no game runs.
    // Getting 2 here means that the running game is noticed before the help image is looked for.
    EXPECT_EQ(lc::applyHelpOverlay(model, running), 2);
    EXPECT_EQ(messageOf([&] { lc::applyHelpOverlay(model, noGame()); }), "Не удалось прочитать путь изображения F1");
    // Without a game path there is nothing to work on, which counts as no change and not as an
    // error.
    EXPECT_EQ(lc::applyHelpOverlay(lc::LauncherModel{}, noGame()), 0);
}

// A replaced image has the wrong hash for the manifest, and this function decides when
// verification may overlook that. Each refusal changes one condition: the state, the path, the
// build's hash, the live image or the base.
TEST(HelpOverlayFileAccepted, OnlyAnIntactReplacementOverAnIntactBase)
{
    HelpGame game;
    EXPECT_FALSE(lc::helpOverlayFileAccepted(game.folder.path(), game.manifestEntry())) << "no state";
    ASSERT_EQ(lc::applyHelpOverlay(game.model(true, game.mine), noGame()), 1);
    EXPECT_TRUE(lc::helpOverlayFileAccepted(game.folder.path(), game.manifestEntry()));
    lc::ManifestFile otherPath = game.manifestEntry();
    // The path is compared as text, so the backslash spelling is not accepted although Windows
    // would open the same file.
    otherPath.path = "trevalon\\f1_help_overlay.png";
    EXPECT_FALSE(lc::helpOverlayFileAccepted(game.folder.path(), otherPath));
    lc::ManifestFile otherBuild = game.manifestEntry();
    // The entry now asks for an image that differs from the base. Accepting the overlay here would
    // hide the game's update from verification.
    otherBuild.sha256 = lc::sha256Bytes("a later game image");
    EXPECT_FALSE(lc::helpOverlayFileAccepted(game.folder.path(), otherBuild));

    writeFile(game.live, readFile(game.other));
    EXPECT_FALSE(lc::helpOverlayFileAccepted(game.folder.path(), game.manifestEntry())) << "not the placed image";
    // Puts the placed image back first, so that the damaged base alone causes the last refusal.
    writeFile(game.live, readFile(game.mine));
    writeFile(game.base, "damaged");
    EXPECT_FALSE(lc::helpOverlayFileAccepted(game.folder.path(), game.manifestEntry())) << "damaged base";
}

// Runs both features together: the help image is replaced and the interface switched to the old
// profile, which leaves four live files that differ from the manifest on purpose. Verification
// must not download them again and undo the player's choice.
TEST(VerifyGameFolder, RewrittenFilesInTheirAppliedStateCountAsGood)
{
    HelpGame game;
    // The three interface files with both profiles, as a build ships them.
    const std::array<std::string, 3> fresh{"new hud", "new emblems", "1\n"};
    const std::array<std::string, 3> old{"old hud", "old emblems", "0\n"};
    json catalog{{"schemaVersion", 1}};
    lc::Manifest manifest;
    manifest.files.push_back(game.manifestEntry());
    // The index n ties the arrays to kInterfaceFiles. The manifest gets the fresh contents, as the
    // build ships them, while the catalog lists hash and size for both profiles, so the old
    // contents can be recognised as well.
    for (size_t n = 0; n < 3; ++n) {
        const char* live = lc::kInterfaceFiles[n].livePath;
        writeFile(game.folder / lc::utf8ToWide(live), fresh[n]);
        writeFile(lc::interfaceProfileSource(game.folder.path(), "new", n), fresh[n]);
        writeFile(lc::interfaceProfileSource(game.folder.path(), "old", n), old[n]);
        catalog["profiles"]["new"][live] = {{"sha256", lc::sha256Bytes(fresh[n])}, {"size", fresh[n].size()}};
        catalog["profiles"]["old"][live] = {{"sha256", lc::sha256Bytes(old[n])}, {"size", old[n].size()}};
        lc::ManifestFile file;
        file.path = live;
        file.sha256 = lc::sha256Bytes(fresh[n]);
        file.size = fresh[n].size();
        manifest.files.push_back(file);
    }
    writeFile(game.folder / L"trevalon" / L"interface-profiles" / L"catalog.json", catalog.dump());

    lc::LauncherModel model = game.model(true, game.mine);
    model.settings["interfaceMode"] = "old";
    ASSERT_EQ(lc::applyHelpOverlay(model, noGame()), 1);
    // Swaps the live files from the new to the old contents, after which their hashes no longer
    // match the manifest entries.
    ASSERT_EQ(lc::applyInterfaceProfile(model, noGame()), 1);

    std::atomic_bool cancel{false};
    lc::VerifyResult result = lc::verifyGameFolder(game.folder.path(), manifest, cancel, {});
    // One help image and three interface files, all accepted in their rewritten form.
    EXPECT_EQ(result.good, 4u);
    EXPECT_TRUE(result.toFetch.empty());

    // Without the hooks the same files are damaged.
    result = lc::verifyFiles(game.folder.path(), manifest, cancel, {});
    // This proves that the result above came from the hooks: the plain comparison finds all four
    // files changed.
    EXPECT_EQ(result.damaged, 4u);

    // A damaged base: the normal comparison decides.
    writeFile(game.base, "damaged");
    result = lc::verifyGameFolder(game.folder.path(), manifest, cancel, {});
    // Just the help image loses its exception, as its game copy can no longer be restored from the
    // base. The three interface files still pass, so a single file is left to fetch.
    EXPECT_EQ(result.damaged, 1u);
    ASSERT_EQ(result.toFetch.size(), 1u);
    EXPECT_EQ(result.toFetch[0].path, lc::kHelpImagePath);
}

}  // namespace
