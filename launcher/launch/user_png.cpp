#include "launcher/launch/user_png.h"

#include <objbase.h>
#include <wincodec.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "launcher/launch/game_file_guards.h"
#include "launcher/launch/tweak_files.h"

namespace lc {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBadPng = "Нужен корректный PNG до 4096×4096, не более 8 мегапикселей";
constexpr const char* kUndecodable = "PNG повреждён: изображение не удалось декодировать";

struct ComRelease {
    void operator()(IUnknown* object) const noexcept { object->Release(); }
};
template <class T>
using ComOwner = std::unique_ptr<T, ComRelease>;

// Balances a successful CoInitializeEx on every way out. A thread already in
// another apartment keeps it and is left alone.
class ComApartment {
public:
    ComApartment()
    {
        const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (hr == RPC_E_CHANGED_MODE) return;
        if (FAILED(hr)) throw std::runtime_error("Не удалось проверить PNG");
        owned_ = true;
    }
    ~ComApartment()
    {
        if (owned_) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    bool owned_ = false;
};

template <class T, class Call>
ComOwner<T> make(Call&& call, const char* message)
{
    T* raw = nullptr;
    if (FAILED(call(&raw)) || !raw) throw std::runtime_error(message);
    return ComOwner<T>(raw);
}

}  // namespace

void validateUserPng(const fs::path& path)
{
    checkHelpImagePath(path, false);
    const FileStatus status = fileStatus(path);
    if (!status.regular || status.size > kMaxUserPngBytes) throw std::runtime_error("Выберите PNG размером до 16 МБ");

    ComApartment apartment;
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
    if (FAILED(decoder->GetContainerFormat(&container)) || container != GUID_ContainerFormatPng)
        throw std::runtime_error(kBadPng);
    auto frame =
        make<IWICBitmapFrameDecode>([&](IWICBitmapFrameDecode** out) { return decoder->GetFrame(0, out); }, kBadPng);
    UINT width = 0;
    UINT height = 0;
    if (FAILED(frame->GetSize(&width, &height)) || width == 0 || height == 0 || width > kMaxUserPngSide ||
        height > kMaxUserPngSide || uint64_t(width) * height > kMaxUserPngPixels)
        throw std::runtime_error(kBadPng);

    auto converter = make<IWICFormatConverter>(
        [&](IWICFormatConverter** out) { return factory->CreateFormatConverter(out); }, kUndecodable);
    if (FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom)))
        throw std::runtime_error(kUndecodable);
    const UINT stride = width * 4;
    std::vector<BYTE> pixels(size_t(stride) * height);
    if (FAILED(converter->CopyPixels(nullptr, stride, static_cast<UINT>(pixels.size()), pixels.data())))
        throw std::runtime_error(kUndecodable);
}

}  // namespace lc
