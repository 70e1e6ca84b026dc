/*
 * Lowers four values in the text of config.dat while the performance mode is on and puts the
 * recorded ones back once it is off. A run reads the config and the JSON state, edits a copy of
 * the text in memory key by key, and writes only if that text changed. The state reaches the disk
 * before the config, so a run cut short between the two still has the player's values on record.
 * When the mode is off, the state is deleted last, after the config is settled.
 */
#include "launcher/launch/crowd_render_profile.h"

#include <windows.h>

#include <array>
#include <cstdlib>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/files.h"
#include "core/win_error.h"
#include "launcher/launch/game_file_guards.h"
#include "launcher/launch/game_file_write.h"
#include "launcher/launch/graphics_settings_file.h"
#include "launcher/launch/prepared_file.h"
#include "launcher/launch/starter_profile.h"

namespace lc {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kMaxConfigSize = 65536;
constexpr uint64_t kMaxStateSize = 1024;
constexpr std::string_view kDrawDistance = "LOD_DIST";
constexpr std::string_view kLowDrawDistance = "160.000000";
// What the launcher wrote for the draw distance before it recorded
// "appliedLOD" in the state.
constexpr std::string_view kOlderDrawDistance = "210.000000";
constexpr const char* kAppliedLod = "appliedLOD";

struct RenderSetting {
    std::string_view key;
    // Compared and written as exact text: "160.0" in the file is not taken for "160.000000".
    std::string_view lowered;
};
constexpr std::array<RenderSetting, 4> kSettings{{
    {"POSTPROCESSING", "FALSE"},
    {"EFFECTS", "FALSE"},
    {"SHADOWS", "FALSE"},
    {kDrawDistance, kLowDrawDistance},
}};

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Takes digits with at most one point, so a sign, an exponent, "inf" or "nan" is refused before
// strtof could accept it. A lone "." has no digit and fails too.
bool isFixedNotation(std::string_view text)
{
    size_t digits = 0;
    size_t points = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.' && points == 0)
            ++points;
        else
            return false;
    }
    return digits > 0;
}

std::optional<std::string> savedString(const nlohmann::json& saved, std::string_view key)
{
    const auto found = saved.find(key);
    if (found == saved.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// The position is valid only for the text it was found in. Putting "FALSE" over "TRUE" shifts
// everything behind it by one byte, which is why the caller searches the edited text again for
// each key.
void replaceValue(std::string& text, const ConfigValue& found, std::string_view value)
{
    text.replace(found.position, found.value.size(), value);
}

}  // namespace

std::optional<ConfigValue> findConfigValue(std::string_view text, std::string_view key)
{
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    std::optional<ConfigValue> result;
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = text.size();
        size_t at = lineStart;
        // Advanced before the checks below, since their "continue" would otherwise read the same
        // line forever.
        lineStart = lineEnd + 1;
        while (at < lineEnd && isBlank(text[at])) ++at;
        const std::string_view rest = text.substr(at, lineEnd - at);
        if (rest.empty() || !rest.starts_with(key)) continue;
        // The key has to end at a blank, or "EFFECTS" would also match a line that starts with
        // "EFFECTS2".
        if (rest.size() > key.size() && !isBlank(rest[key.size()])) continue;

        size_t valueStart = at + key.size();
        while (valueStart < lineEnd && isBlank(text[valueStart])) ++valueStart;
        if (valueStart == lineEnd || result) return std::nullopt;  // no value, or the key twice
        // The value stops at a blank or a carriage return, so a CRLF line end and anything after
        // the value survive a replacement.
        size_t valueEnd = valueStart;
        while (valueEnd < lineEnd && !isBlank(text[valueEnd]) && text[valueEnd] != '\r') ++valueEnd;
        result = ConfigValue{valueStart, std::string(text.substr(valueStart, valueEnd - valueStart))};
    }
    return result;
}

bool isKnownRenderValue(std::string_view key, std::string_view value)
{
    if (key != kDrawDistance) return value == "TRUE" || value == "FALSE";
    if (!isFixedNotation(value)) return false;
    const float distance = std::strtof(std::string(value).c_str(), nullptr);
    // 160 itself is excluded, so the launcher's own lowered distance is never recorded as the
    // player's. 210 passes, which is why the caller has to recognise the older launcher's value
    // separately.
    return distance > 160.0f && distance <= 10000.0f;
}

void applyCrowdRenderProfile(const LauncherModel& model, const TweakSeams& seams)
{
    if (model.settings.value("launchProfile", std::string()) != kStarterLaunchProfile) return;
    // An empty folder would be taken as the current directory.
    if (model.gamePath.empty()) return;

    const fs::path folder = model.gamePath;
    const fs::path config = folder / L"trevalon" / L"config.dat";
    const fs::path statePath = folder / L".launcher-crowd-render.json";
    const bool on = model.settings.value("crowdPerformance", false);

    checkGraphicsPath(statePath, true);
    const bool hadState = isRegularGameFile(statePath);
    // Switched off with no state means there is nothing to put back.
    if (!on && !hadState) return;
    checkGraphicsPath(config, true);
    if (!isRegularGameFile(config)) return;
    if (fileStatus(config).size > kMaxConfigSize || seams.gameRunsIn(folder)) return;

    nlohmann::json saved = nlohmann::json::object();
    if (hadState) {
        if (fileStatus(statePath).size > kMaxStateSize) return;
        saved = parseJsonStrictly(readFileText(statePath));
        if (!saved.is_object()) return;
    }

    const std::string before = readFileText(config);
    std::string after = before;
    // With no state, or one without the marker, the older 210 is assumed. A first run with the
    // mode on then adds the marker below, so a later switch-off looks for 160.
    const std::string_view appliedLod = saved.contains(kAppliedLod) ? kLowDrawDistance : kOlderDrawDistance;
    bool dirty = false;

    for (const auto& setting : kSettings) {
        // A key that is missing, duplicated or without a value is skipped alone; the other
        // settings are still handled.
        const std::optional<ConfigValue> found = findConfigValue(after, setting.key);
        if (!found) continue;
        const bool isDistance = setting.key == kDrawDistance;
        const std::optional<std::string> recorded = savedString(saved, setting.key);
        if (on) {
            // An already lowered value is not recorded, or "FALSE" would replace the player's
            // "TRUE" in the state on the second start.
            if (found->value == setting.lowered || !isKnownRenderValue(setting.key, found->value)) continue;
            // The file still holds the distance an older launcher wrote and
            // the player's own value is already on record.
            const bool keepSaved =
                isDistance && found->value == appliedLod && recorded && isKnownRenderValue(setting.key, *recorded);
            if (isDistance && appliedLod != kLowDrawDistance) {
                // Only the presence of this key is read back, not its number.
                saved[kAppliedLod] = 160;
                dirty = true;
            }
            // A value changed since the last start replaces the recorded one. With 210.000000 in
            // the file, 500.000000 on record and no marker, the 500 is kept; with the marker
            // present, 210 counts as the player's new choice.
            if (!keepSaved && recorded != found->value) {
                saved[std::string(setting.key)] = found->value;
                dirty = true;
            }
            replaceValue(after, *found, setting.lowered);
        } else {
            const std::string_view written = isDistance ? appliedLod : setting.lowered;
            // A value that no longer matches what was written was changed by someone else and
            // stays. The recorded text is checked again because it comes from a file.
            if (recorded && found->value == written && isKnownRenderValue(setting.key, *recorded))
                replaceValue(after, *found, *recorded);
        }
    }

    if (after != before) {
        // The client wrote the file meanwhile: leave it to the next start.
        if (seams.gameRunsIn(folder) || !fileHoldsExactly(config, before)) return;
        // A dirty state always comes with a changed text, because each path that sets it goes on
        // to replace the value, so no record is lost by writing it only here.
        if (dirty) {
            checkGraphicsPath(fs::path(statePath.native() + L".tmp"), true);
            writeJsonAtomic(statePath, saved);
        }
        const fs::path tmpPath =
            folder / L"trevalon" /
            (L"crowd-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64()) + L".tmp");
        if (!copyFileWritable(config, tmpPath, CopyTarget::New))
            throwLastError("Не удалось подготовить профиль отрисовки");
        PreparedFile tmp(tmpPath);
        checkGraphicsPath(config, false);
        if (!commitPreparedFile(folder, config, tmp, before, after, seams))
            throw std::runtime_error("Не удалось применить настройки отрисовки");
    }
    // The early returns above skip this, so an interrupted switch-off keeps its record for the
    // next start.
    if (!on && hadState) removeFileIfPresent(statePath);
}

}  // namespace lc
