#pragma once
// Signs launcher release records the way the release service does: an
// ECDSA P-256 key pair (the run's own, whose public half the build carries,
// or a fresh one no build trusts) and the record's signed text, written here
// from the record format rather than taken from the product, so that a
// product reading a different text fails against these records.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/unique_resource.h"

namespace lc::testing {

class ReleaseSigner {
public:
    // The key tools/test.sh made for this run (LC_TEST_RELEASE_KEY) and
    // configured the build with.
    static ReleaseSigner ofRun();
    // A new pair made by CNG in this process.
    static ReleaseSigner generated();

    // 144 lower-case hex digits of the CNG public blob.
    const std::string& publicKeyHex() const { return publicKeyHex_; }
    // 128 lower-case hex digits: r then s of a signature over SHA-256(message).
    std::string sign(std::string_view message) const;
    // {"schemaVersion": 2, "version", "size", "sha256", "signature"} signed
    // over those three values.
    nlohmann::json record(std::string_view version, std::uint64_t size, std::string_view sha256) const;

private:
    ReleaseSigner(UniqueBCryptAlgorithm algorithm, UniqueBCryptKey key);

    UniqueBCryptAlgorithm algorithm_;  // declared first: the key goes before its provider
    UniqueBCryptKey key_;
    std::string publicKeyHex_;
};

// The signed text of a release record.
std::string releaseRecordText(std::string_view version, std::uint64_t size, std::string_view sha256);

}  // namespace lc::testing
