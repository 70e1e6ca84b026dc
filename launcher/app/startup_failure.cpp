// Whether a failed game session ended before the game itself ever came up.
// Such a failure is usually the entry (the starter, its route to the server),
// not the game files, so the failed-session dialog offers to retry the entry.
#include <array>

#include <nlohmann/json.hpp>

#include "launcher/app/app.h"

namespace lc {
namespace {

// The starter's two builds; exit code 1 is how both give up before the game.
constexpr std::array<const char*, 2> kStarterNames = {"tvlstarter.exe", "tvlstarter_r.exe"};

bool memberEquals(const nlohmann::json& report, const char* key, const nlohmann::json& value)
{
    const auto found = report.find(key);
    return found != report.end() && *found == value;
}

bool starterGaveUp(const nlohmann::json& report)
{
    const auto name = report.find("processName");
    if (name == report.end() || !report.contains("windowsExitCode")) return false;
    if (!memberEquals(report, "windowsExitCode", "0x00000001")) return false;
    for (const char* starter : kStarterNames)
        if (*name == starter) return true;
    return false;
}

}  // namespace

bool App::isStartupFailure() const
{
    const nlohmann::json& report = sessionReport;
    if (!report.is_object() || !memberEquals(report, "gameProcessPreviouslyObserved", false)) return false;
    if (memberEquals(report, "launcherObservation", "gameStartupTimedOut")) return true;
    // An absent starter failure reads as an empty text, never as a match.
    if (memberEquals(report, "starterFailure", "vornRouteUnavailable")) return true;
    return starterGaveUp(report);
}

}  // namespace lc
