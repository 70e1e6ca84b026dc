#pragma once
// The check of a PNG the player picks for the game's F1 help: a regular file
// of at most 16 MiB that the imaging component opens as PNG, at most 4096
// pixels a side and 8 megapixels, and that decodes whole to 32-bit RGBA.
#include <cstdint>
#include <filesystem>

namespace lc {

inline constexpr uint64_t kMaxUserPngBytes = 16777216;
inline constexpr uint32_t kMaxUserPngSide = 4096;
inline constexpr uint64_t kMaxUserPngPixels = 8388608;

// Raises a runtime error with the player's message when the file does not
// qualify. Safe on any thread, also one with a single-threaded apartment.
void validateUserPng(const std::filesystem::path& path);

}  // namespace lc
