#pragma once
// The player's settings file: the sanitiser every settings document passes
// before it is used, and where the file lives. The writer is
// lc::LauncherModel::save.
#include <array>
#include <filesystem>
#include <initializer_list>

#include <nlohmann/json.hpp>

#include "core/folders.h"

namespace lc {

// The download limits a player can choose, in megabits per second; 0 is
// none.
inline constexpr std::array<int, 7> kSpeedLimitChoices = {0, 1, 5, 10, 25, 50, 100};

// The player's boolean preferences, in the order a reset walks them.
inline constexpr std::array<const char*, 8> kPreferenceFlags = {
    "disableFoliage", "useEnb",         "crowdPerformance", "runAs",
    "hideOnGame",     "directXWrapper", "streamMode",       "replaceHelp",
};

// The "gpuName" of a player who leaves the graphics adapter to the game.
inline constexpr char kAutomaticAdapter[] = "Автоматически";

// "settings.json" in the per-user data folder (the folder is created).
std::filesystem::path settingsFilePath(const KnownFolderLookup& lookup = shellKnownFolder);

// Erases every listed key that is present and breaks the rule; keys that are
// absent stay absent.
template <class Rule>
void eraseInvalidSettings(nlohmann::json& settings, std::initializer_list<const char*> keys, Rule keeps)
{
    for (const char* key : keys) {
        const auto member = settings.find(key);
        if (member != settings.end() && !keeps(*member)) settings.erase(member);
    }
}

// Any JSON in, always an object out: a member of a known key with the wrong
// type or out of its range is dropped, so that readers fall back to their
// default; unknown keys pass untouched. Never throws for any JSON input.
nlohmann::json sanitizeSettings(nlohmann::json settings);

}  // namespace lc
