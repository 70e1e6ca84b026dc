/*
 * Checks a signature in stages: buffer lengths, the range of r and s, the message digest, and then
 * the CNG calls. A refused key or signature gives false, while malformed hex throws from
 * decodeHex, so a caller that decodes its fields first has to expect both outcomes.
 */
#include "updater/release_signature.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "core/sha256.h"
#include "core/unique_resource.h"

namespace lc {

namespace {

// The order n of the P-256 group, big-endian. A valid r and s lie in 1..n-1.
constexpr std::array<std::uint8_t, 32> kP256Order = {
    0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17, 0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51,
};

// half must be 32 bytes long, as kP256Order is, or the comparison below would no longer be
// numeric; verifyEcdsaP256 ensures this by checking the signature size first.
bool isScalarInRange(std::span<const std::uint8_t> half)
{
    const bool zero = std::all_of(half.begin(), half.end(), [](std::uint8_t b) { return b == 0; });
    // Equal lengths, big-endian: byte order is numeric order.
    return !zero && std::lexicographical_compare(half.begin(), half.end(), kP256Order.begin(), kP256Order.end());
}

int nibble(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::vector<std::uint8_t> decodeHex(std::string_view text, std::size_t count)
{
    if (text.size() != 2 * count) throw std::runtime_error("Invalid launcher release signature fields");
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        const int high = nibble(text[2 * i]);
        const int low = nibble(text[2 * i + 1]);
        // The -1 of nibble has to be caught before the shift. For "a7" the values are 10 and 7,
        // and 10 << 4 | 7 gives 167.
        if (high < 0 || low < 0) throw std::runtime_error("Invalid launcher release signature fields");
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return bytes;
}

bool verifyEcdsaP256(std::span<const std::uint8_t> publicKeyBlob, std::string_view message,
                     std::span<const std::uint8_t> signature)
{
    constexpr std::size_t kHalf = kP256SignatureSize / 2;
    if (publicKeyBlob.size() != kP256PublicBlobSize || signature.size() != kP256SignatureSize) return false;
    if (!isScalarInRange(signature.first(kHalf)) || !isScalarInRange(signature.last(kHalf))) return false;

    // sha256Bytes yields hex text, but CNG takes the 32 raw bytes.
    const std::vector<std::uint8_t> digest = decodeHex(sha256Bytes(message), 32);
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (BCryptOpenAlgorithmProvider(&opened, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0) < 0) return false;
    // Declared before the key, so that on return the key is destroyed first and the provider after
    // it.
    const UniqueBCryptAlgorithm algorithm(opened);
    BCRYPT_KEY_HANDLE imported = nullptr;
    // CNG takes the buffers as writable pointers but only reads them.
    if (BCryptImportKeyPair(algorithm.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, &imported,
                            const_cast<PUCHAR>(publicKeyBlob.data()), static_cast<ULONG>(publicKeyBlob.size()), 0) < 0)
        return false;
    const UniqueBCryptKey key(imported);
    // Accepts exactly 0, so a nonzero status of any kind counts as a refusal.
    return BCryptVerifySignature(key.get(), nullptr, const_cast<PUCHAR>(digest.data()),
                                 static_cast<ULONG>(digest.size()), const_cast<PUCHAR>(signature.data()),
                                 static_cast<ULONG>(signature.size()), 0) == 0;
}

}  // namespace lc
