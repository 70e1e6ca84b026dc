/*
 * Probes single pixels of drawn server badges to pin down the hexagon, the selected look, the
 * gradient and the scaling. The shape lies on a grid of 127 x 113 that is stretched to the box it
 * is drawn in, so a probe named with an X sits at the box's left side plus X times the grid unit.
 * The first four tests draw through badgeScene at one pixel per canvas unit; the last uses the 720
 * x 480 capture, where a pixel spans 5 units.
 */
#include <gtest/gtest.h>

#include <functional>

#include "render_test_support.h"

namespace {

using namespace lc::rendertest;

constexpr Bgra outlineGrey{125, 125, 125, 255};

// One canvas unit per pixel; the badges are ten times their screen size so
// that the shape's features lie many pixels apart.
lc::PixelFrame badgeScene(const std::function<void(lc::Renderer&)>& draw)
{
    // The caller must already hold a COM apartment; the renderer ends with this call, while the
    // returned frame keeps its own bytes.
    lc::Renderer renderer(shippedAssets(), nullptr, 3600, 2400);
    return captureFrame(renderer, draw);
}

TEST(ServerBadge, PlainBadgeFillsTheHexagonAndTouchesEveryEdgeOfItsBox)
{
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    // Box (200, 200, 1270, 1130): grid unit = 10 canvas units.
    const lc::PixelFrame frame = badgeScene([](lc::Renderer& r) {
        r.drawServerBadge({200, 200, 1270, 1130}, L"#FF0000", false, L"");
    });
    // X 28 is 200 + 28 * 10 = 480 and X 40 is 600, so the flat top begins between them. The last
    // probe is where a selected badge has its check mark's corner.
    expectPixels(frame, {
                            {"centre", 835, 765, red, 0},
                            {"flat top just inside", 835, 206, red, 0},
                            {"grey outline on the top edge", 835, 200, outlineGrey, 2},
                            {"above the box", 835, 195, background, 0},
                            {"left of the flat top (X 28)", 480, 206, background, 0},
                            {"flat top (X 40)", 600, 206, red, 0},
                            {"flat bottom just inside", 835, 1323, red, 0},
                            {"below the box", 835, 1335, background, 0},
                            {"left point reaches the edge", 210, 765, red, 0},
                            {"left of the box", 195, 765, background, 0},
                            {"right point reaches the edge", 1460, 765, red, 0},
                            {"right of the box", 1475, 765, background, 0},
                            {"top-left corner of the box is outside", 250, 250, background, 0},
                            {"bottom-right corner of the box is outside", 1420, 1280, background, 0},
                            {"no icon without selection", 797, 915, red, 0},
                        });
}

TEST(ServerBadge, SelectedBadgeHasTheWideWhiteOutlineAndTheCheckMark)
{
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    const lc::PixelFrame frame = badgeScene([](lc::Renderer& r) {
        // The outline straddles the box edge at y 200: rows 197 and 202 are white, 194 and 210 are
        // not. The check mark's corner falls at x = 581 + 533.4 * 26 / 64 = 797.7 and y = 629.4 +
        // 406.8 * 45 / 64 = 915.4.
        r.drawServerBadge({200, 200, 1270, 1130}, L"#FF0000", true, L"");
    });
    // Icon box (581, 629.4, 533.4, 406.8); the check mark's corner is icon
    // pixel (26, 45) of 64.
    expectPixels(frame, {
                            {"centre", 835, 765, red, 0},
                            {"outline 3 units outside the top", 835, 197, white, 0},
                            {"outline 2.5 units inside the top", 835, 202, white, 0},
                            {"nothing 5 units outside", 835, 194, background, 0},
                            {"fill beyond the outline", 835, 210, red, 0},
                            {"outline round the left point", 198, 765, white, 8},
                            {"check mark corner", 797, 915, white, 8},
                            {"icon box away from the strokes", 997, 947, red, 8},
                        });
}

TEST(ServerBadge, GradientRunsFromItsColourAtTheTopToTheServerColourAtTheBottom)
{
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    const lc::PixelFrame frame = badgeScene([](lc::Renderer& r) {
        r.drawServerBadge({200, 200, 1270, 1130}, L"#0000FF", false, L"#00FF00");
        // A fully transparent gradient leaves the flat fill underneath.
        r.drawServerBadge({1800, 200, 1270, 1130}, L"#0000FF", false, L"#00FFFFFF");
    });
    // The second badge lies 1600 units further right, so its middle column is 835 + 1600 = 2435.
    // Rows 206 and 1323 are a few units inside the box, where the gradient has already begun to
    // mix, hence the tolerance of 6.
    expectPixels(frame, {
                            {"top is the gradient colour", 835, 206, green, 6},
                            {"bottom is the server colour", 835, 1323, blue, 6},
                            {"transparent gradient: bottom keeps the fill", 2435, 1323, blue, 2},
                        });
    // Wine 8 draws a gradient's transparent stop as opaque; Windows lets the
    // flat fill show through.
    if (!underWine()) {
        EXPECT_TRUE(closeTo(pixelAt(frame, 2435, 206), blue, 4)) << "transparent gradient: top keeps the fill";
    }
    // Halfway down, both colours must show, without fixing the exact blend; the last check then
    // compares two rows to see that green fades downwards.
    const Bgra middle = pixelAt(frame, 835, 765);
    EXPECT_EQ(middle.r, 0);
    EXPECT_GT(middle.g, 60);
    EXPECT_GT(middle.b, 60);
    EXPECT_GT(pixelAt(frame, 835, 400).g, pixelAt(frame, 835, 1100).g);
}

TEST(ServerBadge, BoxOutOfRatioStretchesTheShape)
{
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    // Box (200, 1000, 2540, 565): grid X unit = 20 units, Y unit = 5 units.
    const lc::PixelFrame frame = badgeScene([](lc::Renderer& r) {
        r.drawServerBadge({200, 1000, 2540, 565}, L"#FF0000", false, L"");
    });
    // 2540 / 127 = 20 and 565 / 113 = 5, so X 38.5 is 200 + 770 = 970. A shape kept in ratio would
    // be only 127 * 5 = 635 units wide and could not reach both side points.
    expectPixels(frame, {
                            {"flat top (X 38.5)", 970, 1004, red, 0},
                            {"left of the flat top (X 28)", 760, 1004, background, 0},
                            {"flat top (X 89)", 1980, 1004, red, 0},
                            {"right of the flat top (X 99)", 2180, 1004, background, 0},
                            {"left point at mid-height", 210, 1282, red, 0},
                            {"right point at mid-height", 2730, 1282, red, 0},
                            {"below the box", 1470, 1570, background, 0},
                        });
}

TEST(ServerBadge, ScreenSizedBadgeScalesWithTheCanvas)
{
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    // The main screen's 127 x 113 box on a 720 x 480 capture: 25.4 x 22.6 pixels.
    auto renderer = smallCapture();
    const lc::PixelFrame frame = captureFrame(*renderer, [](lc::Renderer& r) {
        r.drawServerBadge({1000, 1000, 127, 113}, L"#00FF00", false, L"");
        r.drawServerBadge({2000, 1000, 127, 113}, L"#00FF00", true, L"");
    });
    expectPixels(frame, {
                            {"plain centre", 212, 211, green, 0},
                            {"plain corner outside", 200, 200, background, 0},
                            {"selected corner outside", 400, 200, background, 0},
                        });
    // The top pixel row (5 units) is mostly outline: 3.5 units of white on the
    // selected badge, 1 unit of grey on the plain one.
    EXPECT_GT(pixelAt(frame, 412, 200).r, 150);
    // Averaged over the row's 5 units, red is about 3.5 * 255 / 5 = 178 on the selected badge and
    // 125 / 5 = 25 on the plain one, well clear of the bounds.
    EXPECT_LT(pixelAt(frame, 212, 200).r, 100);
}

}  // namespace
