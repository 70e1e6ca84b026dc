/*
 * Brings screen contents and picture files into one pixel layout, ScreenImage, and measures them.
 * Both window captures end in captureScreen, which copies from the desktop, so whatever covers the
 * window is captured with it. pixelsOf turns canvas boxes into pixels, for captureClientBox to
 * choose what to copy and for eachPixel to choose what to visit. The mean, bright share and
 * contrast measures all run on eachPixel and rely on it visiting at least one pixel.
 */
#include "launcher/endtoend/screen_image.h"

#include <wincodec.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "core/com_ptr.h"
#include "core/unique_resource.h"
#include "core/win_error.h"

namespace fs = std::filesystem;

namespace lc::endtoend {
namespace {

// Half-open: x1 and y1 are the first column and row outside the rectangle.
struct PixelRect {
    std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The box's pixels inside an image of the whole canvas, never empty and
// never outside the image.
PixelRect pixelsOf(CanvasBox box, std::uint32_t width, std::uint32_t height)
{
    // Rounds each edge by itself instead of the width, so boxes that share an edge meet without
    // gap or overlap. In an image 864 pixels wide, canvas x 707 gives 169.68 and so 170, and x 942
    // gives 226.
    const auto edge = [](float canvas, float full, std::uint32_t pixels) {
        const long at = std::lround(canvas / full * static_cast<float>(pixels));
        return static_cast<std::uint32_t>(std::clamp<long>(at, 0, static_cast<long>(pixels)));
    };
    PixelRect rect{edge(box.x, kCanvasWidth, width), edge(box.y, kCanvasHeight, height),
                   edge(box.x + box.width, kCanvasWidth, width), edge(box.y + box.height, kCanvasHeight, height)};
    // The start is pulled inside first, then the end is pushed past it. A box right of an 864
    // pixel image has both edges at 864 and ends up as column 863. A width or height of 0 would
    // wrap around here, so callers reject empty sizes beforehand.
    rect.x0 = std::min(rect.x0, width - 1);
    rect.y0 = std::min(rect.y0, height - 1);
    rect.x1 = std::max(rect.x1, rect.x0 + 1);
    rect.y1 = std::max(rect.y1, rect.y0 + 1);
    return rect;
}

// The weights add up to 1000, so channels of 0 to 255 give 0 to 255, rounded down: (46, 139, 87)
// gives 105265 / 1000 = 105.
int lightness(Rgb c)
{
    return (c.r * 299 + c.g * 587 + c.b * 114) / 1000;
}

template <class Visit>
void eachPixel(const ScreenImage& image, CanvasBox box, Visit&& visit)
{
    if (image.width == 0 || image.height == 0) throw std::runtime_error("empty screen image");
    const PixelRect rect = pixelsOf(box, image.width, image.height);
    for (std::uint32_t y = rect.y0; y < rect.y1; ++y)
        for (std::uint32_t x = rect.x0; x < rect.x1; ++x) visit(image.at(x, y));
}

// Copies a rectangle of the screen into a top-down 32-bit image.
ScreenImage captureScreen(POINT origin, std::uint32_t width, std::uint32_t height)
{
    const UniqueScreenDc screen(checkWin(GetDC(nullptr), "cannot open the screen's device context"));
    const UniqueMemoryDc memory(checkWin(CreateCompatibleDC(screen.get()), "cannot create a memory device context"));
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = static_cast<LONG>(width);
    // A negative height asks for a top-down bitmap, the row order ScreenImage::at expects.
    info.bmiHeader.biHeight = -static_cast<LONG>(height);
    info.bmiHeader.biPlanes = 1;
    // At 32 bits a row is exactly width * 4 bytes with no padding, so the single memcpy below can
    // take the whole image.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const UniqueBitmap bitmap(checkWin(CreateDIBSection(memory.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0),
                                       "cannot create a screen capture bitmap"));
    const HGDIOBJ previous = SelectObject(memory.get(), bitmap.get());
    const BOOL copied = BitBlt(memory.get(), 0, 0, static_cast<int>(width), static_cast<int>(height), screen.get(),
                               origin.x, origin.y, SRCCOPY);
    // Read at once, since the GDI calls that follow may change the last error.
    const DWORD error = GetLastError();
    // GDI may batch its work; the copy must be finished before bits is read directly.
    GdiFlush();
    // A bitmap must not be deleted while selected into a device context, and bitmap is destroyed
    // before memory. The throw therefore waits until after this line.
    SelectObject(memory.get(), previous);
    if (!copied) throwWindowsError(error, "cannot copy the screen");
    ScreenImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    std::memcpy(image.bgra.data(), bits, image.bgra.size());
    return image;
}

// A client rectangle starts at 0, 0, so right and bottom are its size. Throwing on an empty one,
// as a minimized window has, protects the width - 1 in pixelsOf.
SIZE clientSize(HWND window)
{
    RECT client{};
    checkWin(GetClientRect(window, &client), "cannot read the window's client area");
    if (client.right <= 0 || client.bottom <= 0) throw std::runtime_error("the window's client area is empty");
    return {client.right, client.bottom};
}

POINT clientOrigin(HWND window)
{
    POINT origin{0, 0};
    checkWin(ClientToScreen(window, &origin), "cannot place the window's client area on the screen");
    return origin;
}

ComPtr<IWICImagingFactory> imagingFactory()
{
    ComPtr<IWICImagingFactory> factory;
    checkHr(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory)));
    return factory;
}

}  // namespace

ScreenImage captureClient(HWND window)
{
    const SIZE size = clientSize(window);
    return captureScreen(clientOrigin(window), static_cast<std::uint32_t>(size.cx),
                         static_cast<std::uint32_t>(size.cy));
}

// The result holds only the box's pixels, so a later measure must treat it as a canvas of its own,
// as headerCardShown does with its full-canvas box.
ScreenImage captureClientBox(HWND window, CanvasBox box)
{
    const SIZE size = clientSize(window);
    const PixelRect rect = pixelsOf(box, static_cast<std::uint32_t>(size.cx), static_cast<std::uint32_t>(size.cy));
    POINT origin = clientOrigin(window);
    origin.x += static_cast<LONG>(rect.x0);
    origin.y += static_cast<LONG>(rect.y0);
    return captureScreen(origin, rect.x1 - rect.x0, rect.y1 - rect.y0);
}

void raiseToTop(HWND window)
{
    checkWin(SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE),
             "cannot raise the window");
}

Rgb meanColour(const ScreenImage& image, CanvasBox box)
{
    long long r = 0, g = 0, b = 0, n = 0;
    eachPixel(image, box, [&](Rgb c) {
        r += c.r;
        g += c.g;
        b += c.b;
        ++n;
    });
    // n is at least 1 because pixelsOf never yields an empty rectangle; the division drops
    // fractions.
    return {static_cast<int>(r / n), static_cast<int>(g / n), static_cast<int>(b / n)};
}

double brightShare(const ScreenImage& image, CanvasBox box, int minimum)
{
    long long bright = 0, n = 0;
    eachPixel(image, box, [&](Rgb c) {
        bright += c.r >= minimum && c.g >= minimum && c.b >= minimum;
        ++n;
    });
    return static_cast<double>(bright) / static_cast<double>(n);
}

// The median stands for the background, which holds while strokes cover less than half the box.
// With lightness 250, 250, 40, 250 and margin 60 the median is 250, and only the 40 counts, being
// 210 away.
int contrastPixels(const ScreenImage& image, CanvasBox box, int margin)
{
    std::vector<int> values;
    eachPixel(image, box, [&](Rgb c) { values.push_back(lightness(c)); });
    std::vector<int> sorted = values;
    // Puts just the middle value in its place, which is all the median needs, without a full sort.
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
    const int median = sorted[sorted.size() / 2];
    return static_cast<int>(
        std::count_if(values.begin(), values.end(), [&](int v) { return std::abs(v - median) >= margin; }));
}

// Takes the largest difference, not the sum: (46, 139, 87) against (50, 130, 87) is 9.
int colourDistance(Rgb a, Rgb b)
{
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

void savePng(const ScreenImage& image, const fs::path& path)
{
    fs::create_directories(path.parent_path());
    const ComPtr<IWICImagingFactory> factory = imagingFactory();
    ComPtr<IWICStream> stream;
    checkHr(factory->CreateStream(&stream));
    checkHr(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE));
    ComPtr<IWICBitmapEncoder> encoder;
    checkHr(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder));
    checkHr(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache));
    ComPtr<IWICBitmapFrameEncode> frame;
    checkHr(encoder->CreateNewFrame(&frame, nullptr));
    checkHr(frame->Initialize(nullptr));
    checkHr(frame->SetSize(image.width, image.height));
    // The screen has no alpha: the fourth byte is padding.
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGR;
    // The encoder may replace format with the nearest one it supports and still succeed, so the
    // value is compared afterwards; otherwise the rows could be written in a layout they don't
    // have.
    checkHr(frame->SetPixelFormat(&format));
    if (format != GUID_WICPixelFormat32bppBGR) throw std::runtime_error("the PNG encoder refuses 32-bit BGR pixels");
    // WritePixels takes a pointer to non-const bytes, hence the copy of the const image.
    std::vector<std::uint8_t> rows = image.bgra;
    checkHr(frame->WritePixels(image.height, image.width * 4, static_cast<UINT>(rows.size()), rows.data()));
    // The frame has to be committed before the encoder, and the file is complete only after both.
    checkHr(frame->Commit());
    checkHr(encoder->Commit());
}

ScreenImage loadPicture(const fs::path& path)
{
    const ComPtr<IWICImagingFactory> factory = imagingFactory();
    ComPtr<IWICBitmapDecoder> decoder;
    checkHr(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                               &decoder));
    ComPtr<IWICBitmapFrameDecode> frame;
    checkHr(decoder->GetFrame(0, &frame));
    // Source pictures come in different pixel formats, a JPEG without alpha for instance;
    // converting to 32-bit BGRA gives the four bytes a pixel that at() indexes.
    ComPtr<IWICFormatConverter> converter;
    checkHr(factory->CreateFormatConverter(&converter));
    checkHr(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                  WICBitmapPaletteTypeCustom));
    UINT width = 0, height = 0;
    checkHr(converter->GetSize(&width, &height));
    ScreenImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    checkHr(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(image.bgra.size()), image.bgra.data()));
    return image;
}

// Channels are cut to a byte, so they should lie in 0 to 255. (46, 139, 87) is stored as 87, 139,
// 46, 255.
ScreenImage solidImage(std::uint32_t width, std::uint32_t height, Rgb colour)
{
    ScreenImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    for (std::size_t i = 0; i < image.bgra.size(); i += 4) {
        image.bgra[i] = static_cast<std::uint8_t>(colour.b);
        image.bgra[i + 1] = static_cast<std::uint8_t>(colour.g);
        image.bgra[i + 2] = static_cast<std::uint8_t>(colour.r);
        image.bgra[i + 3] = 255;
    }
    return image;
}

}  // namespace lc::endtoend
