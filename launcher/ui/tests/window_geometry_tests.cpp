#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/unique_resource.h"
#include "launcher/ui/window_geometry.h"

namespace {

using lc::WindowSize;

// Edges as one value so that gtest prints the whole rectangle on a mismatch.
std::array<LONG, 4> sides(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// A 1920 x 1080 monitor with a 40 px taskbar: the common case.
constexpr RECT kWork{0, 0, 1920, 1040};
// The same work area on a second monitor to the right and below the first.
constexpr RECT kOffsetWork{1920, 100, 3840, 1140};
// Smaller than the smallest window at 96 DPI.
constexpr RECT kTinyWork{0, 0, 400, 300};

// Expected values below are worked out from the ratio rules by hand:
// HTML face width : height = 5585 : 3306 (heights by MulDiv, which rounds),
// smallest width 720 DIP, largest width min(H * 5585 / 3306, W); native
// face 3u x 2u with 240 DIP <= u <= min(H / 2, W / 3).

TEST(DesignWindowGeometry, InitialRectIsCentredAndClampedToTheWorkArea)
{
    struct Case {
        const char* name;
        RECT work;
        unsigned dpi;
        int widthDip;
        RECT expected;
    };
    const std::vector<Case> cases{
        // 1060 x MulDiv(1060, 3306, 5585) = 627, centred: (1920-1060)/2, (1040-627)/2.
        {"default width at 96 DPI", kWork, 96, 1060, {430, 206, 1490, 833}},
        {"dpi 0 counts as 96", kWork, 0, 1060, {430, 206, 1490, 833}},
        // 1060 DIP at 144 DPI = 1590 px, height 941.
        {"scaled at 144 DPI", kWork, 144, 1060, {165, 49, 1755, 990}},
        // 500 DIP at 120 DPI = 625 px, below the smallest 900 px; height 533.
        {"narrower than the smallest at 120 DPI", kWork, 120, 500, {510, 253, 1410, 786}},
        // 2120 px does not fit: largest 1040 * 5585 / 3306 = 1756, height 1039.
        {"too wide at 192 DPI takes the largest", kWork, 192, 1060, {82, 0, 1838, 1039}},
        // The page's maximise asks for 32767 DIP; the offset keeps the monitor's origin.
        {"maximise on a second monitor", kOffsetWork, 96, 32767, {2002, 100, 3758, 1139}},
        // Width-bound area: largest min(506, 400) = 400, the smallest drops to it too.
        {"work area smaller than the minimum", kTinyWork, 96, 1060, {0, 31, 400, 268}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sides(lc::initialWindowRect(c.work, c.dpi, c.widthDip)), sides(c.expected));
    }
}

TEST(DesignWindowGeometry, RectForDpiKeepsTheRatioAndShiftsIntoTheWorkArea)
{
    struct Case {
        const char* name;
        RECT suggested;
        RECT expected;
    };
    // At 144 DPI on kWork: smallest 1080, largest 1756.
    const std::vector<Case> cases{
        {"fits: position kept, height follows the width", {100, 100, 1300, 900}, {100, 100, 1300, 810}},
        {"too narrow and past the bottom-right corner", {1000, 500, 2000, 1200}, {840, 401, 1920, 1040}},
        {"too wide and above the top-left corner", {-300, -50, 2700, 1000}, {0, 0, 1756, 1039}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sides(lc::designWindowRectForDpi(c.suggested, kWork, 144)), sides(c.expected));
    }
}

TEST(DesignWindowGeometry, SizingMovesOnlyTheDraggedSides)
{
    struct Case {
        const char* name;
        RECT proposed;
        int edge;
        unsigned dpi;
        RECT expected;
    };
    // The drag starts from the default window {430, 206, 1490, 833}, 1060 x 627.
    const WindowSize start{1060, 627};
    const std::vector<Case> cases{
        {"right edge widens, top-left stays", {430, 206, 1630, 833}, WMSZ_RIGHT, 96, {430, 206, 1630, 916}},
        {"left edge widens, right edge stays", {290, 206, 1490, 833}, WMSZ_LEFT, 96, {290, 206, 1490, 916}},
        // Height 700 gives width MulDiv(700, 5585, 3306) = 1183, whose height is 700 again.
        {"top edge: the height drives, bottom stays", {430, 133, 1490, 833}, WMSZ_TOP, 96, {430, 133, 1613, 833}},
        // |dh| 100 > MulDiv(|dw| 10, 3306, 5585) = 6: height 727 drives, width 1228.
        {"corner drag mostly down follows the height", {430, 206, 1500, 933}, WMSZ_BOTTOMRIGHT, 96,
         {430, 206, 1658, 933}},
        // |dh| 70 > MulDiv(|dw| 100, 3306, 5585) = 59, though below |dw| itself: the
        // height 697 drives, width 1177.
        {"corner drag compares the height with the width's share", {430, 206, 1590, 903}, WMSZ_BOTTOMRIGHT, 96,
         {430, 206, 1607, 903}},
        // |dh| 7 <= MulDiv(140, 3306, 5585) = 83: width 1200 drives.
        {"corner drag mostly right follows the width", {430, 206, 1630, 840}, WMSZ_BOTTOMRIGHT, 96,
         {430, 206, 1630, 916}},
        // Room above-left of the fixed bottom-right corner (1490, 833) holds 1407 x 833.
        {"top-left corner past the work area stops at the room", {-100, -200, 1490, 833}, WMSZ_TOPLEFT, 96,
         {83, 0, 1490, 833}},
        // Room below the top (834 px high) holds 1408 wide.
        {"bottom edge past the work area stops at the room", {430, 206, 1490, 1200}, WMSZ_BOTTOM, 96,
         {430, 206, 1838, 1039}},
        // Room left of x = 500 is below the smallest 720: the smallest wins and the
        // window is shifted back inside.
        {"left edge with too little room keeps the smallest", {-100, 100, 500, 455}, WMSZ_LEFT, 96,
         {0, 100, 720, 526}},
        // 1440 px is the smallest at 192 DPI.
        {"shrinking below the smallest at 192 DPI", {100, 0, 1000, 600}, WMSZ_RIGHT, 192, {100, 0, 1540, 852}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sides(lc::designSizingRect(c.proposed, kWork, c.dpi, c.edge, start)), sides(c.expected));
    }
}

TEST(WindowTrackGeometry, TrackSizesFollowTheDpiAndTheWorkArea)
{
    struct Case {
        const char* name;
        RECT work;
        unsigned dpi;
        WindowSize designMin;
        WindowSize designMax;
        WindowSize nativeMin;
        WindowSize nativeMax;
    };
    const std::vector<Case> cases{
        {"96 DPI", kWork, 96, {720, 426}, {1756, 1039}, {720, 480}, {1560, 1040}},
        {"dpi 0 counts as 96", kWork, 0, {720, 426}, {1756, 1039}, {720, 480}, {1560, 1040}},
        {"120 DPI", kWork, 120, {900, 533}, {1756, 1039}, {900, 600}, {1560, 1040}},
        {"144 DPI", kWork, 144, {1080, 639}, {1756, 1039}, {1080, 720}, {1560, 1040}},
        {"192 DPI", kWork, 192, {1440, 852}, {1756, 1039}, {1440, 960}, {1560, 1040}},
        // The native minimum unit drops to min(150, 133) = 133: 399 x 266 still fits.
        {"work area smaller than the minimum", kTinyWork, 96, {400, 237}, {400, 237}, {399, 266}, {399, 266}},
        // A tall area bounds the HTML face by its width: 1000 x MulDiv(1000, 3306, 5585) = 592.
        {"portrait work area", {0, 0, 1000, 2000}, 96, {720, 426}, {1000, 592}, {720, 480}, {999, 666}},
        // H * 5585 overflows 32 bits here; the largest width is 1689352.
        {"huge work area", {0, 0, 2000000, 1000000}, 96, {720, 426}, {1689352, 1000000}, {720, 480},
         {1500000, 1000000}},
        // Nothing to place on: never a zero or negative tracking size.
        {"empty work area", {0, 0, 0, 0}, 96, {1, 1}, {1, 1}, {3, 2}, {3, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lc::designMinTrackSize(c.work, c.dpi), c.designMin);
        EXPECT_EQ(lc::designMaxTrackSize(c.work), c.designMax);
        EXPECT_EQ(lc::nativeMinTrackSize(c.work, c.dpi), c.nativeMin);
        EXPECT_EQ(lc::nativeMaxTrackSize(c.work), c.nativeMax);
    }
}

TEST(NativeWindowGeometry, WindowRectIsWholeUnitsCentredInsideTheMargin)
{
    struct Case {
        const char* name;
        RECT work;
        unsigned dpi;
        int widthDip;
        RECT expected;
    };
    // Wide enough that 7680 DIP fits inside the 32 px margin: unit limit 2645.
    constexpr RECT kHugeWork{0, 0, 8000, 5400};
    const std::vector<Case> cases{
        // Unit 288: 864 x 576 centred on (1920-864)/2, (1040-576)/2.
        {"default 864 DIP at 96 DPI", kWork, 96, 864, {528, 232, 1392, 808}},
        {"dpi 0 counts as 96", kWork, 0, 864, {528, 232, 1392, 808}},
        {"on a second monitor", kOffsetWork, 96, 864, {2448, 332, 3312, 908}},
        // 1250 px / 3 = 416.67 rounds to 417: 1251 x 834.
        {"unit rounds to the nearest at 120 DPI", kWork, 120, 1000, {334, 103, 1585, 937}},
        {"scaled at 144 DPI", kWork, 144, 864, {312, 88, 1608, 952}},
        // Unit 576 exceeds the margin limit (1040-128)/2 = 456, which is below the
        // smallest unit 480: the smallest unit wins.
        {"margin smaller than the minimum at 192 DPI", kWork, 192, 864, {240, 40, 1680, 1000}},
        {"700 DIP is used as 720", kWork, 96, 700, {600, 280, 1320, 760}},
        // 10000 DIP is used as 7680: unit 2560, not the limit 2645.
        {"10000 DIP is used as 7680", kHugeWork, 96, 10000, {160, 140, 7840, 5260}},
        {"7680 DIP", kHugeWork, 96, 7680, {160, 140, 7840, 5260}},
        // Margin limit 112 is below the unit floor 133 = the full unit.
        {"work area smaller than the minimum", kTinyWork, 96, 864, {0, 17, 399, 283}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sides(lc::nativeWindowRect(c.work, c.dpi, c.widthDip)), sides(c.expected));
    }
}

TEST(NativeWindowGeometry, RectForDpiSnapsToWholeUnitsInsideTheWorkArea)
{
    struct Case {
        const char* name;
        RECT suggested;
        unsigned dpi;
        RECT expected;
    };
    const std::vector<Case> cases{
        // 1001 / 3 = 333.67 rounds to 334.
        {"1001 px gives 1002 x 668", {100, 100, 1101, 768}, 120, {100, 100, 1102, 768}},
        // At 144 DPI the smallest unit is 360.
        {"below the smallest unit", {100, 100, 1101, 768}, 144, {100, 100, 1180, 820}},
        // Unit 667 is beyond the full unit 520: 1560 x 1040, pushed back inside.
        {"too large and past the bottom-right", {1500, 800, 3500, 2000}, 96, {360, 0, 1920, 1040}},
        {"above and left of the work area", {-200, -100, 800, 567}, 96, {0, 0, 999, 666}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sides(lc::nativeWindowRectForDpi(c.suggested, kWork, c.dpi)), sides(c.expected));
    }
}

TEST(NativeWindowGeometry, SizingSnapsToUnitsFromTheAnchor)
{
    struct Case {
        const char* name;
        RECT proposed;
        WindowSize start;
        int edge;
        RECT work;
        unsigned dpi;
        RECT expected;
    };
    // The drag starts from the default window {528, 232, 1392, 808}, 864 x 576;
    // the room right of and below its top-left corner holds unit 404.
    const WindowSize start{864, 576};
    const std::vector<Case> cases{
        {"right edge: width 972 gives unit 324", {528, 232, 1500, 808}, start, WMSZ_RIGHT, kWork, 96,
         {528, 232, 1500, 880}},
        // 992 / 3 = 330.67 -> 331: 993 x 662 ending at the fixed right edge.
        {"left edge keeps the right edge fixed", {400, 232, 1392, 808}, start, WMSZ_LEFT, kWork, 96,
         {399, 232, 1392, 894}},
        {"bottom edge: height 668 gives unit 334", {528, 232, 1392, 900}, start, WMSZ_BOTTOM, kWork, 96,
         {528, 232, 1530, 900}},
        // 709 * 0.5 = 354.5 rounds away from zero to 355: 1065 x 710 above the fixed bottom.
        {"top edge keeps the bottom fixed, halves round up", {528, 99, 1392, 808}, start, WMSZ_TOP, kWork, 96,
         {528, 98, 1593, 808}},
        // 3 * 100 > 2 * 10: unit 676 / 2 = 338.
        {"corner drag mostly down follows the height", {528, 232, 1402, 908}, start, WMSZ_BOTTOMRIGHT, kWork,
         96, {528, 232, 1542, 908}},
        // 3 * 20 = 2 * 30: the width drives (894 / 3 = 298); the height would give 295.
        {"equal proportional changes follow the width", {528, 232, 1422, 822}, {864, 570}, WMSZ_BOTTOMRIGHT,
         kWork, 96, {528, 232, 1422, 828}},
        // 3 * 21 > 2 * 30: the height drives, 591 * 0.5 = 295.5 -> 296.
        {"a little more height change follows the height", {528, 232, 1422, 823}, {864, 570},
         WMSZ_BOTTOMRIGHT, kWork, 96, {528, 232, 1416, 824}},
        // Width 1392 wants unit 464; the room above-left of (1392, 808) holds 404.
        {"top-left corner stops at the room", {0, 0, 1392, 808}, start, WMSZ_TOPLEFT, kWork, 96,
         {180, 0, 1392, 808}},
        // Room left of x = 600 holds unit 200, below the smallest 240: the bound is the
        // full unit and the window is shifted back inside.
        {"left edge with too little room keeps the smallest", {-50, 100, 600, 533}, start, WMSZ_LEFT, kWork,
         96, {0, 100, 720, 580}},
        {"left edge with too little room grows to the full unit", {-1000, 100, 600, 1167}, start, WMSZ_LEFT,
         kWork, 96, {0, 0, 1560, 1040}},
        {"work area smaller than the minimum", {0, 17, 500, 283}, {399, 266}, WMSZ_RIGHT, kTinyWork, 96,
         {0, 17, 399, 283}},
        {"shrinking below the smallest at 192 DPI", {240, 40, 1000, 1000}, {1440, 960}, WMSZ_RIGHT, kWork, 192,
         {240, 40, 1680, 1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sides(lc::nativeSizingRect(c.proposed, c.start, c.edge, c.work, c.dpi)), sides(c.expected));
    }
}

TEST(NativeWindowGeometry, GripIsTheOuterStripsOfTheBottomRightSquare)
{
    struct Case {
        const char* name;
        POINT point;
        WindowSize client;
        unsigned dpi;
        bool hit;
    };
    // 1392 x 928 at 96 DPI: grip square from (1352, 888); the right strip starts
    // at x = 1365 (x * 3600 >= 1392 * 3529), the bottom strip at y = 896.
    const WindowSize client{1392, 928};
    const std::vector<Case> cases{
        {"bottom-right pixel", {1391, 927}, client, 96, true},
        {"right strip inside the square", {1365, 890}, client, 96, true},
        {"bottom strip inside the square", {1360, 896}, client, 96, true},
        {"inside both inner bounds", {1364, 895}, client, 96, false},
        {"bottom strip left of the square", {1351, 927}, client, 96, false},
        {"right strip above the square", {1391, 887}, client, 96, false},
        {"right of the client area", {1392, 927}, client, 96, false},
        {"below the client area", {1391, 928}, client, 96, false},
        {"negative point", {-1, -1}, client, 96, false},
        {"empty client area", {0, 0}, {0, 0}, 96, false},
        // At 192 DPI the square is 80 px: it starts at y = 848.
        {"larger square at 192 DPI", {1365, 850}, client, 192, true},
        {"dpi 0 counts as 96", {1365, 850}, client, 0, false},
        // 3600 x 2400: the canvas term 90 beats 40 DIP, square from y = 2310.
        {"square grows with a large window", {3529, 2310}, {3600, 2400}, 96, true},
        {"large window inside both inner bounds", {3528, 2314}, {3600, 2400}, 96, false},
        // 1601 * 90 / 3600 = 40.03 rounds up to 41: the square starts at x = 1560.
        {"square side rounds up", {1560, 1066}, {1601, 1067}, 96, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lc::nativeGripHit(c.point, c.client, c.dpi), c.hit);
    }
}

class RealWindowGeometry : public ::testing::Test {
protected:
    void SetUp() override
    {
        window_.reset(CreateWindowExW(0, L"STATIC", L"geometry", WS_POPUP, 10, 10, 300, 200, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr));
        ASSERT_NE(window_.get(), nullptr);
    }
    lc::UniqueWindow window_;
};

TEST_F(RealWindowGeometry, DpiOfAWindowIsItsOwnOr96WhenWindowsHasNone)
{
    const UINT reported = GetDpiForWindow(window_.get());
    EXPECT_EQ(lc::windowDpi(window_.get()), reported == 0 ? 96u : reported);
    // A handle Windows does not know reports 0.
    EXPECT_EQ(lc::windowDpi(nullptr), 96u);
}

TEST_F(RealWindowGeometry, WorkAreaIsThatOfTheWindowsMonitor)
{
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(window_.get(), MONITOR_DEFAULTTONEAREST), &info));
    const RECT area = lc::windowWorkArea(window_.get());
    EXPECT_EQ(sides(area), sides(info.rcWork));
    EXPECT_LT(area.left, area.right);
    EXPECT_LT(area.top, area.bottom);
}

}  // namespace
