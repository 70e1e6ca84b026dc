#include "launcher/launch/tests/test_images.h"

#include <objbase.h>
#include <wincodec.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace lc::testing {
namespace {

struct ComRelease {
    void operator()(IUnknown* object) const noexcept { object->Release(); }
};
template <class T>
using Owner = std::unique_ptr<T, ComRelease>;

void check(HRESULT hr, const char* step)
{
    if (FAILED(hr)) throw std::runtime_error(std::string("test image: ") + step + " " + std::to_string(hr));
}

}  // namespace

void writeImage(const std::filesystem::path& path, uint32_t width, uint32_t height, uint8_t shade, ImageFormat format)
{
    const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    struct Uninit {
        bool owned;
        ~Uninit()
        {
            if (owned) CoUninitialize();
        }
    } uninit{SUCCEEDED(init)};
    {
        IWICImagingFactory* rawFactory = nullptr;
        check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                               reinterpret_cast<void**>(&rawFactory)),
              "factory");
        Owner<IWICImagingFactory> factory(rawFactory);
        IWICStream* rawStream = nullptr;
        check(factory->CreateStream(&rawStream), "stream");
        Owner<IWICStream> stream(rawStream);
        check(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE), "file");
        IWICBitmapEncoder* rawEncoder = nullptr;
        check(factory->CreateEncoder(format == ImageFormat::Png ? GUID_ContainerFormatPng : GUID_ContainerFormatJpeg,
                                     nullptr, &rawEncoder),
              "encoder");
        Owner<IWICBitmapEncoder> encoder(rawEncoder);
        check(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache), "encoder init");
        IWICBitmapFrameEncode* rawFrame = nullptr;
        check(encoder->CreateNewFrame(&rawFrame, nullptr), "frame");
        Owner<IWICBitmapFrameEncode> frame(rawFrame);
        check(frame->Initialize(nullptr), "frame init");
        check(frame->SetSize(width, height), "size");
        WICPixelFormatGUID pixelFormat = GUID_WICPixelFormat24bppBGR;
        check(frame->SetPixelFormat(&pixelFormat), "pixel format");
        const UINT bytesPerPixel = pixelFormat == GUID_WICPixelFormat32bppBGRA ? 4 : 3;
        const UINT stride = width * bytesPerPixel;
        std::vector<BYTE> row(stride);
        for (uint32_t y = 0; y < height; ++y) {
            for (UINT i = 0; i < stride; ++i) row[i] = static_cast<BYTE>(shade + (y & 0x0f));
            check(frame->WritePixels(1, stride, stride, row.data()), "pixels");
        }
        check(frame->Commit(), "frame commit");
        check(encoder->Commit(), "commit");
    }
}

}  // namespace lc::testing
