#pragma once
// Pixels of the launcher's window as the player sees them, read from the
// screen, and the few measures the end-to-end checks make on them. Boxes are
// in the launcher's canvas units (3600 x 2400) and are scaled to the image,
// so a check holds at any window size.
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace lc::endtoend {

inline constexpr float kCanvasWidth = 3600.0f;
inline constexpr float kCanvasHeight = 2400.0f;

struct CanvasBox {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
};

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
};

// Rows top to bottom, 4 bytes a pixel (blue, green, red, unused).
struct ScreenImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bgra;

    Rgb at(std::uint32_t x, std::uint32_t y) const
    {
        const std::size_t i = (std::size_t{y} * width + x) * 4;
        return {bgra[i + 2], bgra[i + 1], bgra[i]};
    }
};

// The window's client area as the screen shows it. Under Wine a window's own
// device context does not hold what Direct2D presented into the window; the
// screen's does, so the window must be uncovered (see raiseToTop).
ScreenImage captureClient(HWND window);
// The same for one canvas box of the client area only: cheap enough to poll.
ScreenImage captureClientBox(HWND window, CanvasBox box);

// Puts the window above every other one without activating it, so that no
// window of a test running beside this one covers it on the shared display.
void raiseToTop(HWND window);

// Mean colour of the pixels inside the box.
Rgb meanColour(const ScreenImage& image, CanvasBox box);
// Share (0..1) of the box's pixels whose three channels all reach minimum.
double brightShare(const ScreenImage& image, CanvasBox box, int minimum);
// Pixels of the box whose lightness differs from the box's median by margin
// or more: text strokes, light on dark or dark on light, where a plain fill
// or a smooth picture has none.
int contrastPixels(const ScreenImage& image, CanvasBox box, int margin);
// Largest channel difference of two colours.
int colourDistance(Rgb a, Rgb b);

// PNG files through the system's imaging component; the calling thread must
// be in a COM apartment.
void savePng(const ScreenImage& image, const std::filesystem::path& path);
ScreenImage loadPicture(const std::filesystem::path& path);
ScreenImage solidImage(std::uint32_t width, std::uint32_t height, Rgb colour);

}  // namespace lc::endtoend
