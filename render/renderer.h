#pragma once
// The immediate-mode 2D drawing object of one window or one off-screen
// capture. Callers draw on a fixed 3600 x 2400 canvas; the renderer scales it
// onto the target's pixels, so no caller sees the window size.
//
// One renderer belongs to the thread that made it (the UI thread). When
// endFrame returns D2DERR_RECREATE_TARGET the device is gone: the owner
// replaces the renderer (see replaceLostRenderer) and drops every device
// bitmap it made from the old one.
#include <d2d1.h>
#include <dwrite.h>
#include <wincodec.h>

#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "render/color.h"
#include "core/com_ptr.h"
#include "render/font_loader.h"

namespace lc {

inline constexpr float canvasWidth = 3600.0f;
inline constexpr float canvasHeight = 2400.0f;

// A rectangle in canvas units, from (x, y) to (x + width, y + height); sizes
// are never normalised.
struct Box {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
};

// Pixels read back from a capture renderer: rows top to bottom, 4 bytes per
// pixel (blue, green, red, alpha; colour premultiplied), no row padding.
struct PixelFrame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bytes;

    bool valid() const noexcept { return width != 0 && height != 0 && bytes.size() == std::size_t{width} * height * 4; }
};

struct GradientStop {
    float position = 0;  // 0..1 along the gradient line
    std::wstring colour;
};

struct Point {
    float x = 0;
    float y = 0;
};

// Unregisters the loader from the factory when destroyed, so a construction
// that fails after registering leaves nothing behind.
class FontLoaderRegistration {
public:
    FontLoaderRegistration(IDWriteFactory* factory, IDWriteFontCollectionLoader* loader);
    ~FontLoaderRegistration();
    FontLoaderRegistration(const FontLoaderRegistration&) = delete;
    FontLoaderRegistration& operator=(const FontLoaderRegistration&) = delete;

private:
    ComPtr<IDWriteFactory> factory_;
    ComPtr<IDWriteFontCollectionLoader> loader_;
};

class Renderer {
public:
    // A window renderer when window is given, else a capture renderer of
    // width x height pixels. Throws "Windows graphics error <hr>".
    Renderer(std::filesystem::path baseFolder, HWND window, std::uint32_t width, std::uint32_t height);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // --- Frames, size and transform ---------------------------------------
    void beginFrame();
    // The platform's result unchanged. Clips and layers still pushed (a draw
    // call threw between a push and its pop) are popped first, so the frame
    // always ends balanced. Never throws.
    HRESULT endFrame() noexcept;
    void resize(std::uint32_t width, std::uint32_t height);
    D2D1_MATRIX_3X2_F getTransform() const;
    void setTransform(const D2D1_MATRIX_3X2_F& matrix);

    float scaleX() const noexcept { return scaleX_; }
    float scaleY() const noexcept { return scaleY_; }
    const std::filesystem::path& baseFolder() const noexcept { return baseFolder_; }
    HWND window() const noexcept { return window_; }
    bool captureMode() const noexcept { return captureBitmap_ != nullptr; }
    // Pixel size a capture renderer was made with.
    std::pair<std::uint32_t, std::uint32_t> captureSize() const noexcept { return {captureWidth_, captureHeight_}; }
    // Pixels of the target now: the window target's current size, or the
    // capture size.
    std::pair<std::uint32_t, std::uint32_t> targetPixelSize() const;

    // --- Shapes, clips and layers -------------------------------------------
    void fillBox(Box box, const std::wstring& colour, float radius);
    void strokeBox(Box box, const std::wstring& colour, float width, float radius);
    void fillEllipse(Box box, const std::wstring& colour);
    void fillGradient(Box box, const std::vector<GradientStop>& stops, bool diagonal, float radius);
    void fillRadialGlow(Box box, const std::wstring& inner, const std::wstring& outer, float opacity);
    void drawLine(float x1, float y1, float x2, float y2, const std::wstring& colour, float width);
    void drawPolygon(const std::vector<Point>& points, D2D1_COLOR_F colour, float width, bool closed, bool fill);
    void pushClip(Box box);
    void popClip();
    void pushRoundedClip(Box box, float radius);
    void pushFadeLayer(Box box, float fraction);
    void popLayer();
    // A server's badge: the rounded, side-lying hexagon stretched onto the box,
    // filled with colour (and a vertical gradient from gradient at the top down
    // to colour, when gradient is not empty); selected badges get the white
    // outline and the check-mark icon.
    void drawServerBadge(Box box, const std::wstring& colour, bool selected, const std::wstring& gradient);
    // The updater window's coloured frame ring: the canvas minus a rounded
    // rectangle 50 units in, under a diagonal rainbow gradient. Built in the
    // updater room, so only the updater programs carry it.
    void drawUpdaterFrame();

    // --- Text -----------------------------------------------------------------
    // Cached per (size x 100 truncated, bold); borrowed, owned by the cache.
    IDWriteTextFormat* textFormat(float size, bool bold);
    // alignment: 0 leading, 1 trailing, 2 centre, 3 justified. Text outside
    // the box is clipped. spacing 0 keeps the font's own line metrics.
    void drawText(std::wstring_view text, Box box, float size, const std::wstring& colour, bool bold,
                  DWRITE_TEXT_ALIGNMENT alignment, bool wrap, float spacing);
    float measureTextHeight(std::wstring_view text, float width, float size, bool bold);
    // Includes trailing white space (carets sit after blanks).
    float measureTextWidth(std::wstring_view text, float size, bool bold);
    // Both measurements are remembered per text, size, weight and width:
    // screens measure the same long texts on every frame, and a layout per
    // text per frame is most of a frame's time. The memory goes with the
    // renderer, so a replaced device's fonts never answer.
    std::size_t cachedMeasurementCount() const noexcept { return measurements_.size(); }
    std::size_t cachedLayoutCount() const noexcept { return layouts_.size(); }

    // --- Images and capture -----------------------------------------------------
    // "icons/<name>-dark.png" when dark, else "icons/<name>.png".
    void drawIcon(std::wstring_view name, Box box, bool dark, float opacity);
    // A missing or undecodable file draws nothing and is tried again next time.
    void drawImage(const std::filesystem::path& path, Box box, float radius, float opacity, bool cover, bool contain);
    void drawBitmap(ID2D1Bitmap* bitmap, Box box, float opacity);
    ComPtr<ID2D1Bitmap> createBitmap(const PixelFrame& frame);
    PixelFrame capturePixels();
    void savePng(const std::filesystem::path& path);
    std::size_t cachedImageCount() const noexcept { return images_.size(); }

private:
    enum class Pushed { Clip, Layer };
    ID2D1Bitmap* cachedImage(const std::filesystem::path& full);
    ComPtr<IDWriteTextLayout> textLayout(std::wstring_view text, IDWriteTextFormat* format, float width, float height);
    ID2D1SolidColorBrush* solid(const std::wstring& colour);
    void unwindPushes() noexcept;
    struct MeasureKey {
        std::wstring text;
        int size = 0;  // x 100, truncated, as the format cache keys
        bool bold = false;
        float width = 0;  // wrapping width of a height; -1 for a one-line width
        auto operator<=>(const MeasureKey&) const = default;
    };
    struct LayoutKey {
        std::wstring text;
        int size = 0;
        bool bold = false;
        float width = 0;
        float height = 0;
        DWRITE_TEXT_ALIGNMENT alignment = DWRITE_TEXT_ALIGNMENT_LEADING;
        bool wrap = false;
        float spacing = 0;
        auto operator<=>(const LayoutKey&) const = default;
    };
    // The laid-out text of a drawText call, made once per key; past the bound
    // the memory starts over.
    IDWriteTextLayout* drawnLayout(LayoutKey key, float size);
    // Looks the key up, else stores measure()'s answer; past the bound the
    // memory starts over (typed text gives a new key per keystroke).
    template <class Measure>
    float remembered(MeasureKey key, Measure&& measure);

    // Members are destroyed in reverse order: text formats before the
    // collection they use, the collection before its loader is unregistered,
    // every device resource before its target, the factories last.
    ComPtr<ID2D1Factory> d2d_;
    ComPtr<IDWriteFactory> dwrite_;
    ComPtr<IWICImagingFactory> wic_;
    ComPtr<FontLoader> fontLoader_;
    std::optional<FontLoaderRegistration> registration_;
    ComPtr<IDWriteFontCollection> fonts_;
    ComPtr<ID2D1HwndRenderTarget> windowTarget_;
    ComPtr<IWICBitmap> captureBitmap_;
    ComPtr<ID2D1RenderTarget> target_;
    ComPtr<ID2D1SolidColorBrush> brush_;
    std::map<std::wstring, ComPtr<ID2D1Bitmap>> images_;
    std::map<std::pair<int, bool>, ComPtr<IDWriteTextFormat>> textFormats_;
    std::map<MeasureKey, float> measurements_;
    std::map<LayoutKey, ComPtr<IDWriteTextLayout>> layouts_;
    std::filesystem::path baseFolder_;
    HWND window_ = nullptr;
    std::uint32_t captureWidth_ = 0;
    std::uint32_t captureHeight_ = 0;
    float scaleX_ = 0;
    float scaleY_ = 0;
    bool frameOpen_ = false;
    std::vector<Pushed> pushes_;
};

// The owner's side of a lost device: when frameResult is
// D2DERR_RECREATE_TARGET, builds a renderer with the same base folder and
// window (at the window's current client size; a capture renderer keeps its
// pixel size), calls dropDeviceObjects so the owner lets go of bitmaps made
// by the old renderer, puts the new one in place and then destroys the old
// one. Returns whether it replaced the renderer.
template <class DropDeviceObjects>
bool replaceLostRenderer(HRESULT frameResult, std::unique_ptr<Renderer>& renderer,
                         DropDeviceObjects&& dropDeviceObjects);
std::unique_ptr<Renderer> rebuildRenderer(const Renderer& lost);

template <class DropDeviceObjects>
bool replaceLostRenderer(HRESULT frameResult, std::unique_ptr<Renderer>& renderer,
                         DropDeviceObjects&& dropDeviceObjects)
{
    if (frameResult != static_cast<HRESULT>(D2DERR_RECREATE_TARGET) || !renderer) return false;
    std::unique_ptr<Renderer> fresh = rebuildRenderer(*renderer);
    dropDeviceObjects();
    std::swap(renderer, fresh);
    fresh.reset();
    return true;
}

}  // namespace lc
