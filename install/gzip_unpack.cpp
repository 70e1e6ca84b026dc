/*
 * Inflates a gzip file into another file piece by piece through two fixed buffers, so memory use
 * does not grow with the object. Each round refills the input if it is used up, inflates into an
 * emptied output buffer, checks the size and only then writes. Failures and cancellation leave by
 * exception, and output already written is not removed here.
 */
#include "install/gzip_unpack.h"

#include <share.h>
#include <zlib.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "core/unique_resource.h"

namespace lc {
namespace {

constexpr std::size_t kBuffer = 262144;
constexpr int kGzipOnly = 31;  // 15 window bits + 16: gzip header and trailer, no raw or zlib streams

// Ties inflateEnd to scope, so each throw in the loop still frees zlib's state. Copying is barred
// because two owners would end the same state twice.
class Inflater {
public:
    Inflater()
    {
        if (inflateInit2(&stream, kGzipOnly) != Z_OK) throw std::runtime_error("Не удалось подготовить GZIP");
    }
    ~Inflater() { inflateEnd(&stream); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Zeroed before the constructor body runs; null allocator fields make zlib use its own
    // defaults.
    z_stream stream{};
};

}  // namespace

void gunzipFile(const std::filesystem::path& packedPath, const std::filesystem::path& outputPath,
                std::uint64_t expectedSize, const std::atomic<bool>& cancel)
{
    const UniqueFile in(_wfsopen(packedPath.c_str(), L"rb", _SH_DENYNO));
    const UniqueFile out(_wfsopen(outputPath.c_str(), L"wb", _SH_DENYNO));
    if (!in || !out) throw std::runtime_error("Не удалось открыть файл для распаковки");
    Inflater inflater;
    z_stream& z = inflater.stream;
    std::vector<unsigned char> input(kBuffer), output(kBuffer);
    std::uint64_t produced = 0;
    for (;;) {
        if (cancel.load()) throw std::runtime_error("Cancelled");
        // Unused input stays in place for the next round. A read of zero bytes, whether at the end
        // or on an error, means the stream stopped before its trailer.
        if (z.avail_in == 0) {
            const std::size_t read = std::fread(input.data(), 1, input.size(), in.get());
            if (read == 0) throw std::runtime_error("Архив GZIP оборван");
            z.next_in = input.data();
            z.avail_in = static_cast<uInt>(read);
        }
        z.next_out = output.data();
        z.avail_out = static_cast<uInt>(output.size());
        const int result = inflate(&z, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END) throw std::runtime_error("Повреждён архив GZIP");
        const std::size_t n = output.size() - z.avail_out;
        // Subtracting cannot wrap, as produced never exceeds expectedSize. With 100 expected and
        // 90 produced, a round of 20 exceeds the remaining 10 and is refused before writing.
        if (n > expectedSize - produced) throw std::runtime_error("Размер распаковки превышает манифест");
        if (n > 0 && std::fwrite(output.data(), 1, n, out.get()) != n)
            throw std::runtime_error("Недостаточно места для распаковки");
        if (result == Z_STREAM_END) {
            // One member exactly: a second member or trailing bytes are not
            // part of what the manifest describes.
            const bool atEnd = z.avail_in == 0 && std::fgetc(in.get()) == EOF;
            // produced does not yet include this last round: for 300000 expected bytes after one
            // full round of 262144, n must be 37856.
            if (n != expectedSize - produced || !atEnd)
                throw std::runtime_error("Размер или конец архива GZIP не совпадает с манифестом");
            // fwrite may have only buffered the bytes, so a full disk can first show up here.
            if (std::fflush(out.get()) != 0) throw std::runtime_error("Ошибка записи распакованного файла");
            return;
        }
        produced += n;
    }
}

}  // namespace lc
