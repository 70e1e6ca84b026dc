/*
 * Follows NicknameEffect from its seed to its pixels: the random draws, the crack pattern built
 * from them, the path text and JSON that describe it, and the frames it draws. Expected patterns
 * come from a plain std::mt19937 with the same seed, so the order and number of draws matter as
 * much as the formulas. The drawing tests trigger a nickname at t0, hand over a snapshot where the
 * kind shows one, draw at a chosen moment and read single pixels back. Moments are passed in as
 * arguments, so nothing waits for a clock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "render/nickname_effect.h"
#include "render_test_support.h"

namespace {

using lc::NicknameEffect;
using namespace lc::rendertest;

constexpr std::uint64_t t0 = 5'000'000;
const double diagonal = std::sqrt(18720000.0);

// The effect's number formulas, taken from an independent generator.
double reference01(std::mt19937& generator)
{
    // Two outputs make one 53-bit number: the second gives the upper 32 bits, the top 21 bits of
    // the first go below it (2097152 is 2^21), and the sum is divided by 2^53. The largest result
    // is (2^53 - 1) / 2^53, still below 1. Swapping the two draws would change the values, and the
    // 64-bit types keep b * 2^21 from overflowing.
    const std::uint64_t a = generator();
    const std::uint64_t b = generator();
    return static_cast<double>(b * 2097152 + (a >> 11)) / 9007199254740992.0;
}

TEST(NicknameEffectRandom, DrawsComeFromTheSeededGeneratorInOrder)
{
    NicknameEffect effect(12345, testNicknameKind);
    std::mt19937 reference(12345);
    for (int i = 0; i < 100; ++i) {
        const double value = effect.random01();
        // Exact equality is fair here: a 53-bit integer fits a double, and dividing by a power of
        // two does not round.
        EXPECT_EQ(value, reference01(reference));
        EXPECT_GE(value, 0.0);
        EXPECT_LT(value, 1.0);
    }
    // Only the range is checked, since a rejected draw would shift a mirrored sequence. 0x80000001
    // is the hard case for multiply-and-reject: 2^32 mod n is 0x7FFFFFFF, so nearly half of all
    // outputs fall in the uneven remainder.
    for (const std::uint32_t n : {1u, 2u, 3u, 20u, 1000u, 0x80000001u}) {
        for (int i = 0; i < 50; ++i) {
            const std::uint32_t value = effect.randomIndex(n);
            EXPECT_LT(value, n);
            if (n == 1) {
                EXPECT_EQ(value, 0u);
            }
        }
    }
    // Without rejection the index is the high word of x * n.
    NicknameEffect again(99, testNicknameKind);
    std::mt19937 mirror(99);
    // Held in 64 bits so that x * 3 keeps its high word: x = 0x80000000 gives 0x180000000, index
    // 1. A low word below 3 could mean a redraw, so that case is left unchecked.
    const std::uint64_t x = mirror();
    if (static_cast<std::uint32_t>(x * 3) >= 3) {
        EXPECT_EQ(again.randomIndex(3), static_cast<std::uint32_t>((x * 3) >> 32));
    }
}

float distance(lc::Point a, lc::Point b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

TEST(NicknameEffectCracks, PatternHasItsRaysBranchesRingsSplintersAndHole)
{
    for (const std::uint32_t seed : {1u, 2u, 3u, 77u, 4000000000u}) {
        NicknameEffect effect(seed, testNicknameKind);
        effect.buildCracks();

        // Replay the first draws: impact point, ray count, angles and lengths.
        std::mt19937 reference(seed);
        // The x draw comes before the y draw. They put cx in 1500 to 2100 and cy in 1000 to 1400,
        // and the cast to float lets the rays' first points be compared exactly.
        const float cx = static_cast<float>((reference01(reference) - 0.5) * 600 + 1800);
        const float cy = static_cast<float>((reference01(reference) - 0.5) * 400 + 1200);
        // A second effect with the same seed skips the two impact draws and then yields the count
        // through randomIndex itself, so the rejection rule need not be repeated here. An index of
        // 0 to 2 gives 7 to 9 rays.
        NicknameEffect countSource(seed, testNicknameKind);
        countSource.random01();
        countSource.random01();
        const std::uint32_t n = 7 + countSource.randomIndex(3);
        ASSERT_GE(n, 7u);
        ASSERT_LE(n, 9u);
        reference.discard(1);  // the ray count's draw (rejection is vanishingly rare)
        std::vector<double> angles(n), lengths(n);
        for (std::uint32_t k = 0; k < n; ++k) {
            // Each ray draws its angle first, then its length. The angle strays up to 0.25 rad
            // from even spacing; the length is 0.55 to 0.80 of the diagonal, about 2380 to 3461
            // units.
            angles[k] = (reference01(reference) - 0.5) * 0.5 + k * 2 * std::numbers::pi / n;
            lengths[k] = reference01(reference) * diagonal * 0.25 + diagonal * 0.55;
        }
        // Only the angles are sorted. Even nine rays are 2 pi / 9 = 0.698 rad apart, more than the
        // 0.5 rad that two strays can take away, so each angle keeps the length drawn with it.
        std::sort(angles.begin(), angles.end());

        const auto& lines = effect.crackLines();
        // One index walks the whole list, which fixes its order: each ray directly followed by its
        // own branches, then the arcs, then the splinters. Seven points tell a branch from the
        // next ray, which has fifteen.
        std::size_t at = 0;
        std::size_t branches = 0;
        for (std::uint32_t k = 0; k < n; ++k) {
            ASSERT_LT(at, lines.size());
            const lc::CrackLine& ray = lines[at++];
            ASSERT_EQ(ray.points.size(), 15u) << "seed " << seed << " ray " << k;
            EXPECT_EQ(ray.width, 5.0f);
            EXPECT_EQ(ray.alpha, 1.0f);
            EXPECT_EQ(ray.points.front().x, cx);
            EXPECT_EQ(ray.points.front().y, cy);
            // The end lies on the sorted angle at the length of the same index.
            EXPECT_NEAR(ray.points.back().x, cx + std::cos(angles[k]) * lengths[k], 0.01);
            EXPECT_NEAR(ray.points.back().y, cy + std::sin(angles[k]) * lengths[k], 0.01);
            int own = 0;
            while (at < lines.size() && lines[at].points.size() == 7 && lines[at].width == 5.0f) {
                const lc::Point start = lines[at].points.front();
                // The branch's starting distance as a fraction of its parent ray's length; the
                // small margins below absorb float rounding.
                const double along = distance(start, {cx, cy}) / lengths[k];
                EXPECT_GE(along, 0.35 - 1e-4);
                EXPECT_LE(along, 0.75 + 1e-4);
                ++own;
                ++at;
            }
            EXPECT_GE(own, 1);
            EXPECT_LE(own, 2);
            branches += own;
        }
        std::size_t arcs = 0;
        // There may be fewer than three arcs per ray, so only the upper bound is checked
        // afterwards: 27 for nine rays.
        for (; at < lines.size() && lines[at].width == 2.0f; ++at, ++arcs) {
            EXPECT_EQ(lines[at].points.size(), 8u);
            EXPECT_FLOAT_EQ(lines[at].alpha, 220.0f / 255.0f);
        }
        EXPECT_LE(arcs, 3 * n);
        std::size_t splinters = 0;
        // Everything left has to be a splinter, so a line out of order fails on its width here.
        for (; at < lines.size(); ++at, ++splinters) {
            EXPECT_EQ(lines[at].width, 1.5f);
            EXPECT_EQ(lines[at].points.size(), 3u);
            EXPECT_FLOAT_EQ(lines[at].alpha, 2.0f / 3.0f);
            const float length = distance(lines[at].points.front(), lines[at].points.back());
            EXPECT_GE(length, 25 - 0.01);
            EXPECT_LE(length, 125 + 0.01);
        }
        EXPECT_GE(splinters, 35u);
        EXPECT_LE(splinters, 54u);
        EXPECT_EQ(lines.size(), n + branches + arcs + splinters);

        ASSERT_EQ(effect.glassOutline().size(), 14u);
        // Even points lie far out and odd ones near in, so the fourteen points form a
        // seven-pointed star around the impact point.
        for (std::size_t j = 0; j < 14; ++j) {
            const float rho = distance(effect.glassOutline()[j], {cx, cy});
            if (j % 2 == 1) {
                EXPECT_GE(rho, 32 - 0.01);
                EXPECT_LE(rho, 44 + 0.01);
            } else {
                EXPECT_GE(rho, 61 - 0.01);
                EXPECT_LE(rho, 79 + 0.01);
            }
        }
    }
}

TEST(NicknameEffectCracks, SameSeedAndTriggersGiveTheSamePatternAndDescription)
{
    NicknameEffect first(2024, testNicknameKind);
    NicknameEffect second(2024, testNicknameKind);
    NicknameEffect other(2025, testNicknameKind);
    // Two nicknames of the same kind are used because a repeat of the first one after 10 ms would
    // be held back.
    for (NicknameEffect* effect : {&first, &second, &other}) {
        effect->trigger(L"Glass_Crack", t0);
        effect->trigger(L"Other_Crack", t0 + 10);
    }
    ASSERT_EQ(first.crackLines().size(), second.crackLines().size());
    for (std::size_t i = 0; i < first.crackLines().size(); ++i) {
        const auto& a = first.crackLines()[i];
        const auto& b = second.crackLines()[i];
        ASSERT_EQ(a.points.size(), b.points.size());
        for (std::size_t p = 0; p < a.points.size(); ++p) {
            EXPECT_EQ(a.points[p].x, b.points[p].x);
            EXPECT_EQ(a.points[p].y, b.points[p].y);
        }
    }
    EXPECT_EQ(first.timelineJson(3, t0 + 10).dump(), second.timelineJson(3, t0 + 10).dump());
    EXPECT_NE(first.timelineJson(3, t0 + 10).dump(), other.timelineJson(3, t0 + 10).dump());
}

TEST(NicknameEffectCracks, PolylinePathRoundsHalvesAwayFromZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A lone M stands for no points, and each point ends in a space. Halves show the rounding: 2.5
    // gives 3, where rounding to even would give 2, and -0.4 gives 0 without a sign. NaN and
    // values outside the signed 32-bit range become 0; -2147483648 still fits, 2147483648 is one
    // too many.
    const struct {
        std::vector<lc::Point> points;
        const char* path;
    } cases[] = {
        {{}, "M"},
        {{{10.4f, 20.6f}, {-3.5f, 0}}, "M10,21 -4,0 "},
        {{{0.5f, -0.5f}}, "M1,-1 "},
        {{{-0.4f, 2.5f}}, "M0,3 "},
        {{{1e10f, -1e10f}}, "M0,0 "},
        {{{nan, 7}}, "M0,7 "},
        {{{-2147483648.0f, 2147483648.0f}}, "M-2147483648,0 "},
    };
    for (const auto& c : cases) EXPECT_EQ(lc::polylinePath(c.points), c.path);
}

TEST(NicknameEffectDescription, KindsDescribeTheirParts)
{
    NicknameEffect effect(8, testNicknameKind);
    EXPECT_TRUE(effect.timelineJson(0, t0).is_null());

    ASSERT_EQ(effect.trigger(L"Snap_Shot", t0), 1);
    const nlohmann::json snapshot = effect.timelineJson(1, t0);
    // Comparing the whole object also shows that a snapshot has neither a motion nor a glass part.
    EXPECT_EQ(snapshot, (nlohmann::json{{"type", "nickname-effect"}, {"invert", true}}));

    ASSERT_EQ(effect.trigger(L"Motion_Swell", t0), 2);
    const nlohmann::json motion = effect.timelineJson(2, t0);
    EXPECT_EQ(motion.at("type"), "nickname-effect");
    EXPECT_EQ(motion.at("invert"), false);
    EXPECT_FALSE(motion.contains("glass"));
    const nlohmann::json& samples = motion.at("motion");
    ASSERT_EQ(samples.size(), 82u);
    EXPECT_EQ(samples.front(), nlohmann::json::parse("[0, 1.0, 0]"));
    // JSON numbers of different types compare equal when their values match, so the comparison
    // above would accept 0.0 for 0. The types need their own checks.
    EXPECT_TRUE(samples.front()[0].is_number_unsigned());
    EXPECT_TRUE(samples.front()[2].is_number_integer());
    std::vector<std::uint64_t> moments;
    for (const auto& sample : samples) moments.push_back(sample[0].get<std::uint64_t>());
    EXPECT_TRUE(std::is_sorted(moments.begin(), moments.end()));
    // The offset moves in steps, so both sides of a step must be sampled: 0 at 1564, then -28 at
    // 1565. Without the earlier moment, anyone interpolating between samples would see a slide
    // instead of a jump.
    for (const std::uint64_t extra : {1519, 1564, 1565, 1609, 1654, 1655, 1699, 1744, 1745, 1789, 1834, 1835, 1879})
        EXPECT_NE(std::find(moments.begin(), moments.end(), extra), moments.end()) << extra;
    for (const auto& sample : samples) {
        if (sample[0] == 1565) {
            EXPECT_EQ(sample[2], -28);
        }
        if (sample[0] == 1519) {
            EXPECT_EQ(sample[1], 0.97293);  // 0.972925 as a float, to five places
            EXPECT_EQ(sample[2], 0);
        }
        if (sample[0] == 1400) {
            // 1.1f widened to double is about 1.1000000238, so this equality needs the value
            // rounded after widening.
            EXPECT_EQ(sample[1], 1.1);
        }
        if (sample[0] == 1880) {
            EXPECT_EQ(sample[2], 0);
        }
    }

    ASSERT_EQ(effect.trigger(L"Glass_Crack", t0), 3);
    const nlohmann::json glass = effect.timelineJson(3, t0);
    EXPECT_EQ(glass.at("invert"), false);
    EXPECT_FALSE(glass.contains("motion"));
    const nlohmann::json& parts = glass.at("glass");
    ASSERT_EQ(parts.size(), 4u);
    // Each polyline's path starts with one M, so counting them counts the lines joined in a
    // string.
    const auto figures = [](const std::string& path) { return std::count(path.begin(), path.end(), 'M'); };
    std::size_t wide = 0, rings = 0, thin = 0;
    // The width alone picks the counter: 5 for rays and their branches together, 2 for rings,
    // otherwise splinters.
    for (const lc::CrackLine& line : effect.crackLines())
        (line.width == 5.0f ? wide : line.width == 2.0f ? rings : thin) += 1;
    EXPECT_EQ(figures(parts.at("rays").get<std::string>()), static_cast<long>(wide));
    EXPECT_EQ(figures(parts.at("rings").get<std::string>()), static_cast<long>(rings));
    EXPECT_EQ(figures(parts.at("splinters").get<std::string>()), static_cast<long>(thin));
    const std::string hole = parts.at("hole").get<std::string>();
    EXPECT_EQ(hole, lc::polylinePath(effect.glassOutline()) + "Z");
    EXPECT_EQ(std::count(hole.begin(), hole.end(), ','), 14);

    // Kind 4 combines the inverted snapshot and the motion, and leaves out the glass even though
    // cracks were triggered just before.
    ASSERT_EQ(effect.trigger(L"quietfern", t0), 4);
    const nlohmann::json both = effect.timelineJson(4, t0);
    EXPECT_EQ(both.at("invert"), true);
    EXPECT_EQ(both.at("motion").size(), 82u);
    EXPECT_FALSE(both.contains("glass"));
}

// A snapshot of the capture's size, one colour on the left of canvas x 1800
// and another on the right.
lc::PixelFrame twoColourFrame(Bgra left, Bgra right)
{
    lc::PixelFrame frame{720, 480, {}};
    frame.bytes.reserve(720 * 480 * 4);
    for (std::uint32_t y = 0; y < 480; ++y)
        for (std::uint32_t x = 0; x < 720; ++x) {
            const Bgra& p = x < 360 ? left : right;
            // Bytes go in as blue, green, red, alpha. The casts are needed because a braced list
            // of bytes refuses narrowing from the wider colour fields.
            frame.bytes.insert(frame.bytes.end(), {static_cast<std::uint8_t>(p.b), static_cast<std::uint8_t>(p.g),
                                                   static_cast<std::uint8_t>(p.r), static_cast<std::uint8_t>(p.a)});
        }
    return frame;
}

lc::PixelFrame drawEffect(lc::Renderer& renderer, NicknameEffect& effect, std::uint64_t now)
{
    return captureFrame(renderer, [&](lc::Renderer& r) { effect.draw(r, now); });
}

TEST(NicknameEffectDrawing, SnapshotShowsInvertedUntilItsSlotEnds)
{
    // Declared first so that it is destroyed last, after the renderer and the effect with its
    // bitmap.
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    auto renderer = smallCapture();
    NicknameEffect effect(5, testNicknameKind);
    ASSERT_EQ(effect.trigger(L"Snap_Shot", t0), 1);
    // Must follow the trigger, because a snapshot trigger empties whatever snapshot is held.
    effect.setSnapshot(twoColourFrame({10, 20, 30, 255}, {200, 100, 0, 255}));

    lc::PixelFrame frame = drawEffect(*renderer, effect, t0 + 1000);
    EXPECT_TRUE(closeTo(pixelAt(frame, 100, 100), {245, 235, 225, 255}, 2));
    EXPECT_TRUE(closeTo(pixelAt(frame, 600, 100), {55, 155, 255, 255}, 2));
    EXPECT_TRUE(effect.hasSnapshotBitmap());

    // Half way up the fade-in curve: a blend over the background.
    frame = drawEffect(*renderer, effect, t0 + 275);
    // The alpha is about 0.7756 here, so blue becomes 245 * 0.7756 + 125 * 0.2244 = 218, green 193
    // and red 175.
    const double a = effect.stateAt(t0 + 275).snapshotAlpha;
    EXPECT_TRUE(closeTo(
        pixelAt(frame, 100, 100),
        {static_cast<int>(std::lround(245 * a + 125 * (1 - a))), static_cast<int>(std::lround(235 * a + 50 * (1 - a))),
         static_cast<int>(std::lround(225 * a + 3 * (1 - a))), 255},
        3));

    // slotActive takes no time, so it is this draw, at the exact end of the slot, that frees the
    // slot, the bitmap and the bytes.
    frame = drawEffect(*renderer, effect, t0 + 4000);
    EXPECT_TRUE(closeTo(pixelAt(frame, 100, 100), background, 0));
    EXPECT_FALSE(effect.slotActive(1));
    EXPECT_FALSE(effect.hasSnapshotBitmap());
    EXPECT_TRUE(effect.snapshot().bytes.empty());
    frame = drawEffect(*renderer, effect, t0 + 5000);
    EXPECT_TRUE(closeTo(pixelAt(frame, 100, 100), background, 0));
}

// The window's order after a commit: trigger, render the screen off screen
// without the effect, hand the pixels over, then draw every frame.
TEST(NicknameEffectDrawing, ScreenRenderedOffScreenComesBackInverted)
{
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    auto window = smallCapture();
    NicknameEffect effect(5, testNicknameKind);
    ASSERT_EQ(effect.trigger(L"quietfern", t0), 4);
    auto offscreen = smallCapture();
    // Pixels, not a bitmap, pass from one renderer to the other. The red box ends at pixel 200
    // (1000 units at 5 per pixel), far enough from the sampled pixels 100 and 500 that the
    // motion's scaling cannot carry the edge across them.
    effect.setSnapshot(captureFrame(*offscreen, [](lc::Renderer& r) { r.fillBox({0, 0, 1000, 2400}, L"#FF0000", 0); }));
    const lc::PixelFrame frame = drawEffect(*window, effect, t0 + 1000);
    EXPECT_TRUE(closeTo(pixelAt(frame, 100, 240), {255, 255, 0, 255}, 2));    // red inverted
    EXPECT_TRUE(closeTo(pixelAt(frame, 500, 240), {130, 205, 252, 255}, 2));  // background inverted
}

TEST(NicknameEffectDrawing, LostRendererBitmapIsDroppedAndRebuilt)
{
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    NicknameEffect effect(5, testNicknameKind);
    effect.trigger(L"Snap_Shot", t0);
    effect.setSnapshot(twoColourFrame({0, 0, 0, 255}, {0, 0, 0, 255}));
    auto renderer = smallCapture();
    drawEffect(*renderer, effect, t0 + 1000);
    ASSERT_TRUE(effect.hasSnapshotBitmap());
    // Drops only the bitmap tied to the old renderer. The inverted bytes stay, and the next draw
    // builds a new bitmap from them.
    effect.dropSnapshotBitmap();
    EXPECT_FALSE(effect.hasSnapshotBitmap());
    EXPECT_FALSE(effect.snapshot().bytes.empty());
    auto replacement = smallCapture();
    const lc::PixelFrame frame = drawEffect(*replacement, effect, t0 + 1000);
    EXPECT_TRUE(closeTo(pixelAt(frame, 300, 300), white, 2));
}

TEST(NicknameEffectDrawing, SnapshotOfTheWrongSizeIsRefused)
{
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    auto renderer = smallCapture();
    NicknameEffect effect(5, testNicknameKind);
    effect.trigger(L"Snap_Shot", t0);
    // A 4 x 4 frame needs 64 bytes and this one has 12. setSnapshot takes it without complaint;
    // the error comes when draw needs the bitmap.
    effect.setSnapshot({4, 4, std::vector<std::uint8_t>(12, 0)});
    renderer->beginFrame();
    try {
        effect.draw(*renderer, t0 + 1000);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Invalid pixel frame");
    }
    // The frame must still close normally after the throw, so a failed draw leaves the renderer
    // usable.
    EXPECT_EQ(renderer->endFrame(), S_OK);
}

TEST(NicknameEffectDrawing, SnapshotOfKindFourShakesWithTheScreen)
{
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    auto renderer = smallCapture();
    const lc::PixelFrame shot = twoColourFrame({0, 0, 0, 255}, {255, 255, 255, 255});  // inverted: white | black
    NicknameEffect still(5, testNicknameKind);
    NicknameEffect shaking(5, testNicknameKind);
    still.trigger(L"Snap_Shot", t0);
    shaking.trigger(L"quietfern", t0);
    still.setSnapshot(shot);
    shaking.setSnapshot(shot);
    // At 1565 ms the screen is shifted 28 units (5.6 pixels) to the left
    // around x 1800; the edge of the two colours sits at pixel 360 unshifted.
    const std::uint64_t now = t0 + 1565;
    ASSERT_EQ(shaking.stateAt(now).offsetX, -28);
    const lc::PixelFrame unmoved = drawEffect(*renderer, still, now);
    // The edge moves from pixel 360 to 354.4, so pixel 357 turns from white to black while 352
    // stays white.
    const lc::PixelFrame moved = drawEffect(*renderer, shaking, now);
    EXPECT_TRUE(closeTo(pixelAt(unmoved, 357, 240), white, 2));
    EXPECT_TRUE(closeTo(pixelAt(moved, 357, 240), {0, 0, 0, 255}, 2));
    EXPECT_TRUE(closeTo(pixelAt(moved, 352, 240), white, 2));
    EXPECT_TRUE(closeTo(pixelAt(unmoved, 362, 240), {0, 0, 0, 255}, 2));
    // The transform is put back for whatever the window draws next.
    EXPECT_EQ(renderer->getTransform()._31, 0.0f);
    EXPECT_EQ(renderer->getTransform()._11, renderer->scaleX());
}

TEST(NicknameEffectDrawing, CracksShowTheirHaloCoreAndHoleFadingWithCrackAlpha)
{
    const lc::ComApartment com(COINIT_APARTMENTTHREADED);
    lc::Renderer renderer(shippedAssets(), nullptr, 3600, 2400);  // one unit per pixel
    NicknameEffect effect(31, testNicknameKind);
    ASSERT_EQ(effect.trigger(L"Glass_Crack", t0), 3);
    const lc::CrackLine& ray = effect.crackLines().front();
    // Copied, as is onRay, so that neither depends on the pattern still being held once the slot
    // has ended.
    const lc::Point centre = ray.points.front();
    // Far enough from the impact point that no other ray is near, and on the
    // canvas whatever the ray's length.
    const lc::Point onRay = ray.points[3];

    lc::PixelFrame frame = drawEffect(renderer, effect, t0 + 500);
    // Over pure white the glass lets 25 of 255 through: about 7 + 25 = 32 for red and green and 13
    // + 25 = 38 for blue, well under the limit of 60.
    const Bgra hole = pixelAt(frame, static_cast<std::uint32_t>(centre.x), static_cast<std::uint32_t>(centre.y));
    // The dark glass (8, 8, 14 at 230/255) covers the rays' white beginnings.
    EXPECT_LT(std::max({hole.b, hole.g, hole.r}), 60) << hole.b << " " << hole.g << " " << hole.r;
    EXPECT_TRUE(closeTo(pixelAt(frame, static_cast<std::uint32_t>(std::lround(onRay.x)),
                                static_cast<std::uint32_t>(std::lround(onRay.y))),
                        white, 4));

    // crackAlpha 0.5: core white at 0.5 over halos of 0.225 and 0.06 black.
    ASSERT_FLOAT_EQ(effect.stateAt(t0 + 60).crackAlpha, 0.5f);
    frame = drawEffect(renderer, effect, t0 + 60);
    // Share of the background left after the two black halos (1 - 0.06 and 1 - 0.225) and the
    // half-opaque core: 0.364. The core adds 255 * 0.5 = 127.5, so blue is 127.5 + 125 * 0.364 =
    // 173.
    const double dim = 0.94 * 0.775 * 0.5;
    const Bgra core{static_cast<int>(127.5 + 125 * dim), static_cast<int>(127.5 + 50 * dim),
                    static_cast<int>(127.5 + 3 * dim), 255};
    const Bgra seen = pixelAt(frame, static_cast<std::uint32_t>(std::lround(onRay.x)),
                              static_cast<std::uint32_t>(std::lround(onRay.y)));
    EXPECT_TRUE(closeTo(seen, core, 6)) << seen.b << " " << seen.g << " " << seen.r;

    // At the end of the slot the hole must vanish with the lines, hence the zero tolerance.
    frame = drawEffect(renderer, effect, t0 + 2600);
    EXPECT_TRUE(closeTo(pixelAt(frame, static_cast<std::uint32_t>(centre.x), static_cast<std::uint32_t>(centre.y)),
                        background, 0));
}

}  // namespace
