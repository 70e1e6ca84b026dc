#pragma once
// The settings the polls of the tick read, each with its default, in one
// place for every poll that shares them.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace lc {

// A text setting; fallback when absent or not text.
inline std::string textSetting(const nlohmann::json& settings, const char* key, const char* fallback = "")
{
    const auto found = settings.find(key);
    return found != settings.end() && found->is_string() ? found->get<std::string>() : std::string(fallback);
}

inline bool flagSetting(const nlohmann::json& settings, const char* key)
{
    const auto found = settings.find(key);
    return found != settings.end() && found->is_boolean() && found->get<bool>();
}

// A period given in whole seconds, in ms; the value is taken as it stands.
inline std::uint64_t periodSettingMs(const nlohmann::json& settings, const char* key, std::int64_t defaultSeconds)
{
    const auto found = settings.find(key);
    const std::int64_t seconds =
        found != settings.end() && found->is_number_integer() ? found->get<std::int64_t>() : defaultSeconds;
    return static_cast<std::uint64_t>(seconds) * 1000;
}

// The period of the content poll and of the game-release poll.
inline std::uint64_t apiRefreshMs(const nlohmann::json& settings)
{
    return periodSettingMs(settings, "apiRefreshSeconds", 60);
}

}  // namespace lc
