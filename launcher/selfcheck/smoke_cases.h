#pragma once
// The case list every scenario mode reports: one record per check in the
// order the checks ran, and the report built from it.
#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lc {

// Appends {"name": name, "passed": passed} to cases (an array, or null).
void recordSmokeCase(nlohmann::json& cases, std::string_view name, bool passed);

// Cases whose "passed" is not true, counted by walking the list.
std::size_t failedSmokeCases(const nlohmann::json& cases);

// Writes the scenario report {"checks", ["passed",] "failed", "mode",
// "cases"} atomically to path and returns the mode's exit code: 1 when any
// case failed, else 0. withPassed adds the count of passed cases.
int writeScenarioReport(const std::filesystem::path& path, std::string_view mode, const nlohmann::json& cases,
                        bool withPassed);

}  // namespace lc
