#pragma once
// The game client's graphics settings, "trevalon/bnv_cr.json": a JSON object
// the client writes and recreates with its defaults when it is absent.
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace lc {

inline constexpr uint64_t kMaxGraphicsSettingsSize = 1048576;

std::filesystem::path graphicsSettingsPath(const std::filesystem::path& gameFolder);

// The whole text; a file above the size limit raises
// "Файл настроек графики имеет недопустимый размер" without being read.
std::string readGraphicsSettingsText(const std::filesystem::path& path);

// The whole text as one JSON value followed only by white space, no
// comments; a discarded value when it is not.
nlohmann::json parseJsonStrictly(const std::string& text);

}  // namespace lc
