// Pictures of the updater screen drawn off screen and checked by pixels: the
// frame ring with its rounded inner corners, the status lines and the
// progress bar. Each picture is also saved in "test-pictures" beside the
// test program, so that it can be looked at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/com_apartment.h"
#include "render/renderer.h"
#include "testing/temp_folder.h"
#include "updater/updater.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kWidth = 1392;
constexpr std::uint32_t kHeight = 928;

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
};

class UpdaterScreen : public testing::Test {
protected:
    UpdaterScreen()
    {
        updater.assetsDir = (lc::testing::programFolder() / L"assets").native();
        updater.renderer = std::make_unique<lc::Renderer>(fs::path(updater.assetsDir), nullptr, kWidth, kHeight);
    }

    lc::PixelFrame draw(const wchar_t* pictureName)
    {
        updater.paint();
        // Kept beside the test program, where a person can look at it after the run.
        const fs::path saved = lc::testing::programFolder() / L"test-pictures" / pictureName;
        updater.renderer->savePng(saved);
        return updater.renderer->capturePixels();
    }

    // The pixel under a canvas point.
    static Rgb at(const lc::PixelFrame& frame, float canvasX, float canvasY)
    {
        const auto x = static_cast<std::uint32_t>(canvasX * kWidth / lc::canvasWidth);
        const auto y = static_cast<std::uint32_t>(canvasY * kHeight / lc::canvasHeight);
        const std::uint8_t* p = &frame.bytes[(std::size_t{y} * frame.width + x) * 4];
        return {p[2], p[1], p[0]};
    }

    static int distance(Rgb a, Rgb b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }

    const lc::ComApartment apartment{COINIT_APARTMENTTHREADED};
    lc::Updater updater;
};

TEST_F(UpdaterScreen, TheFrameRingColoursTheEdgeAndRoundsItsInnerCorners)
{
    const lc::PixelFrame frame = draw(L"updater-screen-initial.png");
    ASSERT_TRUE(frame.valid());
    // Inside the 50-unit band at the edges the gradient shows; just inside
    // it the dark background does. At (60, 60) the point lies in the band
    // of the rounded corner (radius 47 about (97, 97)), on the straight
    // edge at that depth it does not.
    const Rgb edgeBand = at(frame, 20, 1200);
    const Rgb insideEdge = at(frame, 80, 1200);
    const Rgb cornerBand = at(frame, 60, 60);
    EXPECT_GT(distance(edgeBand, insideEdge), 60);
    EXPECT_GT(distance(cornerBand, at(frame, 60, 1200)), 60);
    EXPECT_LT(distance(at(frame, 60, 1200), insideEdge), 40);
    // The inner corner is a quarter circle, not a cut: (72, 72) lies inside
    // the circle's reach and shows the background like (110, 110) does.
    EXPECT_LT(distance(at(frame, 72, 72), at(frame, 110, 110)), 40);
    // The ring's colours change along the diagonal: bottom left and top right differ.
    EXPECT_GT(distance(at(frame, 20, 2380), at(frame, 3580, 20)), 60);
}

TEST_F(UpdaterScreen, NoProgressShowsNoBarAndAFullOneFillsTheTrack)
{
    const lc::PixelFrame none = draw(L"updater-screen-no-progress.png");
    updater.setStatus(L"Проверка файлов...", L"Проверено 1 / 2", 0.5);
    const lc::PixelFrame half = draw(L"updater-screen-half.png");
    updater.setStatus(L"Готово", L"Файлы проверены", 1.0);
    const lc::PixelFrame full = draw(L"updater-screen-full.png");

    const float barY = 2175;
    const float early = 1441 + 720 * 0.25f;  // covered by half and full bars
    const float late = 1441 + 720 * 0.9f;    // covered by the full bar only
    const Rgb white{255, 255, 255};
    // Without progress the track is not drawn either: the picture there is
    // the same as just below the track.
    EXPECT_LT(distance(at(none, early, barY), at(none, early, 2230)), 30);
    EXPECT_LT(distance(at(half, early, barY), white), 30);
    EXPECT_GT(distance(at(half, late, barY), white), 200);  // the faint track
    EXPECT_GT(distance(at(half, late, barY), at(none, late, barY)), 20);
    EXPECT_LT(distance(at(full, late, barY), white), 30);
}

TEST_F(UpdaterScreen, TheTitleIsWhiteAndCentredAndTheDetailFainter)
{
    updater.setStatus(L"Ошибка обновления", L"TREVALON bundle was modified or is incomplete", 0);
    const lc::PixelFrame frame = draw(L"updater-screen-error.png");
    // Count bright pixels per third of the title box: centred text lights
    // the middle third, not the outer ones.
    const auto brightIn = [&](float x0, float x1, float y0, float y1, int threshold) {
        int count = 0;
        for (float y = y0; y < y1; y += 4)
            for (float x = x0; x < x1; x += 4) {
                const Rgb p = at(frame, x, y);
                if (p.r > threshold && p.g > threshold && p.b > threshold) ++count;
            }
        return count;
    };
    EXPECT_GT(brightIn(1200, 2400, 1740, 1900, 230), 20);
    EXPECT_EQ(brightIn(100, 900, 1740, 1900, 230), 0);
    EXPECT_EQ(brightIn(2700, 3500, 1740, 1900, 230), 0);
    // The detail line at 70 % white: light, but never full white.
    EXPECT_GT(brightIn(600, 3000, 1912, 2000, 120), 20);
    EXPECT_EQ(brightIn(600, 3000, 1912, 2000, 240), 0);
}

TEST_F(UpdaterScreen, MissingPicturesDrawNothingAndDoNotStopThePainting)
{
    lc::testing::TempFolder emptyAssets;
    // Fonts only: the pictures are missing.
    fs::copy(lc::testing::programFolder() / L"assets" / L"fonts", emptyAssets / L"fonts", fs::copy_options::recursive);
    updater.renderer = std::make_unique<lc::Renderer>(emptyAssets.path(), nullptr, kWidth, kHeight);
    const lc::PixelFrame frame = draw(L"updater-screen-no-pictures.png");
    ASSERT_TRUE(frame.valid());
    // The ring and the title still show.
    EXPECT_GT(distance(at(frame, 20, 1200), at(frame, 80, 1200)), 60);
}

}  // namespace
