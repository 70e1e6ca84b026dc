// The window has no system frame, so Windows keeps none of its proportions:
// every placement, DPI change and sizing step comes through here to hold the
// aspect ratio and keep the window on its monitor's work area.
#include "launcher/ui/window_geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/win_error.h"

namespace lc {
namespace {

constexpr int kDesignRatioWidth = 5585;
constexpr int kDesignRatioHeight = 3306;
constexpr int kDesignMinWidthDip = 720;
constexpr int kNativeMinUnitDip = 240;
constexpr int kNativeMarginDip = 32;
constexpr int kNativeMinWidthDip = 720;
constexpr int kNativeMaxWidthDip = 7680;
constexpr int kGripDip = 40;

int widthOf(const RECT& r) { return r.right - r.left; }
int heightOf(const RECT& r) { return r.bottom - r.top; }

int effectiveDpi(unsigned dpi) { return dpi == 0 ? USER_DEFAULT_SCREEN_DPI : static_cast<int>(dpi); }

int scaled(int dip, unsigned dpi) { return MulDiv(dip, effectiveDpi(dpi), USER_DEFAULT_SCREEN_DPI); }

// Which side of the window follows the pointer for each WMSZ_* value, and
// which dimension sets the new size. A corner lets the larger change decide.
enum class Driver { Width, Height, Larger };

struct EdgeRule {
    bool leftMoves;
    bool topMoves;
    Driver driver;
};

constexpr std::array<EdgeRule, 9> kEdgeRules{{
    {false, false, Driver::Larger},  // 0: not an edge; sized like a bottom-right corner
    {true, false, Driver::Width},    // WMSZ_LEFT
    {false, false, Driver::Width},   // WMSZ_RIGHT
    {false, true, Driver::Height},   // WMSZ_TOP
    {true, true, Driver::Larger},    // WMSZ_TOPLEFT
    {false, true, Driver::Larger},   // WMSZ_TOPRIGHT
    {false, false, Driver::Height},  // WMSZ_BOTTOM
    {true, false, Driver::Larger},   // WMSZ_BOTTOMLEFT
    {false, false, Driver::Larger},  // WMSZ_BOTTOMRIGHT
}};

const EdgeRule& edgeRule(int edge)
{
    return kEdgeRules[edge >= 1 && edge <= 8 ? static_cast<std::size_t>(edge) : 0];
}

int designLargestWidth(const RECT& area)
{
    const std::int64_t byHeight = std::int64_t{heightOf(area)} * kDesignRatioWidth / kDesignRatioHeight;
    return static_cast<int>(std::max<std::int64_t>(1, std::min<std::int64_t>(byHeight, widthOf(area))));
}

int designSmallestWidth(const RECT& workArea, unsigned dpi)
{
    return std::min(scaled(kDesignMinWidthDip, dpi), designLargestWidth(workArea));
}

int designHeight(int width) { return MulDiv(width, kDesignRatioHeight, kDesignRatioWidth); }

int nativeFullUnit(const RECT& area) { return std::max(1, std::min(heightOf(area) / 2, widthOf(area) / 3)); }

// The size as it stands above the ceiling, else raised to the floor. The
// ceiling wins when the two cross (a work area smaller than the minimum).
int clampedTo(int value, int floor, int ceiling) { return value > ceiling ? ceiling : std::max(value, floor); }

// Keeps a rectangle of the given size at its position where it fits, else
// pushes it back inside the work area; the top-left corner wins when the
// window is larger than the area.
RECT shiftedInto(const RECT& placed, int width, int height, const RECT& workArea)
{
    const int left = placed.left > workArea.right - width ? workArea.right - width
                                                          : std::max<int>(placed.left, workArea.left);
    const int top = placed.top > workArea.bottom - height ? workArea.bottom - height
                                                          : std::max<int>(placed.top, workArea.top);
    return {left, top, left + width, top + height};
}

RECT centredIn(const RECT& workArea, int width, int height)
{
    const int left = workArea.left + (widthOf(workArea) - width) / 2;
    const int top = workArea.top + (heightOf(workArea) - height) / 2;
    return {left, top, left + width, top + height};
}

// Moves only the sides the user drags; the opposite sides stay where they are.
RECT resizedFromAnchor(RECT rect, const EdgeRule& rule, int width, int height)
{
    if (rule.leftMoves)
        rect.left = rect.right - width;
    else
        rect.right = rect.left + width;
    if (rule.topMoves)
        rect.top = rect.bottom - height;
    else
        rect.bottom = rect.top + height;
    return rect;
}

}  // namespace

unsigned windowDpi(HWND window)
{
    const UINT dpi = GetDpiForWindow(window);
    return dpi == 0 ? USER_DEFAULT_SCREEN_DPI : dpi;
}

void placeWindow(HWND window, const RECT& rect, const char* failure)
{
    checkWin(SetWindowPos(window, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                          SWP_NOZORDER | SWP_NOACTIVATE),
             failure);
}

RECT windowWorkArea(HWND window)
{
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
        monitor != nullptr && GetMonitorInfoW(monitor, &info))
        return info.rcWork;
    // No monitor answers (a session without a display): the system's work
    // area, or an empty rectangle that the callers treat as no room at all.
    RECT area{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) area = RECT{};
    return area;
}

RECT initialWindowRect(const RECT& workArea, unsigned dpi, int widthDip)
{
    const int width = clampedTo(scaled(widthDip, dpi), designSmallestWidth(workArea, dpi), designLargestWidth(workArea));
    return centredIn(workArea, width, designHeight(width));
}

RECT designWindowRectForDpi(const RECT& suggested, const RECT& workArea, unsigned dpi)
{
    const int width =
        clampedTo(widthOf(suggested), designSmallestWidth(workArea, dpi), designLargestWidth(workArea));
    return shiftedInto(suggested, width, designHeight(width), workArea);
}

RECT designSizingRect(const RECT& proposed, const RECT& workArea, unsigned dpi, int edge,
                      WindowSize startSize)
{
    const EdgeRule& rule = edgeRule(edge);
    int width = widthOf(proposed);
    const int height = heightOf(proposed);
    const bool heightDrives =
        rule.driver == Driver::Height ||
        (rule.driver == Driver::Larger &&
         std::abs(height - startSize.second) >
             MulDiv(std::abs(width - startSize.first), kDesignRatioHeight, kDesignRatioWidth));
    if (heightDrives) width = MulDiv(height, kDesignRatioWidth, kDesignRatioHeight);

    // The room the window can grow into, measured from the sides that stay.
    RECT room = workArea;
    if (rule.leftMoves)
        room.right = proposed.right;
    else
        room.left = proposed.left;
    if (rule.topMoves)
        room.bottom = proposed.bottom;
    else
        room.top = proposed.top;

    const int smallest = designSmallestWidth(workArea, dpi);
    const int upper = std::max(designLargestWidth(room), smallest);
    const int newWidth = std::min(std::max(width, smallest), upper);
    const RECT sized = resizedFromAnchor(proposed, rule, newWidth, designHeight(newWidth));
    return designWindowRectForDpi(sized, workArea, dpi);
}

WindowSize designMinTrackSize(const RECT& workArea, unsigned dpi)
{
    const int width = designSmallestWidth(workArea, dpi);
    return {width, designHeight(width)};
}

WindowSize designMaxTrackSize(const RECT& workArea)
{
    const int width = designLargestWidth(workArea);
    return {width, designHeight(width)};
}

RECT nativeWindowRect(const RECT& workArea, unsigned dpi, int widthDip)
{
    const int minUnit = nativeMinUnit(workArea, dpi);
    const int margin = scaled(kNativeMarginDip, dpi);
    const int marginUnit = std::max(
        1, std::min((heightOf(workArea) - 2 * margin) / 2, (widthOf(workArea) - 2 * margin) / 3));
    const int upper = std::max(minUnit, marginUnit);

    const int clampedDip = std::clamp(widthDip, kNativeMinWidthDip, kNativeMaxWidthDip);
    const int unit = static_cast<int>(std::lround(scaled(clampedDip, dpi) / 3.0));
    const int u = std::min(clampedTo(unit, minUnit, upper), nativeFullUnit(workArea));
    return centredIn(workArea, 3 * u, 2 * u);
}

RECT nativeWindowRectForDpi(const RECT& suggested, const RECT& workArea, unsigned dpi)
{
    const int unit = static_cast<int>(std::lround(widthOf(suggested) / 3.0));
    const int u = clampedTo(unit, nativeMinUnit(workArea, dpi), nativeFullUnit(workArea));
    return shiftedInto(suggested, 3 * u, 2 * u, workArea);
}

RECT nativeSizingRect(const RECT& proposed, WindowSize startSize, int edge, const RECT& workArea,
                      unsigned dpi)
{
    const EdgeRule& rule = edgeRule(edge);
    const int width = widthOf(proposed);
    const int height = heightOf(proposed);
    const bool heightDrives =
        rule.driver == Driver::Height ||
        (rule.driver == Driver::Larger &&
         std::int64_t{3} * std::abs(height - startSize.second) > std::int64_t{2} * std::abs(width - startSize.first));

    const int minUnit = nativeMinUnit(workArea, dpi);
    const int fullUnit = nativeFullUnit(workArea);
    const int roomWidth = rule.leftMoves ? proposed.right - workArea.left : workArea.right - proposed.left;
    const int roomHeight = rule.topMoves ? proposed.bottom - workArea.top : workArea.bottom - proposed.top;
    const int roomUnit = std::min(roomHeight / 2, roomWidth / 3);
    // Too little room beside the anchor for even the smallest window: let it
    // grow to what the whole work area holds and shift it back afterwards.
    const int upper = roomUnit >= minUnit ? std::min(roomUnit, fullUnit) : fullUnit;

    const int unit = static_cast<int>(heightDrives ? std::lround(height * 0.5) : std::lround(width / 3.0));
    const int u = clampedTo(unit, minUnit, upper);
    const RECT sized = resizedFromAnchor(proposed, rule, 3 * u, 2 * u);
    return shiftedInto(sized, 3 * u, 2 * u, workArea);
}

int nativeMinUnit(const RECT& workArea, unsigned dpi)
{
    return std::min(std::max(1, scaled(kNativeMinUnitDip, dpi)), nativeFullUnit(workArea));
}

WindowSize nativeMinTrackSize(const RECT& workArea, unsigned dpi)
{
    const int unit = nativeMinUnit(workArea, dpi);
    return {3 * unit, 2 * unit};
}

WindowSize nativeMaxTrackSize(const RECT& workArea)
{
    const int unit = nativeFullUnit(workArea);
    return {3 * unit, 2 * unit};
}

bool nativeGripHit(POINT clientPoint, WindowSize clientSize, unsigned dpi)
{
    const auto [width, height] = clientSize;
    const auto [x, y] = clientPoint;
    if (width <= 0 || height <= 0 || x < 0 || x >= width || y < 0 || y >= height) return false;

    // The grip square scales with the canvas but never gets smaller than
    // 40 DIP, so that a small window still offers something to grab.
    const int grip = std::max(scaled(kGripDip, dpi), static_cast<int>(std::ceil(width * 90.0 / 3600.0)));
    if (x < width - grip || y < height - grip) return false;
    // Inside the square only the outer strips along the right and bottom edges
    // count, where the painted grip lines are.
    return std::int64_t{x} * 3600 >= std::int64_t{width} * 3529 ||
           std::int64_t{y} * 2400 >= std::int64_t{height} * 2315;
}

}  // namespace lc
