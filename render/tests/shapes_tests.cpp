/*
 * Draws small scenes of boxes, ellipses, gradients, lines, polygons, clips and layers, and probes
 * pixels on either side of their edges. The scenes use the 720 x 480 capture except the stroke
 * test, which needs one pixel per unit to tell neighbouring columns apart. A plain clip is closed
 * by popClip, but a rounded clip and a fade layer both by popLayer. Checks that Wine cannot meet
 * come last in their tests, because GTEST_SKIP returns from the test at once.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "render_test_support.h"

namespace {

using namespace lc::rendertest;

// Canvas units below; the capture is 720 x 480, so pixel = unit / 5.
TEST(Shapes, ReferenceSceneLandsOnItsPixels)
{
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    auto renderer = smallCapture();
    const lc::PixelFrame frame = captureFrame(*renderer, [](lc::Renderer& r) {
        r.fillBox({100, 100, 500, 500}, L"#FF0000", 0);
        // The corner is rounded about (2600, 500) with radius 400; the corner probe, pixel (443,
        // 23), is some 540 units from there and so stays background.
        r.fillBox({2200, 100, 1000, 1000}, L"#FFFFFF", 400);
        r.strokeBox({1000, 100, 1000, 500}, L"#00FF00", 50, 0);
        r.fillEllipse({100, 1200, 1000, 600}, L"#0000FF");
        // Column 261 must be red at the top and at the bottom, so the colour runs across only;
        // with the flag true, as in the next call, it runs from corner to corner.
        r.fillGradient({1300, 1300, 1000, 500}, {{0, L"#FF0000"}, {1, L"#0000FF"}}, false, 0);
        r.fillGradient({2400, 1300, 1000, 500}, {{0, L"#FF0000"}, {1, L"#0000FF"}}, true, 0);
        r.fillRadialGlow({2500, 1800, 600, 600}, L"#FFFFFF", L"#00FFFFFF", 0.5f);
        r.drawLine(100, 700, 1000, 700, L"#FFFFFF", 20);
        // Not closed and with no stroke width, yet the fill still covers (1750, 1025), inside the
        // three points.
        r.drawPolygon({{1500, 1000}, {2000, 1000}, {1750, 1200}}, D2D1::ColorF(1, 0, 0, 1), 0, false, true);
        r.drawPolygon({{100, 2300}}, D2D1::ColorF(1, 1, 1, 1), 50, true, true);                  // one point: nothing
        r.drawPolygon({{100, 2300}, {1000, 2300}}, D2D1::ColorF(1, 1, 1, 0), 50, false, false);  // alpha 0
        r.drawText(L"", {0, 0, 10, 10}, 40, L"#FFFFFF", false, DWRITE_TEXT_ALIGNMENT_LEADING, false, 0);
    });
    // White at half opacity over the background: (125 + 255) / 2 = 190, (50 + 255) / 2 = 152 and
    // (3 + 255) / 2 = 129. Pixel 580 is 20 of the glow's 60 pixels from its centre and must look
    // the same.
    const Bgra halfWhite{190, 152, 129, 255};
    expectPixels(frame, {
                            {"box", 70, 70, red, 0},
                            {"outside box", 10, 10, background, 0},
                            {"rounded box centre", 540, 120, white, 0},
                            {"rounded box left edge", 441, 120, white, 0},
                            {"rounded box corner cut", 443, 23, background, 0},
                            {"stroke left", 204, 70, green, 0},
                            {"stroke top", 300, 24, green, 0},
                            {"outside stroke", 196, 70, background, 0},
                            {"inside stroke", 300, 70, background, 0},
                            {"ellipse centre", 120, 300, blue, 0},
                            {"ellipse corner", 24, 244, background, 0},
                            {"horizontal gradient left", 261, 262, red, 12},
                            {"horizontal gradient left bottom", 261, 358, red, 12},
                            {"horizontal gradient right", 458, 310, blue, 12},
                            {"diagonal gradient top left", 481, 261, red, 12},
                            {"diagonal gradient bottom right", 678, 358, blue, 12},
                            {"glow centre at half opacity", 560, 420, halfWhite, 4},
                            {"glow inner half is even", 580, 420, halfWhite, 4},
                            {"glow outside", 505, 365, background, 0},
                            {"line", 100, 140, white, 0},
                            {"beside line", 100, 150, background, 0},
                            {"open filled triangle", 350, 205, red, 0},
                            {"single point", 20, 460, background, 0},
                            {"transparent polyline", 100, 460, background, 0},
                        });
}

TEST(Shapes, StrokeLiesExactlyInsideItsBox)
{
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    lc::Renderer renderer(shippedAssets(), nullptr, 3600, 2400);  // one unit per pixel
    const lc::PixelFrame frame = captureFrame(renderer, [](lc::Renderer& r) {
        // Direct2D centres a stroke on its path, so the path must run 2 units inside the box to
        // fill columns 100 to 103; on the box edge itself it would paint 98 to 101.
        r.strokeBox({100, 100, 200, 50}, L"#00FF00", 4, 0);
    });
    expectPixels(frame, {
                            {"outer left column", 100, 120, green, 0},
                            {"inner left column", 103, 120, green, 0},
                            {"left of box", 99, 120, background, 0},
                            {"inside stroke", 104, 120, background, 0},
                            {"outer right column", 299, 120, green, 0},
                            {"right of box", 300, 120, background, 0},
                            {"top row", 200, 100, green, 0},
                            {"above box", 200, 99, background, 0},
                            {"bottom row", 200, 149, green, 0},
                            {"below box", 200, 150, background, 0},
                        });
}

TEST(Shapes, PolygonCornersAreRound)
{
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    auto renderer = smallCapture();
    const lc::PixelFrame frame = captureFrame(*renderer, [](lc::Renderer& r) {
        // A right angle at (1500, 1800), 200 units wide: pixel (300, 360), 20 pixels either side.
        r.drawPolygon({{1000, 1800}, {1500, 1800}, {1500, 2300}}, D2D1::ColorF(1, 1, 1, 1), 200, false, false);
    });
    // Half the stroke is 20 pixels. (312, 348) is about 17 from the corner, inside the round join;
    // (318, 342) is about 25 away, outside it, but a miter join reaching (320, 340) would cover
    // it.
    expectPixels(frame, {
                            {"corner", 300, 360, white, 0},
                            {"inside the join's circle", 312, 348, white, 0},
                        });
    if (underWine()) GTEST_SKIP() << "Wine 8 ignores the forced round line join";
    // A miter join would fill the outer corner square; a round one leaves it.
    expectPixels(frame, {{"outer corner beyond the round join", 318, 342, background, 0}});
}

TEST(Clips, AxisAlignedClipCutsEverythingOutsideTheBox)
{
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    auto renderer = smallCapture();
    const lc::PixelFrame frame = captureFrame(*renderer, [](lc::Renderer& r) {
        // The clip is pixels 600 to 660 by 140 to 200; (580, 220) is inside the fill but outside
        // the clip on both axes.
        r.pushClip({3000, 700, 300, 300});
        r.fillBox({2800, 600, 800, 600}, L"#00FF00", 0);
        r.popClip();
        r.fillBox({0, 0, 500, 500}, L"#FF0000", 0);  // after the pop: unclipped
    });
    expectPixels(frame, {
                            {"inside clip", 630, 170, green, 0},
                            {"outside clip", 580, 220, background, 0},
                            {"after pop", 50, 50, red, 0},
                        });
}

TEST(Clips, RoundedClipAndFadeLayerKeepTheirContentInside)
{
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    auto renderer = smallCapture();
    const lc::PixelFrame frame = captureFrame(*renderer, [](lc::Renderer& r) {
        // The corner has a radius of 60 pixels about (160, 160), so (102, 102) is cut away
        // although it lies in the clip's box.
        r.pushRoundedClip({500, 500, 1000, 1000}, 300);
        r.fillBox({0, 0, 2000, 2000}, L"#FF0000", 0);
        r.popLayer();
        // Opaque down to half the height, pixel row 200, then fading to nothing at row 300; this
        // is why row 145 is white and row 299 background.
        r.pushFadeLayer({2000, 500, 1000, 1000}, 0.5f);
        r.fillBox({1900, 400, 1200, 1200}, L"#FFFFFF", 0);
        r.popLayer();
    });
    expectPixels(frame, {
                            {"rounded clip centre", 200, 200, red, 0},
                            {"fade top", 500, 105, white, 0},
                            {"fade above fraction", 500, 145, white, 0},
                        });
    // Wine 8 draws layers without their mask or opacity brush.
    if (underWine()) GTEST_SKIP() << "Wine 8 ignores layer masks";
    expectPixels(frame, {
                            {"rounded clip corner", 102, 102, background, 0},
                            {"outside rounded clip", 50, 50, background, 0},
                            {"fade outside box", 390, 200, background, 0},
                            {"fade last row", 500, 299, background, 8},
                        });
    const Bgra faded = pixelAt(frame, 500, 250);  // three quarters down: about half visible
    // Half visible white gives red about (3 + 255) / 2 = 129; the wide bounds leave the exact
    // curve open.
    EXPECT_GT(faded.r, 60);
    EXPECT_LT(faded.r, 200);
}

}  // namespace
