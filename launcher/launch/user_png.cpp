/*
 * Accepts or refuses a picture chosen by the user, returning normally or throwing a message to
 * show. The checks run from cheap to costly: path, file size, container type, dimensions, then a
 * full decode whose pixels are thrown away.
 */
#include "launcher/launch/user_png.h"

#include <objbase.h>
#include <wincodec.h>

#include <stdexcept>
#include <vector>

#include "core/com_apartment.h"
#include "core/com_ptr.h"
#include "core/win_error.h"
#include "launcher/launch/game_file_guards.h"
#include "launcher/launch/tweak_files.h"

namespace lc {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBadPng = "Нужен корректный PNG до 4096×4096, не более 8 мегапикселей";
constexpr const char* kUndecodable = "PNG повреждён: изображение не удалось декодировать";

// Runs a call that fills a COM out slot and returns the owned object. Failure throws the given
// message, and so does a success that leaves the slot null.
template <class T, class Call>
ComPtr<T> make(Call&& call, const char* message)
{
    ComPtr<T> object;
    // A failed call may leave anything in its out slot: it is dropped without
    // being released.
    const HRESULT hr = call(&object);
    // Must come before checkHr, whose exception would run the pointer's destructor on the leftover
    // value.
    if (FAILED(hr)) object.Detach();
    checkHr(hr, message);
    if (!object) throw std::runtime_error(message);
    return object;
}

}  // namespace

void validateUserPng(const fs::path& path)
{
    checkHelpImagePath(path, false);
    const FileStatus status = fileStatus(path);
    // A missing file has regular false, so it gets the same message as a folder or a link.
    if (!status.regular || status.size > kMaxUserPngBytes) throw std::runtime_error("Выберите PNG размером до 16 МБ");

    // A thread already in another apartment keeps it.
    const ComApartment apartment(COINIT_MULTITHREADED);
    if (!apartment.entered()) checkHr(apartment.result(), "Не удалось проверить PNG");
    auto factory = make<IWICImagingFactory>(
        [](IWICImagingFactory** out) {
            return CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                    reinterpret_cast<void**>(out));
        },
        kBadPng);
    auto decoder = make<IWICBitmapDecoder>(
        [&](IWICBitmapDecoder** out) {
            return factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnLoad,
                                                      out);
        },
        kBadPng);
    GUID container{};
    checkHr(decoder->GetContainerFormat(&container), kBadPng);
    // Judged by content: a JPEG renamed to .png is refused here.
    if (container != GUID_ContainerFormatPng) throw std::runtime_error(kBadPng);
    auto frame =
        make<IWICBitmapFrameDecode>([&](IWICBitmapFrameDecode** out) { return decoder->GetFrame(0, out); }, kBadPng);
    UINT width = 0;
    UINT height = 0;
    checkHr(frame->GetSize(&width, &height), kBadPng);
    // Limits memory before the buffer is allocated. By the limits in the message, 4096×4096 passes
    // the side test but fails on its 16,777,216 pixels. The product is taken in 64 bits so it
    // cannot wrap.
    if (width == 0 || height == 0 || width > kMaxUserPngSide || height > kMaxUserPngSide ||
        uint64_t(width) * height > kMaxUserPngPixels)
        throw std::runtime_error(kBadPng);

    auto converter = make<IWICFormatConverter>(
        [&](IWICFormatConverter** out) { return factory->CreateFormatConverter(out); }, kUndecodable);
    checkHr(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                  WICBitmapPaletteTypeCustom),
            kUndecodable);
    // Four bytes per RGBA pixel: 8 megapixels take about 32 MB, which fits the UINT size below.
    const UINT stride = width * 4;
    std::vector<BYTE> pixels(size_t(stride) * height);
    // Copying the whole picture forces the decode, so damage behind an intact header shows up
    // here.
    checkHr(converter->CopyPixels(nullptr, stride, static_cast<UINT>(pixels.size()), pixels.data()), kUndecodable);
}

}  // namespace lc
