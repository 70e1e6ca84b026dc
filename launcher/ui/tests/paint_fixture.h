#pragma once
// A painted launcher for the screen tests: an isolated App with a capture
// renderer of 1200 x 800 pixels (one pixel is three canvas units) and a model
// the test fills in.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/com_apartment.h"
#include "launcher/app/tests/app_fixture.h"
#include "render/renderer.h"
#include "testing/temp_folder.h"

namespace lc::painttest {

inline constexpr float kPixelsPerUnit = 1.0f / 3.0f;

inline Server server(int id, std::wstring name, int playing = 10)
{
    Server s;
    s.id = id;
    s.name = std::move(name);
    s.color = L"#ff66cc";
    s.hint = L"x1";
    s.playing = playing;
    return s;
}

inline NewsItem news(std::wstring title)
{
    NewsItem item;
    item.title = std::move(title);
    item.time = L"12 декабря";
    item.color = L"#3B82F6";
    return item;
}

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
};

class PaintedApp : public ::testing::Test {
protected:
    ComApartment apartment{COINIT_APARTMENTTHREADED};
    testing::IsolatedApp isolated;
    App& app = *isolated.app;

    void SetUp() override
    {
        app.renderer = std::make_unique<Renderer>(testing::programFolder() / L"assets", nullptr, 1200, 800);
        app.fixedClock = 1000;
        app.model.servers = {server(1, L"VORN", 120), server(2, L"Второй", 30)};
        app.model.selectedServer = 0;
        app.model.news.clear();
        app.model.events.clear();
        app.model.banners.clear();
    }

    std::vector<std::string> paintedIds(bool withEffect = false)
    {
        app.paintFrame(withEffect);
        std::vector<std::string> ids;
        for (const HitRegion& region : app.hitRegions) ids.push_back(region.id);
        return ids;
    }

    const HitRegion* region(const std::string& id) const
    {
        for (const HitRegion& region : app.hitRegions)
            if (region.id == id) return &region;
        return nullptr;
    }

    PixelFrame paintedPixels()
    {
        app.paintFrame(false);
        return app.renderer->capturePixels();
    }

    // The colour at a canvas point of a capture.
    static Rgb at(const PixelFrame& frame, float x, float y)
    {
        const auto px = static_cast<std::uint32_t>(x * kPixelsPerUnit);
        const auto py = static_cast<std::uint32_t>(y * kPixelsPerUnit);
        const std::size_t i = (std::size_t{py} * frame.width + px) * 4;
        return {frame.bytes[i + 2], frame.bytes[i + 1], frame.bytes[i]};
    }
};

inline bool similar(Rgb a, Rgb b, int tolerance = 8)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// The blue of the progress bar and the switches, drawn opaque.
inline constexpr Rgb kAccentBlue{59, 130, 246};

}  // namespace lc::painttest
