#pragma once
// Image files the help-image tests pick as the player's, encoded by the
// imaging component of the system under test.
#include <cstdint>
#include <filesystem>

namespace lc::testing {

enum class ImageFormat { Png, Jpeg };

// width x height pixels of one grey value (rows of a gradient for PNG, so
// that two shades give files of different content).
void writeImage(const std::filesystem::path& path, uint32_t width, uint32_t height, uint8_t shade,
                ImageFormat format = ImageFormat::Png);

}  // namespace lc::testing
