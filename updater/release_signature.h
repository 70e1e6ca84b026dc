#pragma once
// The signature check of launcher releases: ECDSA P-256 over the SHA-256 of a
// message, through the system's CNG provider, and the hex fields that carry
// the key and the signature.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace lc {

// A CNG public key blob for P-256: "ECS1", the key length 32, X, Y.
inline constexpr std::size_t kP256PublicBlobSize = 72;
// r followed by s, each 32 bytes big-endian.
inline constexpr std::size_t kP256SignatureSize = 64;

// Exactly 2 * count characters of "0123456789abcdef" (upper-case digits are
// refused), each pair one byte, high nibble first. Anything else:
// std::runtime_error "Invalid launcher release signature fields".
std::vector<std::uint8_t> decodeHex(std::string_view text, std::size_t count);

// True only when signature is a valid ECDSA P-256 signature of the SHA-256 of
// message under the key. A signature that is not 64 bytes, or whose r or s is
// 0 or not below the curve order, is refused before CNG sees it; a key that
// does not import, or any failing CNG call, refuses as well.
[[nodiscard]] bool verifyEcdsaP256(std::span<const std::uint8_t> publicKeyBlob, std::string_view message,
                                   std::span<const std::uint8_t> signature);

}  // namespace lc
