#include "launcher/launch/crowd_graphics_profile.h"

#include <array>
#include <stdexcept>

#include "core/files.h"
#include "core/launcher_log.h"
#include "launcher/launch/game_file_guards.h"
#include "launcher/launch/graphics_settings_file.h"

namespace lc {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAntiAliasing = "Anti Aliasing";
constexpr std::string_view kVisualFx = "Visual FX Quality";
constexpr std::string_view kAppliedFx = "appliedFx";
constexpr uint64_t kMaxStateSize = 4096;

struct ProfileValue {
    std::string_view key;
    int value;
};
constexpr std::array<ProfileValue, 2> kProfile{{{kAntiAliasing, 1}, {kVisualFx, 0}}};

// The value the launcher applied to a key, as far as the state tells: state
// files written before "appliedFx" was recorded applied 1 to the effects.
int appliedValue(const nlohmann::json& state, const ProfileValue& profile)
{
    if (profile.key != kVisualFx) return profile.value;
    const auto fx = state.find(kAppliedFx);
    return fx != state.end() && *fx == 0 ? 0 : 1;
}

nlohmann::json readState(const fs::path& path)
{
    if (fileStatus(path).size > kMaxStateSize) return nullptr;
    try {
        return parseJsonStrictly(readFileText(path));
    } catch (const std::runtime_error&) {
        return nullptr;
    }
}

// Whether the file still parses to the document the change was computed
// from; a file that no longer parses (or grew past the limit) does not.
bool stillHolds(const fs::path& settings, const nlohmann::json& before)
{
    try {
        const nlohmann::json now = parseJsonStrictly(readGraphicsSettingsText(settings));
        return !now.is_discarded() && now == before;
    } catch (const std::runtime_error&) {
        return false;
    }
}

}  // namespace

bool isValidCrowdProfileState(const nlohmann::json& state)
{
    if (!state.is_object()) return false;
    const auto schema = state.find("schemaVersion");
    const auto values = state.find("values");
    return schema != state.end() && *schema == 1 && values != state.end() && values->is_object() &&
           values->contains(kAntiAliasing) && values->contains(kVisualFx);
}

void applyCrowdProfile(const LauncherModel& model, const TweakSeams& seams)
{
    // An empty folder would be taken as the current directory.
    if (model.gamePath.empty()) return;
    const fs::path folder = model.gamePath;
    const fs::path settings = graphicsSettingsPath(folder);
    const fs::path statePath = folder / L".launcher-crowd-profile.json";

    if (!pathExists(settings)) return;
    checkGraphicsPath(settings, false);
    checkGraphicsPath(statePath, true);
    if (seams.gameRunsIn(folder))
        throw std::runtime_error("Настройки производительности применятся после закрытия игры");

    const nlohmann::json before = parseJsonStrictly(readGraphicsSettingsText(settings));
    if (!before.is_object()) throw std::runtime_error("Не удалось прочитать настройки графики игры");
    nlohmann::json after = before;

    const bool hadState = isRegularGameFile(statePath);
    nlohmann::json state;
    if (hadState) {
        state = readState(statePath);
        if (!isValidCrowdProfileState(state)) {
            logLine("Crowd profile skipped: invalid saved graphics profile");
            return;
        }
    }

    const bool on = model.settings.value("crowdPerformance", false);
    if (on) {
        if (!hadState) {
            state = {{"schemaVersion", 1}, {"values", nlohmann::json::object()}};
            for (const auto& profile : kProfile)
                state["values"][profile.key] = before.contains(profile.key) ? before[profile.key] : nullptr;
        }
        for (const auto& profile : kProfile) after[profile.key] = profile.value;
        const bool needsUpgrade = hadState && !state.contains(kAppliedFx);
        if (after == before && !needsUpgrade) return;
        if (!hadState || needsUpgrade) {
            state[kAppliedFx] = 0;
            checkGraphicsPath(fs::path(statePath.native() + L".tmp"), true);
            writeJsonAtomic(statePath, state);
        }
    } else {
        if (!hadState) return;
        for (const auto& profile : kProfile) {
            const auto current = after.find(profile.key);
            if (current == after.end() || *current != appliedValue(state, profile)) continue;
            const nlohmann::json& saved = state["values"][profile.key];
            if (saved.is_null())
                after.erase(profile.key);
            else
                after[profile.key] = saved;
        }
    }

    // The client may have written the file since it was read: never write
    // over its newer values. The file is looked at after the process test,
    // as close to the write as possible.
    if (seams.gameRunsIn(folder) || !stillHolds(settings, before))
        throw std::runtime_error("Настройки игры изменились. Повторите запуск");

    if (after != before) writeJsonAtomic(settings, after);
    if (!on) removeFileIfPresent(statePath);
}

}  // namespace lc
