/*
 * Sets up Direct2D, DirectWrite and WIC for one drawing target, a window or an in-memory bitmap,
 * and brackets the frames drawn on it. The constructor chooses the target, and later drawing goes
 * through target_ whichever kind it is. beginFrame opens a frame under the canvas scale; endFrame
 * closes it and hands back the result in which a lost device shows up. frameOpen_ and pushes_
 * carry the frame's state between calls, so an abandoned frame can still be closed in balance.
 * After a loss, rebuildRenderer makes the replacement from the old object's folder, window and
 * size.
 */
#include "render/renderer.h"

#include "render/font_files.h"

namespace lc {
namespace {

// The colour the canvas is cleared to at the start of every frame.
const D2D1_COLOR_F canvasBackground = D2D1::ColorF(3 / 255.0f, 50 / 255.0f, 125 / 255.0f, 1.0f);

// The private collection's key; the loader ignores it, but DirectWrite
// caches collections by loader and key, so it stays the same value.
const std::uint32_t fontCollectionKey = 1;

}  // namespace

FontLoaderRegistration::FontLoaderRegistration(IDWriteFactory* factory, IDWriteFontCollectionLoader* loader)
{
    checkGraphics(factory->RegisterFontCollectionLoader(loader));
    // Reached only when registering succeeded; a failure throws first, no destructor runs, and
    // nothing is unregistered.
    factory_ = factory;
    loader_ = loader;
}

FontLoaderRegistration::~FontLoaderRegistration()
{
    if (factory_ && loader_) factory_->UnregisterFontCollectionLoader(loader_.Get());
}

Renderer::Renderer(std::filesystem::path baseFolder, HWND window, std::uint32_t width, std::uint32_t height)
    : baseFolder_(std::move(baseFolder)), window_(window)
{
    D2D1_FACTORY_OPTIONS factoryOptions{};
    checkGraphics(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory), &factoryOptions,
                                    reinterpret_cast<void**>(d2d_.GetAddressOf())));
    checkGraphics(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                      reinterpret_cast<IUnknown**>(dwrite_.GetAddressOf())));
    checkGraphics(
        CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(wic_.GetAddressOf())));

    fontLoader_ = adoptCom(new FontLoader(fontFilePaths(baseFolder_)));
    // Must come before the collection is created, because DirectWrite accepts only a registered
    // loader. The shared factory can outlive this object, so if a later step throws, destroying
    // registration_ takes the loader out again.
    registration_.emplace(dwrite_.Get(), fontLoader_.Get());
    checkGraphics(dwrite_->CreateCustomFontCollection(fontLoader_.Get(), &fontCollectionKey, sizeof fontCollectionKey,
                                                      fonts_.GetAddressOf()));

    // At 96 DPI one Direct2D unit is one pixel, which leaves scaleX_ and scaleY_ as the only
    // conversion from canvas units.
    const D2D1_RENDER_TARGET_PROPERTIES windowProperties = D2D1::RenderTargetProperties(
        D2D1_RENDER_TARGET_TYPE_DEFAULT, D2D1::PixelFormat(DXGI_FORMAT_UNKNOWN, D2D1_ALPHA_MODE_IGNORE), 96, 96);
    if (window_) {
        checkGraphics(d2d_->CreateHwndRenderTarget(
            windowProperties, D2D1::HwndRenderTargetProperties(window_, D2D1::SizeU(width, height)),
            windowTarget_.GetAddressOf()));
        // Both pointers hold the same target; windowTarget_ stays because Resize exists only on
        // the window interface.
        target_ = windowTarget_;
    } else {
        captureWidth_ = width;
        captureHeight_ = height;
        checkGraphics(wic_->CreateBitmap(width, height, GUID_WICPixelFormat32bppPBGRA, WICBitmapCacheOnLoad,
                                         captureBitmap_.GetAddressOf()));
        const D2D1_RENDER_TARGET_PROPERTIES captureProperties = D2D1::RenderTargetProperties(
            D2D1_RENDER_TARGET_TYPE_SOFTWARE,
            D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), 96, 96);
        checkGraphics(
            d2d_->CreateWicBitmapRenderTarget(captureBitmap_.Get(), captureProperties, target_.GetAddressOf()));
    }
    checkGraphics(target_->CreateSolidColorBrush(D2D1::ColorF(1, 1, 1, 1), brush_.GetAddressOf()));
    // The axes scale separately: 1800 x 1200 pixels give 0.5 and 0.5, while 1800 x 2400 give 0.5
    // and 1, a stretched picture.
    scaleX_ = static_cast<float>(width) / canvasWidth;
    scaleY_ = static_cast<float>(height) / canvasHeight;
    target_->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);
}

Renderer::~Renderer()
{
    // An owner that dropped the renderer mid-frame (a draw call threw) must
    // not leave the target in the drawing state.
    if (frameOpen_) endFrame();
}

void Renderer::beginFrame()
{
    // A frame abandoned by an exception is closed before the next begins.
    if (frameOpen_) endFrame();
    target_->BeginDraw();
    frameOpen_ = true;
    // The target keeps its transform between frames, so this also discards one left by the
    // previous frame.
    target_->SetTransform(D2D1::Matrix3x2F::Scale(scaleX_, scaleY_, D2D1::Point2F(0, 0)));
    target_->Clear(canvasBackground);
}

void Renderer::unwindPushes() noexcept
{
    // Newest first, since clips and layers nest: after Clip, Layer the layer is popped before the
    // clip.
    while (!pushes_.empty()) {
        if (pushes_.back() == Pushed::Clip)
            target_->PopAxisAlignedClip();
        else
            target_->PopLayer();
        pushes_.pop_back();
    }
}

HRESULT Renderer::endFrame() noexcept
{
    // Has to precede EndDraw, which reports an error for a frame with unmatched pushes.
    unwindPushes();
    frameOpen_ = false;
    return target_->EndDraw(nullptr, nullptr);
}

void Renderer::resize(std::uint32_t width, std::uint32_t height)
{
    // A minimised window has an empty client area; the last usable size and scale are kept.
    if (width == 0 || height == 0) return;
    if (windowTarget_) checkGraphics(windowTarget_->Resize(D2D1::SizeU(width, height)));
    scaleX_ = static_cast<float>(width) / canvasWidth;
    scaleY_ = static_cast<float>(height) / canvasHeight;
}

std::pair<std::uint32_t, std::uint32_t> Renderer::targetPixelSize() const
{
    if (!windowTarget_) return captureSize();
    const D2D1_SIZE_U size = windowTarget_->GetPixelSize();
    return {size.width, size.height};
}

D2D1_MATRIX_3X2_F Renderer::getTransform() const
{
    D2D1_MATRIX_3X2_F matrix;
    target_->GetTransform(&matrix);
    return matrix;
}

void Renderer::setTransform(const D2D1_MATRIX_3X2_F& matrix)
{
    target_->SetTransform(matrix);
}

std::unique_ptr<Renderer> rebuildRenderer(const Renderer& lost)
{
    if (!lost.window()) {
        const auto [width, height] = lost.captureSize();
        return std::make_unique<Renderer>(lost.baseFolder(), nullptr, width, height);
    }
    RECT client{};
    // A client rectangle starts at (0, 0), so right and bottom are its width and height.
    GetClientRect(lost.window(), &client);
    return std::make_unique<Renderer>(lost.baseFolder(), lost.window(), static_cast<std::uint32_t>(client.right),
                                      static_cast<std::uint32_t>(client.bottom));
}

}  // namespace lc
