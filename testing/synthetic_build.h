#pragma once
// Synthetic game builds for end-to-end installs against the run's nginx
// mirror: a few hundred files of deterministic content (small and large,
// some gzip-packed), a following build that changes, adds and removes files,
// and their publication as objects plus a manifest document.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "testing/loopback.h"

namespace lc::testing {

struct SyntheticFile {
    std::string path;
    std::string content;
    bool gzip = false;  // published as a gzip-packed object
};

struct SyntheticRemoval {
    std::string path;
    std::string sha256;  // the content an install may remove
};

struct SyntheticBuild {
    std::string version;
    std::vector<SyntheticFile> files;
    std::vector<SyntheticRemoval> removed;
    bool bundled = false;  // small objects are also offered in object bundles

    const SyntheticFile* find(std::string_view path) const;
};

struct SyntheticRecipe {
    std::vector<std::string> fixedPaths;  // small files every build holds (start files, for example)
    std::size_t generatedFiles = 300;     // "data/synth/..." files of 1 byte to 48 KiB
    std::size_t largeFiles = 2;           // large enough for four-range downloads
    std::size_t largeSize = 5u << 20;
    // "data/empty/..." files of 0 bytes (the last one gzip-packed), listed
    // after the fixed files.
    std::size_t emptyFiles = 3;
};

// Deterministic bytes for one (path, generation); a new generation gives new
// bytes of a possibly different size.
std::string syntheticContent(std::string_view path, std::uint32_t generation, std::size_t size);

std::string gzipBytes(std::string_view bytes);

SyntheticBuild firstBuild(const SyntheticRecipe& recipe, std::string version);

// Every fifth generated file and one large file changed, `added` files new,
// `dropped` files gone (listed as removals with the digests they had). Empty
// files change both ways: the first empty file gets content, the last kept
// generated file becomes empty, and one new empty file is added.
SyntheticBuild nextBuild(const SyntheticBuild& previous, std::string version, std::uint32_t generation,
                         std::size_t added = 20, std::size_t dropped = 15);

// Writes every object (named "<digest>.bin" or "<packed digest>.gz") under
// objectsFolder of the mirror folder and the manifest document at
// manifestFile; returns the manifest text. File URLs are the mirror's https
// addresses.
std::string publishBuild(const MirrorFolder& mirror, std::string_view objectsFolder, std::string_view manifestFile,
                         const SyntheticBuild& build);

// The manifest text alone, for objects published under urlBase.
std::string manifestText(const SyntheticBuild& build, const std::string& urlBase);

// Objects of one bundle at most, and the largest object a bundle takes.
inline constexpr std::size_t kObjectsPerBundle = 40;
inline constexpr std::size_t kMaxBundledObject = 131072;

}  // namespace lc::testing
