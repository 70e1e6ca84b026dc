/*
 * Gathers check verdicts in a JSON array and turns them into a report file and an exit code, both
 * resting on the count of failedSmokeCases.
 */
#include "launcher/selfcheck/smoke_cases.h"

#include <string>

#include "core/files.h"

namespace lc {

void recordSmokeCase(nlohmann::json& cases, std::string_view name, bool passed)
{
    // push_back turns a null value into an array, so the first record needs no set-up.
    cases.push_back({{"name", std::string(name)}, {"passed", passed}});
}

std::size_t failedSmokeCases(const nlohmann::json& cases)
{
    std::size_t failed = 0;
    if (!cases.is_array()) return failed;
    for (const auto& entry : cases) {
        const auto passed = entry.find("passed");
        // A record without a boolean verdict cannot count as passed.
        if (passed == entry.end() || !passed->is_boolean() || !passed->get<bool>()) ++failed;
    }
    return failed;
}

int writeScenarioReport(const std::filesystem::path& path, std::string_view mode, const nlohmann::json& cases,
                        bool withPassed)
{
    // Anything but an array becomes an empty list: 0 checks, 0 failed and exit code 0.
    const nlohmann::json list = cases.is_array() ? cases : nlohmann::json::array();
    const std::size_t failed = failedSmokeCases(list);
    nlohmann::json report = {
        {"checks", list.size()}, {"failed", failed}, {"mode", std::string(mode)}, {"cases", list}};
    // Each record counts as failed or passed: 5 cases with 2 failed give 3.
    if (withPassed) report["passed"] = list.size() - failed;
    writeJsonAtomic(path, report);
    return failed == 0 ? 0 : 1;
}

}  // namespace lc
