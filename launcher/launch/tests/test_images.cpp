/*
 * Encodes a grey test picture to a file with the Windows Imaging Component. The factory supplies a
 * stream on the file and an encoder writing to it; the encoder supplies one frame, which takes the
 * rows from top to bottom. A failing imaging call throws with the name of its step.
 */
#include "launcher/launch/tests/test_images.h"

#include <objbase.h>
#include <wincodec.h>

#include <stdexcept>
#include <vector>

#include "core/com_apartment.h"
#include "core/com_ptr.h"

namespace lc::testing {
namespace {

// The code is printed as a signed decimal: 0x80004005 reads as -2147467259.
void check(HRESULT hr, const char* step)
{
    if (FAILED(hr)) throw std::runtime_error(std::string("test image: ") + step + " " + std::to_string(hr));
}

}  // namespace

void writeImage(const std::filesystem::path& path, uint32_t width, uint32_t height, uint8_t shade, ImageFormat format)
{
    // The objects below are released before the apartment is left.
    const lc::ComApartment apartment(COINIT_MULTITHREADED);
    {
        lc::ComPtr<IWICImagingFactory> factory;
        check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                               reinterpret_cast<void**>(&factory)),
              "factory");
        lc::ComPtr<IWICStream> stream;
        check(factory->CreateStream(&stream), "stream");
        check(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE), "file");
        lc::ComPtr<IWICBitmapEncoder> encoder;
        check(factory->CreateEncoder(format == ImageFormat::Png ? GUID_ContainerFormatPng : GUID_ContainerFormatJpeg,
                                     nullptr, &encoder),
              "encoder");
        check(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache), "encoder init");
        lc::ComPtr<IWICBitmapFrameEncode> frame;
        check(encoder->CreateNewFrame(&frame, nullptr), "frame");
        check(frame->Initialize(nullptr), "frame init");
        check(frame->SetSize(width, height), "size");
        WICPixelFormatGUID pixelFormat = GUID_WICPixelFormat24bppBGR;
        // The encoder may replace the requested format with one it supports and writes it back, so
        // the row size below must be worked out after this call.
        check(frame->SetPixelFormat(&pixelFormat), "pixel format");
        const UINT bytesPerPixel = pixelFormat == GUID_WICPixelFormat32bppBGRA ? 4 : 3;
        const UINT stride = width * bytesPerPixel;
        std::vector<BYTE> row(stride);
        for (uint32_t y = 0; y < height; ++y) {
            // All bytes of a row are equal, which makes it grey. The low four bits of y add 0 to
            // 15, repeating after 16 rows; the sum wraps at 256, so shade 250 gives 0 in row 6.
            for (UINT i = 0; i < stride; ++i) row[i] = static_cast<BYTE>(shade + (y & 0x0f));
            check(frame->WritePixels(1, stride, stride, row.data()), "pixels");
        }
        // The frame has to be committed before the encoder, which then completes the file.
        check(frame->Commit(), "frame commit");
        check(encoder->Commit(), "commit");
    }
}

}  // namespace lc::testing
