#pragma once
// Unpacking of gzip-packed game objects. The output is capped by the size the
// manifest gives, so a hostile or damaged object cannot fill the disk.
#include <atomic>
#include <cstdint>
#include <filesystem>

namespace lc {

// Writes the single gzip member of packedPath to outputPath; throws unless it
// inflates to exactly expectedSize bytes and nothing follows the member.
void gunzipFile(const std::filesystem::path& packedPath, const std::filesystem::path& outputPath,
                std::uint64_t expectedSize, const std::atomic<bool>& cancel);

}  // namespace lc
