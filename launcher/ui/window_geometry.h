#pragma once
// Rectangle arithmetic of the frameless launcher window, which keeps a fixed
// aspect ratio at every size. Two families:
//   HTML face:   width : height = 5585 : 3306, at least 720 DIP wide;
//   native face: exactly 3 : 2, built from an integer unit u (3u x 2u pixels),
//                at least 240 DIP per unit, first placed inside a 32 DIP margin.
//
// Rectangles are RECTs in physical pixels. A size is WindowSize, a
// (width, height) pair of ints, the same shape as App::sizingStartSize.
// A dpi of 0 counts as 96. Sizing edges are the WMSZ_* values of WM_SIZING
// (1 left ... 8 bottom-right). Apart from windowDpi and windowWorkArea, which
// ask Windows, every function is pure.
#include <windows.h>

#include <utility>

namespace lc {

using WindowSize = std::pair<int, int>;  // first = width, second = height

// GetDpiForWindow of the window, 96 when it reports 0.
unsigned windowDpi(HWND window);

// Moves and sizes the window to rect, keeping its z-order and activation; a
// failure throws WindowsError with failure as its text.
void placeWindow(HWND window, const RECT& rect, const char* failure);

// Work area of the monitor nearest to the window; the system work area when
// the monitor cannot be asked, and an empty rectangle when neither answers.
RECT windowWorkArea(HWND window);

// HTML face: the window centred in the work area for a width in DIP, clamped
// between the smallest width and the largest that fits.
RECT initialWindowRect(const RECT& workArea, unsigned dpi, int widthDip);

// HTML face: the suggested rectangle after a DPI change, resized to the
// ratio within the limits and shifted into the work area.
RECT designWindowRectForDpi(const RECT& suggested, const RECT& workArea, unsigned dpi);

// HTML face: the rectangle while the user drags an edge or corner; only the
// dragged sides move, then the result is kept inside the work area.
RECT designSizingRect(const RECT& proposed, const RECT& workArea, unsigned dpi, int edge,
                      WindowSize startSize);

// HTML face tracking limits for WM_GETMINMAXINFO.
WindowSize designMinTrackSize(const RECT& workArea, unsigned dpi);
WindowSize designMaxTrackSize(const RECT& workArea);

// Native face: 3u x 2u centred in the work area for a width in DIP
// (clamped to 720..7680 first), kept inside the margin where there is room.
RECT nativeWindowRect(const RECT& workArea, unsigned dpi, int widthDip);

// Native face: the suggested rectangle after a DPI change, snapped to whole
// units and shifted into the work area.
RECT nativeWindowRectForDpi(const RECT& suggested, const RECT& workArea, unsigned dpi);

// Native face: the rectangle while the user drags an edge or corner.
RECT nativeSizingRect(const RECT& proposed, WindowSize startSize, int edge, const RECT& workArea,
                      unsigned dpi);

// Smallest native unit: 240 DIP, or less when the work area cannot hold it.
int nativeMinUnit(const RECT& workArea, unsigned dpi);

// Native face tracking limits for WM_GETMINMAXINFO.
WindowSize nativeMinTrackSize(const RECT& workArea, unsigned dpi);
WindowSize nativeMaxTrackSize(const RECT& workArea);

// Whether a client point lies in the resize grip of the bottom-right corner.
bool nativeGripHit(POINT clientPoint, WindowSize clientSize, unsigned dpi);

}  // namespace lc
