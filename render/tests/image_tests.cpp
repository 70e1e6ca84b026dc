/*
 * Draws pictures, icons and raw bitmaps into offscreen renderers, then compares single pixels of
 * the captured frame with expected colours. The small capture maps a 3600 x 2400 canvas onto 720 x
 * 480 pixels, so five canvas units make one pixel: a box at x 1000 starts at pixel 200. Most
 * pictures come from writeBands, which uses the renderer itself to paint and save a known PNG.
 * Other tests count cache entries, check the errors for bad input or a window renderer, and send a
 * saved scene back through the image loader.
 */
#include <gtest/gtest.h>

#include <functional>

#include "render_test_support.h"

namespace {

using namespace lc::rendertest;
using lc::testing::TempFolder;

// The order is blue, green, red, alpha, so full green and full red give yellow.
const Bgra yellow{0, 255, 255, 255};

// Width and height from a PNG's header chunk.
std::pair<std::uint32_t, std::uint32_t> pngSize(const std::filesystem::path& file)
{
    const std::string bytes = lc::testing::readFile(file);
    // The 24 bytes are the 8-byte signature, the chunk's length and type, and two 4-byte sizes. A
    // file that is too short or differs at the checked places reports 0 x 0, which fails the
    // caller's comparison.
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0 || bytes.compare(12, 4, "IHDR") != 0) return {0, 0};
    // PNG numbers are big-endian: the bytes 00 00 02 D0 read as 720.
    const auto word = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    return {word(16), word(20)};
}

// A 200 x 100 picture of four 50-pixel bands: red, green, blue, yellow.
void writeBands(const std::filesystem::path& file)
{
    // The null window handle selects an offscreen target, which savePng requires.
    lc::Renderer painter(file.parent_path(), nullptr, 200, 100);
    painter.beginFrame();
    const wchar_t* const colours[] = {L"#FF0000", L"#00FF00", L"#0000FF", L"#FFFF00"};
    // The canvas stays 3600 units wide at this size too, so 900 units are a quarter of the
    // picture, or 50 pixels.
    for (int band = 0; band < 4; ++band) painter.fillBox({band * 900.0f, 0, 900, 2400}, colours[band], 0);
    // A failed assertion leaves this helper before saving, but the calling test carries on and
    // then fails on the missing picture.
    ASSERT_EQ(painter.endFrame(), S_OK);
    painter.savePng(file);
}

TEST(RendererImages, SavedPngHasTheCaptureSizeAndParentFoldersAreCreated)
{
    // Declared first so that it is destroyed last, after the renderers have released their COM
    // objects.
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    TempFolder base;
    const std::filesystem::path file = base / L"new/deeper/bands.png";
    writeBands(file);
    EXPECT_EQ(pngSize(file), std::make_pair(200u, 100u));
}

TEST(RendererImages, FittingModesPlaceTheImage)
{
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    TempFolder base;
    writeBands(base / L"images/bands.png");
    auto renderer = smallCapture(base.path());
    // Each 500-unit box covers 100 x 100 pixels. Covering it with the 200 x 100 picture keeps the
    // middle 100 columns, green and blue. Containing it gives 100 x 50 pixels between y 25 and 75,
    // with bands 25 pixels wide, so x 440 falls in the second one.
    const lc::PixelFrame frame = captureFrame(*renderer, [](lc::Renderer& r) {
        r.drawImage(L"images/bands.png", {0, 0, 500, 500}, 0, 1, false, false);       // stretched
        r.drawImage(L"images/bands.png", {1000, 0, 500, 500}, 0, 1, true, false);     // cover
        r.drawImage(L"images/bands.png", {2000, 0, 500, 500}, 0, 1, false, true);     // contain
        r.drawImage(L"images/bands.png", {3000, 0, 500, 500}, 0, 1, true, true);      // contain wins
        r.drawImage(L"images/bands.png", {0, 1000, 500, 500}, 150, 1, false, false);  // rounded
        r.drawImage(L"images/bands.png", {1000, 1000, 500, 500}, 250, 1, false, true);
        r.drawImage(L"images/bands.png", {2000, 1000, 500, 500}, 0, 0.5f, false, false);
    });
    // Seven draws with different fitting, radius and opacity share one entry, as they name the
    // same file.
    EXPECT_EQ(renderer->cachedImageCount(), 1u);
    // Half of the red band gives about 127 of the red channel; the rest is the background showing
    // through.
    const Bgra halfRed{62, 25, 129, 255};
    const struct {
        const char* what;
        std::uint32_t x, y;
        Bgra colour;
    } probes[] = {
        {"stretched left", 10, 50, red},
        {"stretched right", 90, 50, yellow},
        {"cover shows the middle: green", 210, 50, green},
        {"cover shows the middle: blue", 290, 50, blue},
        {"contain letter-box top", 450, 10, background},
        {"contain letter-box bottom", 450, 90, background},
        {"contain left", 410, 50, red},
        {"contain second band", 440, 30, green},
        {"contain right", 490, 50, yellow},
        {"both flags: contain", 650, 10, background},
        {"both flags: image", 610, 50, red},
        {"rounded corner cut", 2, 202, background},
        {"rounded inside", 10, 250, red},
        {"rounded edge", 98, 250, yellow},
        {"contain rounded: cut where it reaches the corner", 202, 226, background},
        {"contain rounded: kept inside the corner circle", 202, 250, red},
        {"half opacity", 410, 250, halfRed},
    };
    // The radius of 250 units is 50 pixels, half the box, which makes a circle around (250, 250).
    // The probe at (202, 226) is about 53.7 pixels from that centre and is cut, while (202, 250)
    // is 48 away and stays.
    for (const auto& probe : probes) {
        const Bgra seen = pixelAt(frame, probe.x, probe.y);
        EXPECT_TRUE(closeTo(seen, probe.colour, 4))
            << probe.what << ": b" << seen.b << " g" << seen.g << " r" << seen.r << " a" << seen.a;
    }
}

TEST(RendererImages, IconNameAndThemePickTheFile)
{
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    auto renderer = smallCapture();
    const lc::PixelFrame frame = captureFrame(*renderer, [](lc::Renderer& r) {
        r.drawIcon(L"closeicon", {0, 2000, 320, 320}, false, 1);
        r.drawIcon(L"closeicon", {500, 2000, 320, 320}, true, 1);
        r.drawIcon(L"selectservericon", {1000, 2000, 320, 320}, false, 1);
    });
    // The light and dark variants of one icon are separate files and so count separately.
    EXPECT_EQ(renderer->cachedImageCount(), 3u);
    // An icon of 320 units covers 64 pixels, here from (0, 400), so this probe is its centre.
    EXPECT_TRUE(closeTo(pixelAt(frame, 32, 432), white, 8));               // icons/closeicon.png
    EXPECT_TRUE(closeTo(pixelAt(frame, 132, 432), {40, 30, 30, 255}, 8));  // icons/closeicon-dark.png
    // Tolerance 0 shows that the icon's empty corner leaves the background untouched.
    EXPECT_TRUE(closeTo(pixelAt(frame, 2, 402), background, 0));
    EXPECT_TRUE(closeTo(pixelAt(frame, 226, 445), white, 8));  // the check mark's corner
}

// A missing file and an undecodable one both draw nothing and leave no cache entry. That is why
// the file written between the two frames is picked up by the second without any reset.
TEST(RendererImages, MissingImageIsSilentAndLookedForAgain)
{
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    TempFolder base;
    auto renderer = smallCapture(base.path());
    lc::testing::writeFile(base / L"images/broken.png", "not a picture");
    const auto draw = [](lc::Renderer& r) {
        r.drawImage(L"images/late.png", {0, 0, 500, 500}, 0, 1, false, false);
        r.drawImage(L"images/broken.png", {1000, 0, 500, 500}, 0, 1, false, false);
    };
    lc::PixelFrame frame = captureFrame(*renderer, draw);
    EXPECT_TRUE(closeTo(pixelAt(frame, 50, 50), background, 0));
    EXPECT_TRUE(closeTo(pixelAt(frame, 250, 50), background, 0));
    EXPECT_EQ(renderer->cachedImageCount(), 0u);

    writeBands(base / L"images/late.png");
    frame = captureFrame(*renderer, draw);
    EXPECT_TRUE(closeTo(pixelAt(frame, 10, 50), red, 4));
    // Still one entry, since the broken file has failed again.
    EXPECT_EQ(renderer->cachedImageCount(), 1u);
}

TEST(RendererImages, AbsolutePathStandsByItself)
{
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    TempFolder pictures;
    writeBands(pictures / L"bands.png");
    // This renderer's asset folder is not the one holding the picture, so the image can only come
    // from the absolute path.
    auto renderer = smallCapture();
    const lc::PixelFrame frame = captureFrame(*renderer, [&](lc::Renderer& r) {
        r.drawImage(pictures / L"bands.png", {0, 0, 500, 500}, 0, 1, false, false);
    });
    EXPECT_TRUE(closeTo(pixelAt(frame, 10, 50), red, 4));
}

TEST(Bitmaps, PixelFrameRoundTripsThroughADeviceBitmap)
{
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    auto renderer = smallCapture();
    // Four pixels of four bytes each. Green is in the same place in RGBA and BGRA order, so this
    // test does not tell the two apart.
    const lc::PixelFrame green2x2{2, 2, {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255}};
    lc::ComPtr<ID2D1Bitmap> bitmap = renderer->createBitmap(green2x2);
    const lc::PixelFrame frame = captureFrame(*renderer, [&](lc::Renderer& r) {
        r.drawBitmap(bitmap.Get(), {0, 0, 500, 500}, 1);
        // Zero opacity and a null bitmap must both leave the background exactly as it was.
        r.drawBitmap(bitmap.Get(), {1000, 0, 500, 500}, 0);
        r.drawBitmap(nullptr, {2000, 0, 500, 500}, 1);
    });
    EXPECT_TRUE(closeTo(pixelAt(frame, 50, 50), green, 0));
    EXPECT_TRUE(closeTo(pixelAt(frame, 250, 50), background, 0));
    EXPECT_TRUE(closeTo(pixelAt(frame, 450, 50), background, 0));
}

TEST(Bitmaps, MalformedPixelFramesAreRefused)
{
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    auto renderer = smallCapture();
    // A 2 x 2 frame needs exactly 16 bytes, so 15 and 17 are both refused. In the last two cases
    // the empty buffer does match the computed size of 0, so the zero dimension itself has to be
    // rejected.
    const lc::PixelFrame frames[] = {
        {2, 2, std::vector<std::uint8_t>(15)},  // one byte short
        {2, 2, std::vector<std::uint8_t>(17)},
        {0, 2, {}},
        {2, 0, {}},
    };
    for (const lc::PixelFrame& frame : frames) {
        try {
            renderer->createBitmap(frame);
            ADD_FAILURE() << "accepted " << frame.width << "x" << frame.height;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Invalid pixel frame");
        }
    }
}

TEST(Capture, WindowRendererHasNothingToCapture)
{
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    TestWindow window(200, 100);
    lc::Renderer renderer(shippedAssets(), window.handle(), 200, 100);
    TempFolder out;
    const std::pair<std::function<void()>, const char*> misuses[] = {
        {[&] { renderer.capturePixels(); }, "Pixel capture requires an offscreen render target"},
        {[&] { renderer.savePng(out / L"shot.png"); }, "Renderer is not in capture mode"},
    };
    for (const auto& [call, message] : misuses) {
        try {
            call();
            ADD_FAILURE() << "no exception: " << message;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), message);
        }
    }
    // The refusal must come before the output file is created.
    EXPECT_FALSE(std::filesystem::exists(out / L"shot.png"));
}

TEST(Capture, SavedSceneDecodesToTheSamePixels)
{
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    TempFolder base;
    {
        // The inner scope destroys the first renderer before the file is read back by a second
        // one.
        auto renderer = smallCapture();
        captureFrame(*renderer, [](lc::Renderer& r) {
            r.fillBox({0, 0, 1800, 2400}, L"#FF0000", 0);
            r.drawText(L"Тест", {1900, 100, 1600, 400}, 200, L"#FFFFFF", true, DWRITE_TEXT_ALIGNMENT_LEADING, false, 0);
        });
        renderer->savePng(base / L"scene.png");
    }
    EXPECT_EQ(pngSize(base / L"scene.png"), std::make_pair(720u, 480u));
    auto viewer = smallCapture(base.path());
    const lc::PixelFrame frame = captureFrame(*viewer, [](lc::Renderer& r) {
        // Filling the whole canvas maps the 720 x 480 picture one to one onto the frame, so probes
        // use the scene's own pixel positions.
        r.drawImage(L"scene.png", {0, 0, 3600, 2400}, 0, 1, false, false);
    });
    // The red box ends at 1800 units, pixel 360.
    EXPECT_TRUE(closeTo(pixelAt(frame, 100, 100), red, 2));
    EXPECT_TRUE(closeTo(pixelAt(frame, 500, 400), background, 2));
    // The region is the text box in pixels: 1900 to 3500 units across is 380 to 700. Counting
    // light pixels proves that the text survived without depending on exact glyph shapes.
    EXPECT_GT(lightPixels(frame, 380, 20, 700, 100), 100);
}

}  // namespace
