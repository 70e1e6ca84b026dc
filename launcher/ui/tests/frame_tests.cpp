// The frame's layers decide which regions a click can reach: the main screen
// with the privacy button, only the open dialog, or only the busy overlay's
// cancel button.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "launcher/ui/tests/paint_fixture.h"

namespace lc::painttest {
namespace {

using Ids = std::vector<std::string>;

class FrameTest : public PaintedApp {};

// The overlay's row over a dialog shows the order of the layers: the dialog is open, yet only
// "cancel" may answer. Being busy is not enough for the overlay, progressShown has to be set as
// well.
TEST_F(FrameTest, OnlyTheTopLayerOfTheFrameReactsToClicks)
{
    struct Case {
        const char* name;
        int dialog;
        bool busy;
        bool progressShown;
        Ids expected;  // empty: the main screen's regions and then "privacy"
    };
    const Case cases[] = {
        {"plain main screen", 0, false, false, {}},
        {"a task without progress keeps the screen", 0, true, false, {}},
        {"message dialog", 4, false, false, {"modal", "dismiss"}},
        {"a dialog number no painter has", 8, false, false, {}},
        {"busy overlay", 0, true, true, {"cancel"}},
        {"busy overlay over a dialog", 4, true, true, {"cancel"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.dialog = c.dialog;
        {
            // These fields are guarded by the task mutex. The block ends before painting, so the
            // frame is not painted with the lock held.
            std::lock_guard lock(app.taskMutex);
            app.busy = c.busy;
            app.progressShown = c.progressShown;
        }
        const Ids ids = paintedIds();
        // An empty list means two things. With dialog 0 it stands for the main screen, checked
        // below by its ends; with dialog 8 it is meant literally, and the frame must have no
        // regions.
        if (!c.expected.empty() || c.dialog != 0) {
            EXPECT_EQ(ids, c.expected);
            continue;
        }
        ASSERT_FALSE(ids.empty());
        EXPECT_EQ(ids.front(), "projects");
        EXPECT_EQ(ids.back(), "privacy");
        EXPECT_EQ(std::count(ids.begin(), ids.end(), "privacy"), 1);
    }
}

TEST_F(FrameTest, BusyBarFollowsTheProgressOrSweepsWhenItIsUnknown)
{
    struct Case {
        const char* name;
        double progress;
        std::uint64_t now;
        // The bar's track runs from 950 to 2650, so half done ends at 950 + 1700 / 2 = 1800. The
        // sweeping piece is 330 wide: it starts at 950..1280 and reaches 2320..2650 at the far
        // end.
        float barFrom;  // canvas x where the blue bar starts
        float barTo;    // and ends; equal: no bar
    };
    const Case cases[] = {
        {"half done", 0.5, 1000, 950, 1800},
        {"nothing done draws no bar", 0.0, 1000, 950, 950},
        {"unknown at the start of the sweep", -1.0, 4000, 950, 1280},
        {"unknown half way round", -1.0, 5000, 2320, 2650},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.fixedClock = c.now;
        {
            std::lock_guard lock(app.taskMutex);
            app.busy = true;
            app.progressShown = true;
            app.progress = c.progress;
            app.taskTitle = L"Загрузка";
        }
        const PixelFrame frame = paintedPixels();
        const float y = 1342;  // the middle of the 24-unit bar
        for (float x = 960; x < 2640; x += 30) {
            // Samples close to an end of the bar fall in neither group, which allows for soft
            // edges. Where both ends are 950, nothing is inside and every sample from 960 on is
            // outside.
            const bool inside = x > c.barFrom + 12 && x < c.barTo - 12;
            const bool outside = x < c.barFrom - 6 || x > c.barTo + 6;
            if (inside) EXPECT_TRUE(similar(at(frame, x, y), kAccentBlue)) << "x " << x;
            // The wider tolerance makes this check stricter: even a shade near the accent blue
            // counts as a bar.
            if (outside) EXPECT_FALSE(similar(at(frame, x, y), kAccentBlue, 40)) << "x " << x;
        }
    }
}

TEST_F(FrameTest, EffectSqueezesTheWindowFrameButNotTheSnapshotFrame)
{
    // The moment of the motion effect that moves the header card's right
    // edge (x 1073) the most.
    const std::uint64_t start = 50'000;
    ASSERT_EQ(app.effect.trigger(L"Arkady_Tumanov", start), 2);
    std::uint64_t moment = start;
    float moved = 0;
    for (std::uint64_t t = start; t < start + NicknameEffect::motionDuration; t += 10) {
        const NicknameEffectState state = app.effect.stateAt(t);
        // The frame is scaled about the canvas centre at x 1800 and then shifted. With scale 0.95
        // and no shift the edge goes from 1073 to 1800 - 727 * 0.95 = 1109, about 36 to the right.
        const float edge = 1800 + (1073 - 1800) * state.scale + state.offsetX;
        if (std::fabs(edge - 1073) > std::fabs(moved)) {
            moved = edge - 1073;
            moment = t;
        }
    }
    // The probe lies half way between the two edges, so this keeps it more than 12 units from
    // either.
    ASSERT_GT(std::fabs(moved), 24.0f);
    app.fixedClock = moment;
    const float probe = 1073 + moved / 2;  // between the plain and the moved edge
    const auto headerWhite = [&](bool withEffect) {
        app.paintFrame(withEffect);
        const Rgb seen = at(app.renderer->capturePixels(), probe, 150);
        return seen.r > 240 && seen.g > 240 && seen.b > 240;
    };
    // An edge moved to the left leaves the probe on the white card only in the plain frame; one
    // moved to the right brings the card over it only in the frame with the effect. Either way
    // exactly one of the two pictures is white there.
    EXPECT_EQ(headerWhite(false), moved < 0);
    EXPECT_EQ(headerWhite(true), moved > 0);
}

TEST_F(FrameTest, SnapshotLeavesTheLiveRendererAndRegionsAlone)
{
    app.dialog = 4;
    app.paintFrame(false);
    // A copy, since the snapshot paints a different screen and could overwrite the live list.
    const std::vector<HitRegion> before = app.hitRegions;
    const Renderer* live = app.renderer.get();
    app.dialog = 0;  // the snapshot paints the main screen with its own regions

    app.snapshotFrameForEffect();

    EXPECT_EQ(app.renderer.get(), live);
    // Must hold before the loop, which indexes the current list by the old one's size.
    ASSERT_EQ(app.hitRegions.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(app.hitRegions[i].id, before[i].id);
    ASSERT_TRUE(app.effect.snapshot().valid());
    EXPECT_EQ(app.effect.snapshot().width, 1200u);
    EXPECT_EQ(app.effect.snapshot().height, 800u);
}

TEST_F(FrameTest, RepeatedFramesMeasureAndLayOutNothingNew)
{
    app.model.news = {news(L"Очень длинный заголовок новости, который не помещается в одну строку и переносится"),
                      news(L"Коротко")};
    app.dialog = 4;
    app.messageTitle = L"Ошибка";
    app.messageText = L"Длинный текст сообщения, который переносится на несколько строк внутри окна диалога.";
    // The first frame fills the caches; the later ones have to find everything there.
    app.paintFrame(false);
    const std::size_t measured = app.renderer->cachedMeasurementCount();
    const std::size_t laidOut = app.renderer->cachedLayoutCount();
    // With nothing measured, the comparisons below would hold without proving anything.
    ASSERT_GT(measured, 0u);
    for (int frame = 0; frame < 3; ++frame) app.paintFrame(false);
    // A count that grows from frame to frame would mean that a cache key changes although the text
    // does not, so the cache would keep growing while the window is open.
    EXPECT_EQ(app.renderer->cachedMeasurementCount(), measured);
    EXPECT_EQ(app.renderer->cachedLayoutCount(), laidOut);
}

}  // namespace
}  // namespace lc::painttest
