#pragma once
// The game manifest: the files of a published build, its version, the files
// an install may remove and the two object-bundle lists. Every downloaded or
// local manifest reaches the game folder only through these parsers.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace lc {

// Sizes of installed files and of downloaded objects stop at 64 GiB.
inline constexpr uint64_t kMaxManifestFileSize = 68719476736ull;
inline constexpr size_t kMaxManifestFiles = 100000;
inline constexpr size_t kMaxManifestRemovals = 100000;
inline constexpr size_t kMaxRemovalHashes = 10000;

struct ManifestFile {
    std::string path;          // as the document gives it, '/' or '\' separators
    std::string url;           // empty when the document gives none
    std::string sha256;        // installed file, lower-case hex
    uint64_t size = 0;         // installed file
    std::string compression;   // "none" or "gzip": how the object is packed
    std::string packedSha256;  // object as downloaded, lower-case hex
    uint64_t packedSize = 0;   // object as downloaded
};

struct ManifestRemoval {
    std::string path;                 // as the document gives it
    std::vector<std::string> hashes;  // the file is removed only with one of these digests
};

// Moved, never shared: a move leaves the source's JSON values null.
struct Manifest {
    Manifest() = default;
    Manifest(Manifest&&) noexcept = default;
    Manifest& operator=(Manifest&&) noexcept = default;
    Manifest(const Manifest&) = delete;
    Manifest& operator=(const Manifest&) = delete;

    std::vector<ManifestFile> files;
    std::string version;
    std::vector<ManifestRemoval> removed;
    nlohmann::json bundles = nlohmann::json::array();
    nlohmann::json bundlesExtended = nlohmann::json::array();
    bool multiMirror = false;  // set by the mirror fetch
};

// Checks the whole document; throws on the first fault with its message (or
// the JSON library's error, or WithdrawnGameFileError). The rvalue form
// takes the bundle lists over instead of copying them.
Manifest parseManifest(const nlohmann::json& document);
Manifest parseManifest(nlohmann::json&& document);

// Document text: strict JSON, the checks above, player-owned entries
// dropped, and a version that is never empty.
Manifest parseManifestText(std::string_view text);

}  // namespace lc
