#pragma once
// SHA-256 on the system's CNG provider; digests are 64 lower-case hex digits.
#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/unique_resource.h"

namespace lc {

// One open CNG hash object. Failures carry the Russian texts players see
// when a verification stops.
class Sha256 {
public:
    Sha256();

    void update(const void* data, size_t size);
    // Finishes the hash and returns its digest text; the object is spent.
    std::string finish();

private:
    UniqueBCryptHash hash_;
};

void feedFileToHash(const std::filesystem::path& path, const std::atomic_bool* cancel, Sha256& hash);
std::string hashFile(const std::filesystem::path& path, const std::atomic_bool* cancel);
std::string hashBytes(std::string_view bytes);
std::string sha256File(const std::filesystem::path& path);
std::string sha256Bytes(std::string_view bytes);

// Digest bytes as text: byte i gives characters 2i (high nibble) and 2i+1.
std::string hexDigest(const unsigned char* bytes, size_t size);

// Size of each file read and of each chunk of in-memory input.
inline constexpr size_t kHashChunk = 1 << 20;

}  // namespace lc
