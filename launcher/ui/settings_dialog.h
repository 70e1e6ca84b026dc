#pragma once
// The settings dialog's scroll range, and the texts of its two list rows,
// read from the settings document as the painter shows them; they never throw.
#include <string>

#include <nlohmann/json.hpp>

namespace lc {

// The page scrolls from 0 to here, where the help section ends it.
inline constexpr float kSettingsScrollMax = 4477.0f;

// "speedLimit" n as "n Мбит/с"; absent, 0 or not an integer: "Без ограничений".
std::wstring speedLimitLabel(const nlohmann::json& settings);
// "gpuName" as text; absent, not a text or not UTF-8: "Автоматически".
std::wstring graphicsCardLabel(const nlohmann::json& settings);

}  // namespace lc
