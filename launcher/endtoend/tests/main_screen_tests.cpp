// The real launcher program in a real window: a private copy with the
// fixture's configuration is started in isolated mode, its first frame is
// read from the screen, known regions of the main screen are checked and the
// screenshot is kept under the build folder for a look by eye.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/com_apartment.h"
#include "core/text.h"
#include "launcher/endtoend/launcher_copy.h"
#include "launcher/endtoend/screen_image.h"
#include "testing/temp_folder.h"

namespace {

using namespace lc::endtoend;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Under load, the first start in a fresh prefix takes several seconds.
constexpr auto kWindowLimit = 60s;
constexpr auto kFrameLimit = 30s;
constexpr auto kCloseLimit = 20s;

constexpr float kRowTop = 312;
constexpr float kRowStep = 200;
constexpr CanvasBox kPlayButton{78, 2037, 989, 288};

float rowY(int row)
{
    return kRowTop + kRowStep * static_cast<float>(row);
}

// The part of a picture stretched over outer that lands in inner, as a box
// of the picture taken as a whole canvas.
CanvasBox pictureBoxOf(CanvasBox outer, CanvasBox inner)
{
    return {(inner.x - outer.x) / outer.width * kCanvasWidth, (inner.y - outer.y) / outer.height * kCanvasHeight,
            inner.width / outer.width * kCanvasWidth, inner.height / outer.height * kCanvasHeight};
}

std::string describe(lc::endtoend::Rgb c)
{
    return "rgb(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// A region that must hold text: pixels clearly lighter or darker than its median.
struct TextRegion {
    const char* what;
    CanvasBox box;
};

// Pixels of text strokes at the default window size; a box without text
// has next to none.
constexpr int kTextPixels = 15;
constexpr int kTextMargin = 60;

std::vector<TextRegion> textRegions()
{
    std::vector<TextRegion> regions = {
        {"main action caption", {392, 2079, 665, 125}},
        {"news heading", {2619, 590, 910, 70}},
        {"nickname label", {1378, 110, 680, 65}},
        {"first section link", {1297, 350, 400, 80}},
        {"header product word", {259, 121, 593, 67}},
    };
    static const std::string names[] = {"server row 1 name", "server row 2 name"};
    static const std::string counts[] = {"server row 1 count", "server row 2 count"};
    for (int row = 0; row < 2; ++row) {
        regions.push_back({names[row].c_str(), {282, rowY(row) + 58, 520, 70}});
        // The count ends at x 937; "412 / 1000" is about 230 units wide.
        regions.push_back({counts[row].c_str(), {707, rowY(row) + 55, 235, 71}});
    }
    return regions;
}

fs::path screenshotPath()
{
    return lc::testing::programFolder().parent_path() / L"screenshots" / L"main-screen.png";
}

TEST(LauncherProgram, FreshIsolatedStartShowsServerRowsButtonAndBannerAndClosesWithExitCodeZero)
{
    const lc::ComApartment apartment(COINIT_APARTMENTTHREADED);
    const lc::testing::TempFolder folder;
    const fs::path program = writeLauncherCopy(lc::testing::programFolder(), folder.path());
    // The pointer off the window: no hover zoom in the captured frame.
    SetCursorPos(0, 0);

    RunningLauncher launcher(program, {L"--isolated"});
    const HWND window = launcher.waitForWindow(kWindowLimit);
    raiseToTop(window);
    launcher.waitUntil(kFrameLimit, 50ms, "the first painted frame", headerCardShown);
    const ScreenImage shot = captureClient(window);
    savePng(shot, screenshotPath());
    RecordProperty("screenshot", lc::wideToUtf8(screenshotPath().wstring()));
    ASSERT_GE(shot.width, 720u);
    ASSERT_EQ(shot.width * 2 / 3, shot.height) << "the window keeps the canvas's 3:2 shape";

    for (const TextRegion& region : textRegions())
        EXPECT_GE(contrastPixels(shot, region.box, kTextMargin), kTextPixels) << region.what << " shows no text";
    // Two servers: where a third row would be, nothing is drawn.
    EXPECT_LT(contrastPixels(shot, {707, rowY(2) + 55, 235, 71}, kTextMargin), kTextPixels)
        << "a third server row is drawn";

    // Left of the caption the button shows its picture, stretched over the box.
    const CanvasBox plain{98, 2060, 280, 240};
    const fs::path picture = folder.path() / L"assets" / L"images" / L"buttons" / L"playbutton.jpg";
    ASSERT_TRUE(fs::is_regular_file(picture)) << "no picture of the main action button in the assets";
    const ScreenImage button = loadPicture(picture);
    const Rgb wanted = meanColour(button, pictureBoxOf(kPlayButton, plain));
    const Rgb seen = meanColour(shot, plain);
    EXPECT_LE(colourDistance(seen, wanted), 24)
        << "main action button shows " << describe(seen) << ", its picture " << describe(wanted);

    const Rgb banner = meanColour(shot, {1320, 700, 1110, 780});
    EXPECT_LE(colourDistance(banner, kFixtureBannerColour), 24)
        << "banner card shows " << describe(banner) << ", the configured banner " << describe(kFixtureBannerColour);

    EXPECT_EQ(launcher.close(kCloseLimit), 0u);
}

}  // namespace
