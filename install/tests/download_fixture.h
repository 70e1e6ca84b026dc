#pragma once
// Objects for the download tests: incompressible content, gzip packing and
// manifest entries served from the run's loopback mirror.
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/sha256.h"
#include "core/text.h"
#include "install/manifest.h"

namespace lc::testing {

// Bytes that do not compress (a fixed xorshift stream), so a packed object
// is as large as its content.
inline std::string noiseBytes(std::uint64_t count, std::uint64_t seed)
{
    std::string out(count, '\0');
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::uint64_t i = 0; i < count; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        out[i] = static_cast<char>(x >> 24);
    }
    return out;
}

inline std::string gzipOf(const std::string& data)
{
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&z, data.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (result != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

// An entry whose object (content, or packed when gzip) is served at url.
inline ManifestFile objectEntry(const std::string& path, const std::string& content, const std::wstring& url,
                                const std::string& packed = {})
{
    ManifestFile file;
    file.path = path;
    file.url = wideToUtf8(url);
    file.sha256 = sha256Bytes(content);
    file.size = content.size();
    file.compression = packed.empty() ? "none" : "gzip";
    file.packedSha256 = packed.empty() ? file.sha256 : sha256Bytes(packed);
    file.packedSize = packed.empty() ? file.size : packed.size();
    return file;
}

}  // namespace lc::testing
