#pragma once
// Readers of single members of a downloaded launcher content document. Each
// one checks its member completely and names the key in its message; a
// missing member or a member of the wrong JSON shape fails with the JSON
// library's own error.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace lc {

// object[key] as an array of at most maxRows rows, else
// "Invalid launcher array: <key>".
const nlohmann::json& launcherArray(const nlohmann::json& object, const char* key, std::size_t maxRows);
nlohmann::json& launcherArray(nlohmann::json& object, const char* key, std::size_t maxRows);

// object[key] as a JSON integer (signed or unsigned, never a fraction) within
// [minimum, maximum]; the bounds fit 32 bits.
int32_t launcherInteger(const nlohmann::json& object, const char* key, int64_t minimum, int64_t maximum);

// object[key] as UTF-8 text of at most maxUnits UTF-16 units, free of control
// bytes and DEL, empty only when allowEmpty.
std::string launcherText(const nlohmann::json& object, const char* key, std::size_t maxUnits, bool allowEmpty);

// object[key] as an http(s) URL of at most 2048 units, or empty.
std::wstring launcherUrl(const nlohmann::json& object, const char* key);

// object["color"] as "#" and six hexadecimal digits, letter case kept.
std::wstring launcherColor(const nlohmann::json& object);

}  // namespace lc
