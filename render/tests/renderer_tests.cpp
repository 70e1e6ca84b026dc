/*
 * Drives the renderer on off-screen captures and on real windows, checking the canvas scale, the
 * transform, frames left unbalanced or open, and replacement after a lost device. Every test
 * enters its COM apartment before it makes a renderer, so that the renderer is destroyed while the
 * apartment still stands. A capture of 720 x 480 shows the 3600 x 2400 canvas at scale 0.2, so a
 * probed pixel is the canvas position divided by 5.
 */
#include <gtest/gtest.h>

#include "render_test_support.h"

namespace {

using namespace lc::rendertest;

TEST(Renderer, CaptureScaleIsPixelsOverCanvas)
{
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    // The canvas is 3600 x 2400 units: 720 / 3600 and 480 / 2400 both give 0.2, and a capture of
    // the canvas's own size gives 1.
    const struct {
        std::uint32_t width, height;
        float scaleX, scaleY;
    } cases[] = {{3600, 2400, 1.0f, 1.0f}, {1392, 928, 1392 / 3600.0f, 928 / 2400.0f}, {720, 480, 0.2f, 0.2f}};
    for (const auto& c : cases) {
        lc::Renderer renderer(shippedAssets(), nullptr, c.width, c.height);
        EXPECT_FLOAT_EQ(renderer.scaleX(), c.scaleX);
        EXPECT_FLOAT_EQ(renderer.scaleY(), c.scaleY);
        EXPECT_TRUE(renderer.captureMode());
    }
    EXPECT_NEAR(1392 / 3600.0f, 0.38666f, 1e-5);
}

TEST(Renderer, EmptyFrameIsTheBackgroundEverywhere)
{
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    auto renderer = smallCapture();
    const lc::PixelFrame frame = captureFrame(*renderer, [](lc::Renderer&) {});
    ASSERT_TRUE(frame.valid());
    EXPECT_EQ(frame.width, 720u);
    EXPECT_EQ(frame.height, 480u);
    // ASSERT ends the test at the first wrong byte; EXPECT could report several failures for each
    // of 345,600 pixels.
    for (std::size_t at = 0; at < frame.bytes.size(); at += 4) {
        ASSERT_EQ(frame.bytes[at], 125);
        ASSERT_EQ(frame.bytes[at + 1], 50);
        ASSERT_EQ(frame.bytes[at + 2], 3);
        ASSERT_EQ(frame.bytes[at + 3], 255);
    }
}

TEST(Renderer, ResizeWithAZeroSideChangesNothing)
{
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    auto renderer = smallCapture();
    // One zero side voids the whole call: the valid 600 or 800 beside it must not reach its own
    // axis either.
    renderer->resize(0, 600);
    renderer->resize(800, 0);
    EXPECT_FLOAT_EQ(renderer->scaleX(), 0.2f);
    EXPECT_FLOAT_EQ(renderer->scaleY(), 0.2f);
    renderer->resize(1800, 600);
    EXPECT_FLOAT_EQ(renderer->scaleX(), 0.5f);
    EXPECT_FLOAT_EQ(renderer->scaleY(), 0.25f);
    // The bitmap keeps its size; only the scale follows.
    const lc::PixelFrame frame = captureFrame(*renderer, [](lc::Renderer&) {});
    EXPECT_EQ(frame.width, 720u);
    EXPECT_EQ(frame.height, 480u);
}

TEST(Renderer, TransformIsTheCanvasScaleAndCanBeComposed)
{
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    auto renderer = smallCapture();
    const lc::PixelFrame frame = captureFrame(*renderer, [](lc::Renderer& r) {
        const D2D1_MATRIX_3X2_F canvas = r.getTransform();
        EXPECT_FLOAT_EQ(canvas._11, 0.2f);
        EXPECT_FLOAT_EQ(canvas._22, 0.2f);
        EXPECT_FLOAT_EQ(canvas._12 + canvas._21 + canvas._31 + canvas._32, 0.0f);
        // Shift by 1000 canvas units in front of the canvas scale, then restore.
        r.setTransform(D2D1::Matrix3x2F::Translation(1000, 0) * canvas);
        r.fillBox({0, 0, 500, 500}, L"#FF0000", 0);
        r.setTransform(canvas);
        r.fillBox({0, 1000, 500, 500}, L"#00FF00", 0);
    });
    // The shift is in canvas units, so the box lands on x 1000 to 1500, pixels 200 to 300.
    // Multiplied in the other order it would move by 1000 pixels, beyond the 720 of the capture.
    EXPECT_TRUE(closeTo(pixelAt(frame, 250, 50), red));
    EXPECT_TRUE(closeTo(pixelAt(frame, 50, 50), background));
    EXPECT_TRUE(closeTo(pixelAt(frame, 50, 250), green));
}

TEST(Renderer, WindowRendererFollowsTheClientSize)
{
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    TestWindow window(400, 300);
    lc::Renderer renderer(shippedAssets(), window.handle(), 400, 300);
    EXPECT_FALSE(renderer.captureMode());
    renderer.beginFrame();
    renderer.fillBox({0, 0, 1800, 1200}, L"#FF0000", 0);
    EXPECT_TRUE(SUCCEEDED(renderer.endFrame()));
    renderer.resize(720, 480);
    EXPECT_FLOAT_EQ(renderer.scaleX(), 0.2f);
    EXPECT_FLOAT_EQ(renderer.scaleY(), 0.2f);
}

TEST(Renderer, FailedDrawCallMidFrameStillEndsTheFrameBalanced)
{
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    auto renderer = smallCapture();
    renderer->beginFrame();
    renderer->pushClip({0, 0, 500, 500});
    renderer->pushFadeLayer({0, 0, 500, 500}, 0.5f);
    // 2 x 2 pixels of 4 bytes need 16 bytes, so 15 are one short and createBitmap throws.
    EXPECT_THROW(renderer->createBitmap(lc::PixelFrame{2, 2, std::vector<std::uint8_t>(15)}), std::runtime_error);
    // The caller's pops were skipped by the exception: the frame still ends cleanly.
    EXPECT_EQ(renderer->endFrame(), S_OK);
    // And nothing of the old clip is left for the next frame.
    const lc::PixelFrame frame = captureFrame(*renderer, [](lc::Renderer& r) {
        r.fillBox({0, 0, 3600, 2400}, L"#00FF00", 0);
    });
    // This pixel is about (3500, 2350) in canvas units, far outside the old 500 x 500 clip.
    EXPECT_TRUE(closeTo(pixelAt(frame, 700, 470), green));
}

TEST(Renderer, FrameAbandonedWithoutEndIsClosedByTheNextBegin)
{
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    auto renderer = smallCapture();
    renderer->beginFrame();
    // The beginFrame inside captureFrame meets an open frame with a clip still pushed; were the
    // clip kept, the red fill would end at pixel 100.
    renderer->pushClip({0, 0, 500, 500});
    // An exception left the owner's frame without endFrame.
    const lc::PixelFrame frame = captureFrame(*renderer, [](lc::Renderer& r) {
        r.fillBox({0, 0, 3600, 2400}, L"#FF0000", 0);
    });
    EXPECT_TRUE(closeTo(pixelAt(frame, 700, 470), red));
}

TEST(LostDevice, RecreateTargetReplacesTheRendererAndDropsItsBitmaps)
{
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    lc::testing::TempFolder base;
    lc::testing::writeFile(base / L"icons/x.png", lc::testing::readFile(shippedAssets() / L"icons/closeicon.png"));
    auto renderer = smallCapture(base.path());
    // Sets the scale apart from the bitmap size, so the later captureSize check shows that the new
    // renderer is built from 720 x 480, not from this size.
    renderer->resize(1800, 1200);
    captureFrame(*renderer, [](lc::Renderer& r) { r.drawIcon(L"x", {0, 0, 320, 320}, false, 1); });
    ASSERT_EQ(renderer->cachedImageCount(), 1u);
    lc::ComPtr<ID2D1Bitmap> snapshot = renderer->createBitmap(renderer->capturePixels());
    // Only for comparing addresses: after the replacement it points at a destroyed renderer and
    // must not be dereferenced.
    const lc::Renderer* lost = renderer.get();

    // Any other result, success or failure, leaves the renderer to its owner.
    for (HRESULT other : {S_OK, E_FAIL, static_cast<HRESULT>(D2DERR_WRONG_STATE)})
        EXPECT_FALSE(lc::replaceLostRenderer(other, renderer, [] {}));
    EXPECT_EQ(renderer.get(), lost);

    // The callback is the owner's chance to release bitmaps of the old device, so it has to run
    // before the old renderer is replaced.
    bool oldAliveWhileDropping = false;
    EXPECT_TRUE(lc::replaceLostRenderer(static_cast<HRESULT>(D2DERR_RECREATE_TARGET), renderer, [&] {
        oldAliveWhileDropping = renderer.get() == lost;
        snapshot.Reset();
    }));
    EXPECT_TRUE(oldAliveWhileDropping);
    EXPECT_EQ(snapshot, nullptr);
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->baseFolder(), base.path());
    EXPECT_EQ(renderer->captureSize(), std::make_pair(720u, 480u));
    EXPECT_EQ(renderer->cachedImageCount(), 0u);  // caches go with the lost device
    const lc::PixelFrame frame = captureFrame(*renderer, [](lc::Renderer& r) {
        r.drawIcon(L"x", {0, 0, 320, 320}, false, 1);
    });
    // The icon is 320 / 5 = 64 pixels wide, so this is its middle, reloaded from the base folder
    // into an empty cache.
    EXPECT_TRUE(closeTo(pixelAt(frame, 32, 32), white, 20));
}

TEST(LostDevice, WindowRendererIsRebuiltAtTheCurrentClientSize)
{
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    TestWindow window(400, 300);
    auto renderer = std::make_unique<lc::Renderer>(shippedAssets(), window.handle(), 400, 300);
    // The window grew since the renderer was made.
    RECT frame{0, 0, 600, 450};
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    SetWindowPos(window.handle(), nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    RECT client{};
    GetClientRect(window.handle(), &client);
    // The expected scale uses the client size read back, so a window granted another size still
    // passes; it only has to exceed 400, or a renderer rebuilt at the old size could go unnoticed.
    ASSERT_GT(client.right, 400);
    ASSERT_TRUE(lc::replaceLostRenderer(static_cast<HRESULT>(D2DERR_RECREATE_TARGET), renderer, [] {}));
    EXPECT_EQ(renderer->window(), window.handle());
    EXPECT_FLOAT_EQ(renderer->scaleX(), client.right / 3600.0f);
    EXPECT_FLOAT_EQ(renderer->scaleY(), client.bottom / 2400.0f);
}

}  // namespace
