#pragma once
// The runtime block of the launcher content document: launcher settings the
// project sets centrally (starter profile and argument template, game
// manifest URL, the server defaults of the player's options, refresh periods,
// interface texts). New server defaults replace the old ones, but an option
// the player changed away from the old default stays the player's.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "launcher/config/launcher_model.h"

namespace lc {

// The only starter launch profile a runtime block may name.
inline constexpr std::string_view kRuntimeLaunchProfile = "qrdstarter-vorn-v1";

// Checks the whole block and only then writes it into model's settings (and
// its arguments). Throws std::runtime_error, or the JSON library's error for
// a missing member or a text that is not a string; model is unchanged after
// any failure.
void applyLauncherRuntime(LauncherModel& model, const nlohmann::json& runtime);

// Throws unless the template holds "-brenova", "-h {host}", "-p {port}" and
// "-n {nickname}", optionally "-c" and "--launcher", each once, in any order.
void validateStarterArguments(std::string_view argumentTemplate);

// object[key] as a JSON integer within [minimum, maximum].
int64_t runtimeInteger(const nlohmann::json& object, const char* key, int64_t minimum, int64_t maximum);

// object[key] as non-empty UTF-8 text of at most maxUnits UTF-16 units, free
// of control bytes and DEL.
std::string runtimeText(const nlohmann::json& object, const char* key, std::size_t maxUnits);

}  // namespace lc
