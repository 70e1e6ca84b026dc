#pragma once
// The texts of the settings dialog's two list rows, read from the settings
// document as the painter shows them; they never throw.
#include <string>

#include <nlohmann/json.hpp>

namespace lc {

// "speedLimit" n as "n Мбит/с"; absent, 0 or not an integer: "Без ограничений".
std::wstring speedLimitLabel(const nlohmann::json& settings);
// "gpuName" as text; absent, not a text or not UTF-8: "Автоматически".
std::wstring graphicsCardLabel(const nlohmann::json& settings);

}  // namespace lc
