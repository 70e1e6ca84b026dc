// Images, icons, device bitmaps and the capture of an off-screen renderer.
#include <algorithm>
#include <stdexcept>

#include "core/files.h"
#include "render/renderer.h"

namespace lc {
namespace {

// Turns origin and size into edges: {10, 20, 30, 40} becomes left 10, top 20, right 40, bottom 60.
D2D1_RECT_F rectOf(Box box)
{
    return D2D1::RectF(box.x, box.y, box.x + box.width, box.y + box.height);
}

}  // namespace

// Decodes a file once and then answers from images_ by full path. The returned pointer is
// borrowed: the map owns the bitmap. Only a finished bitmap is stored, so a null result leaves no
// entry behind.
ID2D1Bitmap* Renderer::cachedImage(const std::filesystem::path& full)
{
    const std::wstring key = full.wstring();
    if (auto found = images_.find(key); found != images_.end()) return found->second.Get();
    ComPtr<IWICBitmapDecoder> decoder;
    // An absent or unreadable asset is not an error: the screen goes on
    // without it, and the file is looked for again at the next draw.
    if (FAILED(wic_->CreateDecoderFromFilename(key.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnLoad,
                                               &decoder)))
        return nullptr;
    ComPtr<IWICBitmapFrameDecode> frame;
    // From here on the file has a decoder, and a failure throws instead of returning null. Only
    // the first frame of a multi-frame file is used.
    checkGraphics(decoder->GetFrame(0, &frame));
    ComPtr<IWICFormatConverter> converter;
    checkGraphics(wic_->CreateFormatConverter(&converter));
    // Files come in many pixel formats; Direct2D needs one it can draw, here premultiplied BGRA.
    checkGraphics(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr,
                                        0.0, WICBitmapPaletteTypeMedianCut));
    ComPtr<ID2D1Bitmap> bitmap;
    checkGraphics(target_->CreateBitmapFromWicBitmap(converter.Get(), nullptr, &bitmap));
    return images_.emplace(key, std::move(bitmap)).first->second.Get();
}

// Picks a source part of the image and a destination on the canvas, then draws one onto the other.
// contain wins when both flags are set; with neither, the whole image is stretched to the box.
void Renderer::drawImage(const std::filesystem::path& path, Box box, float radius, float opacity, bool cover,
                         bool contain)
{
    ID2D1Bitmap* bitmap = cachedImage(baseFolder_ / path);
    if (!bitmap) return;
    const D2D1_SIZE_F size = bitmap->GetSize();
    const float iw = size.width;
    const float ih = size.height;
    D2D1_RECT_F source = D2D1::RectF(0, 0, iw, ih);
    D2D1_RECT_F destination = rectOf(box);
    if (contain) {
        // The smaller ratio makes the whole image fit, centred. A 200 x 100 image in a 100 x 100
        // box gets s = min(1, 0.5) = 0.5, so it is drawn 100 x 50 with 25 units free above and
        // below.
        const float s = std::min(box.height / ih, box.width / iw);
        const float left = box.x + (box.width - s * iw) / 2;
        const float top = box.y + (box.height - s * ih) / 2;
        destination = D2D1::RectF(left, top, left + s * iw, top + s * ih);
    } else if (cover) {
        // The destination stays the full box and the source is cropped to the box's aspect. For a
        // square box r is 1: a 200 x 100 image loses 50 on the left and right, a 100 x 200 image
        // loses 50 at the top and bottom.
        const float r = box.width / box.height;
        if (iw / ih > r) {
            const float left = (iw - r * ih) / 2;
            source = D2D1::RectF(left, 0, left + r * ih, ih);
        } else {
            const float top = (ih - iw / r) / 2;
            source = D2D1::RectF(0, top, iw, top + iw / r);
        }
    }
    if (radius == 0.0f) {
        target_->DrawBitmap(bitmap, destination, opacity, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR, source);
        return;
    }
    // Rounded corners follow the box, not the letter-boxed destination. A
    // bitmap brush mapped from the source onto the destination, filling the
    // box's rounded rectangle inside a clip of the destination, draws exactly
    // what a mask layer would; Wine 8 ignores layer masks, so this form is
    // the one that rounds on both.
    ComPtr<ID2D1RoundedRectangleGeometry> rounded;
    checkGraphics(d2d_->CreateRoundedRectangleGeometry(D2D1::RoundedRect(rectOf(box), radius, radius), &rounded));
    ComPtr<ID2D1BitmapBrush> brush;
    // Clamping repeats the edge pixels beyond the image, so without the clip below they would
    // smear into the free bands of a contained image.
    checkGraphics(target_->CreateBitmapBrush(bitmap,
                                             D2D1::BitmapBrushProperties(D2D1_EXTEND_MODE_CLAMP, D2D1_EXTEND_MODE_CLAMP,
                                                                         D2D1_BITMAP_INTERPOLATION_MODE_LINEAR),
                                             D2D1::BrushProperties(opacity), &brush));
    const float sx = (destination.right - destination.left) / (source.right - source.left);
    const float sy = (destination.bottom - destination.top) / (source.bottom - source.top);
    // Scales first, then moves, so the source's corner lands on the destination's. With source x
    // 100..300 and destination x 10..110, sx is 0.5 and the shift is 10 - 50 = -40: 100 maps to 10
    // and 300 to 110.
    brush->SetTransform(
        D2D1::Matrix3x2F::Scale(sx, sy) *
        D2D1::Matrix3x2F::Translation(destination.left - source.left * sx, destination.top - source.top * sy));
    pushClip({destination.left, destination.top, destination.right - destination.left,
              destination.bottom - destination.top});
    target_->FillGeometry(rounded.Get(), brush.Get());
    popClip();
}

void Renderer::drawIcon(std::wstring_view name, Box box, bool dark, float opacity)
{
    std::wstring file = L"icons/";
    file += name;
    file += dark ? L"-dark.png" : L".png";
    // Radius 0 takes the direct path in drawImage, and the icon is stretched to the box. The dark
    // and plain files have different paths, so each gets its own cache entry.
    drawImage(file, box, 0.0f, opacity, false, false);
}

void Renderer::drawBitmap(ID2D1Bitmap* bitmap, Box box, float opacity)
{
    // Written as a negation so that a NaN opacity is rejected too, along with zero and negative
    // values.
    if (!bitmap || !(opacity > 0.0f)) return;
    target_->DrawBitmap(bitmap, rectOf(box), opacity, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR, nullptr);
}

ComPtr<ID2D1Bitmap> Renderer::createBitmap(const PixelFrame& frame)
{
    // CreateBitmap reads height rows of width * 4 bytes from the pointer and cannot see the
    // vector's size. A 2 x 3 frame must hold exactly 24 bytes; this check keeps the read inside
    // them.
    if (!frame.valid()) throw std::runtime_error("Invalid pixel frame");
    const D2D1_BITMAP_PROPERTIES properties =
        D2D1::BitmapProperties(D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), 96, 96);
    ComPtr<ID2D1Bitmap> bitmap;
    checkGraphics(target_->CreateBitmap(D2D1::SizeU(frame.width, frame.height), frame.bytes.data(), frame.width * 4,
                                        properties, &bitmap));
    return bitmap;
}

// Call it after endFrame: Direct2D batches drawing, and the bitmap is sure to hold the frame only
// once EndDraw has run.
PixelFrame Renderer::capturePixels()
{
    if (!captureBitmap_) throw std::runtime_error("Pixel capture requires an offscreen render target");
    PixelFrame frame;
    checkGraphics(captureBitmap_->GetSize(&frame.width, &frame.height));
    // Widening to size_t before multiplying keeps the byte count from wrapping in 32 bits.
    frame.bytes.assign(std::size_t{frame.width} * frame.height * 4, 0);
    checkGraphics(captureBitmap_->CopyPixels(nullptr, frame.width * 4, static_cast<UINT>(frame.bytes.size()),
                                             frame.bytes.data()));
    return frame;
}

void Renderer::savePng(const std::filesystem::path& path)
{
    if (!captureBitmap_) throw std::runtime_error("Renderer is not in capture mode");
    // Opening the stream creates the file but not its folders. A bare file name has no parent path
    // and needs none.
    if (path.has_parent_path()) createDirectories(path.parent_path());
    ComPtr<IWICStream> stream;
    checkGraphics(wic_->CreateStream(&stream));
    checkGraphics(stream->InitializeFromFilename(path.wstring().c_str(), GENERIC_WRITE));
    ComPtr<IWICBitmapEncoder> encoder;
    checkGraphics(wic_->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder));
    checkGraphics(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache));
    ComPtr<IWICBitmapFrameEncode> frame;
    ComPtr<IPropertyBag2> properties;
    checkGraphics(encoder->CreateNewFrame(&frame, &properties));
    checkGraphics(frame->Initialize(properties.Get()));
    UINT width = 0;
    UINT height = 0;
    checkGraphics(captureBitmap_->GetSize(&width, &height));
    checkGraphics(frame->SetSize(width, height));
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppPBGRA;
    // The encoder may replace format with the nearest one it supports; WriteSource then converts
    // the premultiplied pixels to it.
    checkGraphics(frame->SetPixelFormat(&format));
    checkGraphics(frame->WriteSource(captureBitmap_.Get(), nullptr));
    // The frame is committed before the encoder, which then finishes the file.
    checkGraphics(frame->Commit());
    checkGraphics(encoder->Commit());
}

}  // namespace lc
