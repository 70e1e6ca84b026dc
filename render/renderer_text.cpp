// Text of the renderer: the per-size format cache and the three text operations.
#include "render/font_files.h"
#include "render/renderer.h"

namespace lc {

// Sizes are keyed in whole hundredths, cut off rather than rounded: 12.345 becomes 1234 and shares
// the format first created under that key. The cache keeps ownership of the returned pointer.
IDWriteTextFormat* Renderer::textFormat(float size, bool bold)
{
    const std::pair<int, bool> key{static_cast<int>(size * 100.0f), bold};
    if (auto found = textFormats_.find(key); found != textFormats_.end()) return found->second.Get();
    ComPtr<IDWriteTextFormat> format;
    checkGraphics(dwrite_->CreateTextFormat(
        fontFiles().family.c_str(), fonts_.Get(), bold ? DWRITE_FONT_WEIGHT_BOLD : DWRITE_FONT_WEIGHT_NORMAL,
        DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, size, L"ru-ru", &format));
    // measureTextWidth relies on this default. Code that needs wrapping sets it on its own layout,
    // because the format is shared.
    format->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
    return textFormats_.emplace(key, std::move(format)).first->second.Get();
}

// The length is passed along, so the view needs no terminating null.
ComPtr<IDWriteTextLayout> Renderer::textLayout(std::wstring_view text, IDWriteTextFormat* format, float width,
                                               float height)
{
    ComPtr<IDWriteTextLayout> layout;
    // An empty view may hold no pointer at all; the platform wants a string.
    const wchar_t* chars = text.empty() ? L"" : text.data();
    checkGraphics(dwrite_->CreateTextLayout(chars, static_cast<UINT32>(text.size()), format, width, height, &layout));
    return layout;
}

// Neither the position nor the colour is part of the layout key, so text that moves or changes
// colour reuses its layout, while a new box size needs another one.
void Renderer::drawText(std::wstring_view text, Box box, float size, const std::wstring& colour, bool bold,
                        DWRITE_TEXT_ALIGNMENT alignment, bool wrap, float spacing)
{
    IDWriteTextLayout* layout = drawnLayout({std::wstring(text), static_cast<int>(size * 100.0f), bold, box.width,
                                             box.height, alignment, wrap, spacing},
                                            size);
    ID2D1SolidColorBrush* brush = solid(colour);
    // A clip of the layout box instead of the text clip option: the same
    // result on Windows, and Wine 8 ignores the option.
    pushClip(box);
    target_->DrawTextLayout(D2D1::Point2F(box.x, box.y), layout, brush, D2D1_DRAW_TEXT_OPTIONS_NONE);
    popClip();
}

// The pointer belongs to the cache and may die at the next miss, which can clear the whole map, so
// use it before asking for another layout. The size comes separately because the key holds it only
// in hundredths.
IDWriteTextLayout* Renderer::drawnLayout(LayoutKey key, float size)
{
    // The same texts are drawn frame after frame; wrapping a long one anew
    // each time costs more than the rest of the frame.
    constexpr std::size_t bound = 512;
    if (auto found = layouts_.find(key); found != layouts_.end()) return found->second.Get();
    ComPtr<IDWriteTextLayout> layout = textLayout(key.text, textFormat(size, key.bold), key.width, key.height);
    layout->SetTextAlignment(key.alignment);
    layout->SetWordWrapping(key.wrap ? DWRITE_WORD_WRAPPING_WRAP : DWRITE_WORD_WRAPPING_NO_WRAP);
    // Spacing 0 keeps the font's own line height. Otherwise lines are exactly that far apart: size
    // 100 with spacing 120 puts the baseline 82 below each line's top.
    if (key.spacing != 0.0f) layout->SetLineSpacing(DWRITE_LINE_SPACING_METHOD_UNIFORM, key.spacing, size * 0.82f);
    // Clearing comes before the insertion so that the new layout survives, and the map never
    // exceeds 512 entries.
    if (layouts_.size() >= bound) layouts_.clear();
    return layouts_.emplace(std::move(key), std::move(layout)).first->second.Get();
}

// Runs the measurement only on a miss. If it throws, nothing is stored and the next call tries
// again.
template <class Measure>
float Renderer::remembered(MeasureKey key, Measure&& measure)
{
    constexpr std::size_t bound = 2048;
    if (auto found = measurements_.find(key); found != measurements_.end()) return found->second;
    const float value = measure();
    if (measurements_.size() >= bound) measurements_.clear();
    measurements_.emplace(std::move(key), value);
    return value;
}

float Renderer::measureTextHeight(std::wstring_view text, float width, float size, bool bold)
{
    return remembered({std::wstring(text), static_cast<int>(size * 100.0f), bold, width}, [&] {
        ComPtr<IDWriteTextLayout> layout = textLayout(text, textFormat(size, bold), width, 100000.0f);
        layout->SetWordWrapping(DWRITE_WORD_WRAPPING_WRAP);
        DWRITE_TEXT_METRICS metrics{};
        checkGraphics(layout->GetMetrics(&metrics));
        return metrics.height;
    });
}

float Renderer::measureTextWidth(std::wstring_view text, float size, bool bold)
{
    // The width -1 keeps these entries apart from the heights, which share the map and are keyed
    // by their wrapping width.
    return remembered({std::wstring(text), static_cast<int>(size * 100.0f), bold, -1.0f}, [&] {
        ComPtr<IDWriteTextLayout> layout = textLayout(text, textFormat(size, bold), 10000.0f, 1000.0f);
        DWRITE_TEXT_METRICS metrics{};
        // This 0 is a normal result to the cache, so it is remembered too.
        if (FAILED(layout->GetMetrics(&metrics))) return 0.0f;
        return metrics.widthIncludingTrailingWhitespace;
    });
}

}  // namespace lc
