/*
 * Checks when the slots of NicknameEffect start, how long they run and what state they give at a
 * moment, without drawing anything. A trigger turns a nickname into a kind from 0 to 4; the kind
 * decides which of slots 1 (snapshot), 2 (motion and sound) and 3 (cracks) start, and stateAt
 * combines the running slots into one scale, offset and pair of alphas. Nicknames, not slots,
 * carry the fifteen-second hold. Most tests build a fresh effect, because slots and trigger times
 * persist between calls.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "render/nickname_effect.h"
#include "render_test_support.h"

namespace {

using lc::NicknameEffect;
using lc::NicknameEffectState;
using lc::rendertest::testNicknameKind;

// In milliseconds, and above zero so that t0 - 1 stays valid in an unsigned type.
constexpr std::uint64_t t0 = 1'000'000;

// One expected state, t milliseconds after the start. The members follow the order of the table's
// columns.
struct Moment {
    std::uint64_t t;
    float scale;
    float offsetX;
    float snapshotAlpha;
    float crackAlpha;
};

// All three slots started at t0; one row per moment after it.
TEST(NicknameEffectTimeline, StateFollowsEachSlotsCurve)
{
    NicknameEffect effect(7, testNicknameKind);
    ASSERT_EQ(effect.trigger(L"Snap_Shot", t0), 1);
    ASSERT_EQ(effect.trigger(L"Motion_Swell", t0), 2);
    ASSERT_EQ(effect.trigger(L"Glass_Crack", t0), 3);
    // Many rows sit on both sides of a change, such as 1564 and 1565. The scale first grows as 1 +
    // 0.1 * (t / 1400)^2, which is 1.025 at 700. The shake changes its offset every 45 ms from
    // 1565 to 1835. The cracks fade evenly from 1800 to 2600, so 1835 gives 1 - 35 / 800 =
    // 0.95625.
    const Moment table[] = {
        {0, 1, 0, 0, 0},
        {60, 1.0001837f, 0, 0.0314633f, 0.5f},
        {120, 1.0007347f, 0, 0.1671377f, 1},
        {275, 1.0038584f, 0, 0.7755634f, 1},
        {550, 1.0154337f, 0, 1, 1},
        {700, 1.025f, 0, 1, 1},
        {1400, 1.1f, 0, 1, 1},
        {1519, 0.972925f, 0, 1, 1},
        {1520, 0.97f, 0, 1, 1},
        {1564, 0, 0, 1, 1},
        {1565, 0, -28, 1, 1},
        {1600, 1.0057274f, -28, 1, 1},
        {1610, 0, 22, 1, 1},
        {1655, 0, -16, 1, 1},
        {1700, 0, 12, 1, 1},
        {1745, 0, -8, 1, 1},
        {1790, 0, 5, 1, 1},
        {1799, 0, 5, 1, 1},
        {1800, 1, 5, 1, 1},
        {1835, 1, 0, 1, 0.95625f},
        {1879, 1, 0, 1, 0.90125f},
        {1880, 1, 0, 1, 0.9f},
        {2200, 1, 0, 1, 0.5f},
        {2220, 1, 0, 1, 0.475f},
        {2600, 1, 0, 1, 0},
        {3449, 1, 0, 1, 0},
        {3725, 1, 0, 0.5000029f, 0},
        {3999, 1, 0, 0.0000069f, 0},
        {4000, 1, 0, 0, 0},
        {60000, 1, 0, 0, 0},
    };
    for (const Moment& row : table) {
        const NicknameEffectState s = effect.stateAt(t0 + row.t);
        // A scale of 0 in the table means "not checked at this moment".
        if (row.scale != 0) {
            EXPECT_NEAR(s.scale, row.scale, 2e-6) << "scale at " << row.t;
        }
        // Compared exactly, unlike the curves, because the offsets are whole steps with nothing
        // interpolated.
        EXPECT_EQ(s.offsetX, row.offsetX) << "offsetX at " << row.t;
        EXPECT_NEAR(s.snapshotAlpha, row.snapshotAlpha, 2e-6) << "snapshotAlpha at " << row.t;
        EXPECT_NEAR(s.crackAlpha, row.crackAlpha, 2e-6) << "crackAlpha at " << row.t;
    }
    EXPECT_GT(effect.stateAt(t0 + 1520).scale, 0.96f);
}

TEST(NicknameEffectTimeline, NoSlotOrAStartLaterThanNowIsTheIdentity)
{
    NicknameEffect effect(7, testNicknameKind);
    const auto identity = [](const NicknameEffectState& s) {
        return s.scale == 1 && s.offsetX == 0 && s.snapshotAlpha == 0 && s.crackAlpha == 0;
    };
    EXPECT_TRUE(identity(effect.stateAt(0)));
    EXPECT_TRUE(identity(effect.stateAt(t0)));
    effect.trigger(L"quietfern", t0);
    effect.trigger(L"Glass_Crack", t0);
    // The slots are already active here, but a start still in the future must count as not
    // running.
    EXPECT_TRUE(identity(effect.stateAt(t0 - 1)));
    EXPECT_FALSE(effect.isRunning(t0 - 1));
    EXPECT_FALSE(identity(effect.stateAt(t0 + 100)));
}

TEST(NicknameEffectTimeline, EachSlotRunsForItsDuration)
{
    const struct {
        const wchar_t* nickname;
        std::uint64_t duration;
    } cases[] = {{L"Snap_Shot", 4000}, {L"Motion_Swell", 2220}, {L"Glass_Crack", 2600}, {L"quietfern", 4000}};
    // A slot covers its start but not its end: the last running moment is duration - 1. Kind 4
    // lasts 4000, the longer of its snapshot (4000) and motion (2220) slots. Each case gets its
    // own effect so that no earlier slot is still running.
    for (const auto& c : cases) {
        NicknameEffect effect(1, testNicknameKind);
        EXPECT_FALSE(effect.isRunning(t0));
        ASSERT_NE(effect.trigger(c.nickname, t0), 0);
        EXPECT_TRUE(effect.isRunning(t0)) << c.nickname;
        EXPECT_TRUE(effect.isRunning(t0 + c.duration - 1)) << c.nickname;
        EXPECT_FALSE(effect.isRunning(t0 + c.duration)) << c.nickname;
    }
}

TEST(NicknameEffectTimeline, EaseCurveMatchesItsReferencePoints)
{
    // The first argument is the curve's x, not its parameter. At parameter 0.5 this curve passes
    // through (0.35, 0.5), so skipping the solve for x would give 0.5 instead of 0.77556. The
    // second curve is symmetric and gives 0.5 at its middle.
    EXPECT_NEAR(lc::cubicBezierEase(0.5, 0.4, 0, 0.2, 1), 0.77556, 1e-5);
    EXPECT_NEAR(lc::cubicBezierEase(0.5, 0.4, 0, 0.6, 1), 0.5, 1e-5);
    for (const double x : {0.0, 1.0}) {
        EXPECT_NEAR(lc::cubicBezierEase(x, 0.4, 0, 0.2, 1), x, 1e-10);
        EXPECT_NEAR(lc::cubicBezierEase(x, 0.4, 0, 0.6, 1), x, 1e-10);
    }
    EXPECT_NEAR(lc::cubicBezierEase(0.3, 0.3, 0.3, 0.7, 0.7), 0.3, 1e-5);  // a straight curve
}

// Kind 0 stands for an ordinary nickname, which starts no slot. Kind 4 has no slot of its own and
// uses slots 1 and 2.
struct TriggerCase {
    const wchar_t* nickname;
    int kind;
    bool slot1, slot2, slot3;
};

TEST(NicknameEffectTriggers, EachKindStartsItsSlots)
{
    // Upper and lower case matter: "Quietfern" and "snap_shot" count as ordinary, and so does the
    // empty nickname.
    const TriggerCase cases[] = {
        {L"Snap_Shot", 1, true, false, false},   {L"Motion_Swell", 2, false, true, false},
        {L"Glass_Crack", 3, false, false, true}, {L"Other_Crack", 3, false, false, true},
        {L"quietfern", 4, true, true, false},    {L"Quietfern", 0, false, false, false},
        {L"snap_shot", 0, false, false, false},  {L"Gleb_Zvezdin", 0, false, false, false},
        {L"", 0, false, false, false},
    };
    for (const TriggerCase& c : cases) {
        NicknameEffect effect(3, testNicknameKind);
        EXPECT_EQ(effect.trigger(c.nickname, t0), c.kind) << c.nickname;
        EXPECT_EQ(effect.slotActive(1), c.slot1) << c.nickname;
        EXPECT_EQ(effect.slotActive(2), c.slot2) << c.nickname;
        EXPECT_EQ(effect.slotActive(3), c.slot3) << c.nickname;
        // Only nicknames that start something are recorded, so ordinary ones do not fill the
        // table.
        EXPECT_EQ(effect.lastTriggers().size(), c.kind == 0 ? 0u : 1u) << c.nickname;
        // The sound is made with the motion slot, the pattern with the cracks.
        EXPECT_EQ(effect.sound().empty(), !c.slot2) << c.nickname;
        EXPECT_EQ(effect.crackLines().empty(), !c.slot3) << c.nickname;
        EXPECT_EQ(effect.snapshotMoves(), c.kind == 4) << c.nickname;
    }
}

TEST(NicknameEffectTriggers, SameNicknameIsHeldBackForFifteenSeconds)
{
    NicknameEffect effect(3, testNicknameKind);
    ASSERT_EQ(effect.trigger(L"Glass_Crack", t0), 3);
    const auto firstPattern = effect.crackLines();
    // A held-back trigger returns 0 like an ordinary nickname and leaves the recorded time alone,
    // so repeated attempts do not lengthen the wait.
    EXPECT_EQ(effect.trigger(L"Glass_Crack", t0 + 14999), 0);
    EXPECT_EQ(effect.lastTriggers().at(L"Glass_Crack"), t0);
    EXPECT_EQ(effect.slotStart(3), t0);
    EXPECT_EQ(effect.crackLines().size(), firstPattern.size());
    // Another special nickname is not held back, even of the same kind.
    EXPECT_EQ(effect.trigger(L"Other_Crack", t0 + 100), 3);
    EXPECT_EQ(effect.slotStart(3), t0 + 100);
    // The hold is counted from this nickname's own last accepted trigger and ends at exactly 15000
    // ms, although another nickname restarted the same slot in between.
    EXPECT_EQ(effect.trigger(L"Glass_Crack", t0 + 15000), 3);
    EXPECT_EQ(effect.lastTriggers().at(L"Glass_Crack"), t0 + 15000);
    EXPECT_EQ(effect.slotStart(3), t0 + 15000);
}

TEST(NicknameEffectTriggers, OrdinaryNicknameChangesNothing)
{
    NicknameEffect effect(3, testNicknameKind);
    effect.trigger(L"Snap_Shot", t0);
    effect.trigger(L"Glass_Crack", t0);
    const auto lines = effect.crackLines().size();
    EXPECT_EQ(effect.trigger(L"Gleb_Zvezdin", t0 + 50), 0);
    EXPECT_EQ(effect.lastTriggers().size(), 2u);
    EXPECT_EQ(effect.slotStart(1), t0);
    EXPECT_EQ(effect.slotStart(3), t0);
    EXPECT_FALSE(effect.slotActive(2));
    EXPECT_EQ(effect.crackLines().size(), lines);
}

TEST(NicknameEffectTriggers, SlotsOfDifferentKindsRunIndependentlyButKindFourStopsCracks)
{
    NicknameEffect effect(3, testNicknameKind);
    effect.trigger(L"Glass_Crack", t0);
    effect.trigger(L"Motion_Swell", t0 + 500);
    effect.trigger(L"Snap_Shot", t0 + 700);
    EXPECT_TRUE(effect.slotActive(3));
    EXPECT_FALSE(effect.crackLines().empty());
    EXPECT_FALSE(effect.snapshotMoves());
    // A second kind-2 start restarts its slot without making the sound again.
    const std::vector<std::uint8_t> sound = effect.sound();
    effect.trigger(L"Motion_Swell", t0 + 20000);
    EXPECT_EQ(effect.slotStart(2), t0 + 20000);
    EXPECT_EQ(effect.sound(), sound);

    // Kind 4 takes over slots 1 and 2 with a new start and clears slot 3 together with both its
    // lines and its glass outline.
    effect.trigger(L"quietfern", t0 + 21000);
    EXPECT_FALSE(effect.slotActive(3));
    EXPECT_TRUE(effect.crackLines().empty());
    EXPECT_TRUE(effect.glassOutline().empty());
    EXPECT_TRUE(effect.snapshotMoves());
    EXPECT_EQ(effect.slotStart(1), t0 + 21000);
    EXPECT_EQ(effect.slotStart(2), t0 + 21000);
    EXPECT_EQ(effect.stateAt(t0 + 21000 + 500).crackAlpha, 0);
}

TEST(NicknameEffectSnapshot, ColoursAreInvertedAndAlphaKept)
{
    NicknameEffect effect(3, testNicknameKind);
    // Each colour byte becomes 255 minus itself, so 128 turns into 127, while the alpha bytes 255
    // and 7 stay.
    lc::PixelFrame frame{2, 1, {10, 20, 30, 255, 0, 128, 255, 7}};
    effect.setSnapshot(frame);
    EXPECT_EQ(effect.snapshot().bytes, (std::vector<std::uint8_t>{245, 235, 225, 255, 255, 127, 0, 7}));
    // Bytes of an incomplete last pixel are left as they are.
    effect.setSnapshot({1, 1, {10, 20, 30, 255, 9, 9}});
    EXPECT_EQ(effect.snapshot().bytes, (std::vector<std::uint8_t>{245, 235, 225, 255, 9, 9}));
    // A new snapshot trigger empties the held one.
    effect.trigger(L"Snap_Shot", t0);
    EXPECT_TRUE(effect.snapshot().bytes.empty());
}

}  // namespace
