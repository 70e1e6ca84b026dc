#pragma once
// Shared by the renderer's tests: the shipped assets folder, and reading
// pixels of a capture. WIC is created through COM: each test holds a
// single-threaded apartment (lc::ComApartment) for its renderers.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>
#include <utility>

#include "core/com_apartment.h"
#include "core/unique_resource.h"
#include "render/renderer.h"
#include "testing/temp_folder.h"

namespace lc::rendertest {

inline std::filesystem::path shippedAssets()
{
    return lc::testing::programFolder() / L"assets";
}

struct Bgra {
    int b = 0;
    int g = 0;
    int r = 0;
    int a = 0;
};

inline Bgra pixelAt(const PixelFrame& frame, std::uint32_t x, std::uint32_t y)
{
    const std::size_t at = (std::size_t{y} * frame.width + x) * 4;
    return {frame.bytes[at], frame.bytes[at + 1], frame.bytes[at + 2], frame.bytes[at + 3]};
}

inline bool closeTo(const Bgra& seen, const Bgra& wanted, int tolerance = 6)
{
    return std::abs(seen.b - wanted.b) <= tolerance && std::abs(seen.g - wanted.g) <= tolerance &&
           std::abs(seen.r - wanted.r) <= tolerance && std::abs(seen.a - wanted.a) <= tolerance;
}

// One expected colour at one pixel of a capture, named for the failure text.
struct Probe {
    const char* what;
    std::uint32_t x, y;
    Bgra colour;
    int tolerance;
};

inline void expectPixels(const PixelFrame& frame, std::initializer_list<Probe> probes)
{
    for (const Probe& probe : probes) {
        const Bgra seen = pixelAt(frame, probe.x, probe.y);
        EXPECT_TRUE(closeTo(seen, probe.colour, probe.tolerance))
            << probe.what << " at (" << probe.x << ", " << probe.y << "): b" << seen.b << " g" << seen.g << " r"
            << seen.r << " a" << seen.a;
    }
}

// The canvas background of every frame, as bytes of a capture.
inline constexpr Bgra background{125, 50, 3, 255};
inline constexpr Bgra red{0, 0, 255, 255};
inline constexpr Bgra green{0, 255, 0, 255};
inline constexpr Bgra blue{255, 0, 0, 255};
inline constexpr Bgra white{255, 255, 255, 255};

// A capture renderer of 720 x 480 pixels: one pixel is 5 canvas units.
inline std::unique_ptr<Renderer> smallCapture(const std::filesystem::path& base = shippedAssets())
{
    return std::make_unique<Renderer>(base, nullptr, 720, 480);
}

// Draws one frame with draw(renderer) and returns its pixels.
template <class Draw>
PixelFrame captureFrame(Renderer& renderer, Draw&& draw)
{
    renderer.beginFrame();
    draw(renderer);
    const HRESULT hr = renderer.endFrame();
    if (FAILED(hr)) throw std::runtime_error("frame failed");
    return renderer.capturePixels();
}

// Counts pixels inside [x0, x1) x [y0, y1) whose red, green and blue all
// reach at least minimum (light text on the dark background).
inline int lightPixels(const PixelFrame& frame, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
                       int minimum = 160)
{
    int count = 0;
    for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = x0; x < x1; ++x) {
            const Bgra p = pixelAt(frame, x, y);
            if (p.r >= minimum && p.g >= minimum && p.b >= minimum) ++count;
        }
    return count;
}

// A plain top-level window of the given client size, destroyed with its owner.
class TestWindow {
public:
    TestWindow(int clientWidth, int clientHeight);
    HWND handle() const { return window_.get(); }

private:
    UniqueWindow window_;
};

}  // namespace lc::rendertest

namespace lc::rendertest {

// Wine 8 draws layer masks and opacity brushes as if absent; checks of what a
// mask cuts away only hold on Windows.
inline bool underWine()
{
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

}  // namespace lc::rendertest

namespace lc::rendertest {

// Stands in for the launcher's nickname classifier, which lives above the
// renderer: one nickname per effect kind.
inline int testNicknameKind(std::wstring_view nickname)
{
    static constexpr std::pair<std::wstring_view, int> kinds[] = {
        {L"Snap_Shot", 1}, {L"Motion_Swell", 2}, {L"Glass_Crack", 3}, {L"Other_Crack", 3}, {L"quietfern", 4}};
    for (const auto& [name, kind] : kinds)
        if (nickname == name) return kind;
    return 0;
}

}  // namespace lc::rendertest
