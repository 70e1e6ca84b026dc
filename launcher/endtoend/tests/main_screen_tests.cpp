// The real launcher program in a real window: a private copy with the
// fixture's configuration is started in isolated mode, its first frame is
// read from the screen, known regions of the main screen are checked and the
// screenshot is kept under the build folder for a look by eye.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <ostream>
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
    std::string what;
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
    for (int row = 0; row < 2; ++row) {
        const std::string name = "server row " + std::to_string(row + 1);
        regions.push_back({name + " name", {282, rowY(row) + 58, 520, 70}});
        // The count ends at x 937; "412 / 1000" is about 230 units wide.
        regions.push_back({name + " count", {707, rowY(row) + 55, 235, 71}});
    }
    return regions;
}

// One start of the program: the window width its settings ask for (0: the
// launcher's default, 864 DIP) and the width the window must have at 96 DPI.
struct StartCase {
    const char* name;
    int settingsWidthDip;
    std::uint32_t windowWidth;
};

// The ctest name shows the case by its name, not by its bytes (a pointer
// among them changes with every build).
void PrintTo(const StartCase& start, std::ostream* out)
{
    *out << start.name;
}

class LauncherProgram : public ::testing::TestWithParam<StartCase> {};

fs::path screenshotPath(const StartCase& start)
{
    const std::wstring name = start.settingsWidthDip == 0 ? L"main-screen.png"
                                                          : L"main-screen-" + std::to_wstring(start.windowWidth) + L".png";
    return lc::testing::programFolder().parent_path() / L"screenshots" / name;
}

TEST_P(LauncherProgram, FreshIsolatedStartShowsServerRowsButtonAndBannerAndClosesWithExitCodeZero)
{
    const StartCase& start = GetParam();
    const lc::ComApartment apartment(COINIT_APARTMENTTHREADED);
    const lc::testing::TempFolder folder;
    const fs::path program = writeLauncherCopy(lc::testing::programFolder(), folder.path(), start.settingsWidthDip);
    // The pointer off the window: no hover zoom in the captured frame.
    SetCursorPos(0, 0);

    RunningLauncher launcher(program, {L"--isolated"});
    const HWND window = launcher.waitForWindow(kWindowLimit);
    raiseToTop(window);
    launcher.waitUntil(kFrameLimit, 50ms, "the first painted frame", headerCardShown);
    const ScreenImage shot = captureClient(window);
    savePng(shot, screenshotPath(start));
    RecordProperty("screenshot", lc::wideToUtf8(screenshotPath(start).wstring()));
    ASSERT_EQ(shot.width, start.windowWidth);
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

// Every box is checked in canvas units scaled to the window: a frame drawn
// for another size than the window's shows at the wrong places. Wine reports
// a 1024 x 768 screen on the run's display, so the largest 3:2 window that
// keeps its margin there is 960 pixels wide.
INSTANTIATE_TEST_SUITE_P(WindowWidths, LauncherProgram,
                         ::testing::Values(StartCase{"DefaultWidth", 0, 864}, StartCase{"Width936", 936, 936}),
                         [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

}  // namespace
