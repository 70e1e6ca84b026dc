/*
 * Signs release records with a CNG key pair that is either read from a hex file or generated. Both
 * ways end in the private constructor, which exports the public half once as hex. record() builds
 * the signed text from its three values, and sign() hashes that text and returns the signature as
 * hex. Failed CNG calls throw through check, so a half-built signer is never returned.
 */
#include "testing/release_signer.h"

#include <windows.h>

#include <bcrypt.h>

#include <stdexcept>
#include <vector>

#include "core/sha256.h"
#include "testing/loopback.h"
#include "testing/temp_folder.h"

namespace lc::testing {

namespace {

// An NTSTATUS is negative for warnings and errors alike, so both throw.
void check(NTSTATUS status, const char* what)
{
    if (status < 0) throw std::runtime_error(std::string("release signer: ") + what + " failed");
}

// Two digits make one byte: "0aff" becomes 0x0a, 0xff. An odd length is refused first, as the last
// digit would have no partner.
std::vector<unsigned char> bytesOfHex(std::string_view hex)
{
    if (hex.size() % 2 != 0) throw std::runtime_error("release signer: odd hex text");
    std::vector<unsigned char> bytes(hex.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(std::stoul(std::string(hex.substr(2 * i, 2)), nullptr, 16));
    return bytes;
}

UniqueBCryptAlgorithm openEcdsaP256()
{
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    check(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0), "opening ECDSA_P256");
    return UniqueBCryptAlgorithm(algorithm);
}

}  // namespace

ReleaseSigner::ReleaseSigner(UniqueBCryptAlgorithm algorithm, UniqueBCryptKey key)
    : algorithm_(std::move(algorithm)), key_(std::move(key))
{
    // The first export has no buffer and only reports the size. For P-256 that is an 8-byte header
    // plus X and Y of 32 bytes each: 72 bytes, or 144 hex digits.
    ULONG size = 0;
    check(BCryptExportKey(key_.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, nullptr, 0, &size, 0), "sizing the public key");
    std::vector<unsigned char> blob(size);
    check(BCryptExportKey(key_.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, blob.data(), size, &size, 0),
          "exporting the public key");
    publicKeyHex_ = hexDigest(blob.data(), size);
}

ReleaseSigner ReleaseSigner::ofRun()
{
    // Line ends after the digits are cut off below; a single "\n" left in place would make the
    // length odd and bytesOfHex would throw.
    std::string hex = readFile(unixPathForWine(requireEnv("LC_TEST_RELEASE_KEY")));
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
    std::vector<unsigned char> blob = bytesOfHex(hex);
    UniqueBCryptAlgorithm algorithm = openEcdsaP256();
    BCRYPT_KEY_HANDLE key = nullptr;
    // The private blob also carries the public point, which is why the constructor can export it
    // from this handle.
    check(BCryptImportKeyPair(algorithm.get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, &key, blob.data(),
                              static_cast<ULONG>(blob.size()), 0),
          "importing the run's key");
    return ReleaseSigner(std::move(algorithm), UniqueBCryptKey(key));
}

ReleaseSigner ReleaseSigner::generated()
{
    UniqueBCryptAlgorithm algorithm = openEcdsaP256();
    BCRYPT_KEY_HANDLE key = nullptr;
    check(BCryptGenerateKeyPair(algorithm.get(), &key, 256, 0), "generating a key");
    // Owned before it is finished, so that the handle is released if the next call fails. The key
    // cannot sign or be exported until it is finalized.
    UniqueBCryptKey owned(key);
    check(BCryptFinalizeKeyPair(owned.get(), 0), "finishing the key");
    return ReleaseSigner(std::move(algorithm), std::move(owned));
}

std::string ReleaseSigner::sign(std::string_view message) const
{
    // sha256Bytes returns hex text, while BCryptSignHash wants the 32 raw bytes.
    std::vector<unsigned char> digest = bytesOfHex(lc::sha256Bytes(message));
    unsigned char signature[64] = {};
    ULONG written = 0;
    check(BCryptSignHash(key_.get(), nullptr, digest.data(), static_cast<ULONG>(digest.size()), signature,
                         sizeof signature, &written, 0),
          "signing");
    if (written != sizeof signature) throw std::runtime_error("release signer: unexpected signature size");
    return hexDigest(signature, sizeof signature);
}

nlohmann::json ReleaseSigner::record(std::string_view version, std::uint64_t size, std::string_view sha256) const
{
    // The signature covers version, size and sha256 but not schemaVersion. Changing one of those
    // three in the returned JSON leaves a signature that no longer matches.
    return {{"schemaVersion", 2},
            {"version", version},
            {"size", size},
            {"sha256", sha256},
            {"signature", sign(releaseRecordText(version, size, sha256))}};
}

std::string releaseRecordText(std::string_view version, std::uint64_t size, std::string_view sha256)
{
    // Each line ends in "\n", the last one too, and the size is plain decimal. A single different
    // byte here changes the digest and so breaks verification.
    return "TREVALON Launcher Release v2\n" + std::string(version) + "\n" + std::to_string(size) + "\n" +
           std::string(sha256) + "\n";
}

}  // namespace lc::testing
