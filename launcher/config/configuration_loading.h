#pragma once
// Builds the launcher model once at start-up from the configuration document,
// the player's settings file, the registry store and the cached content
// document, in that order, so that each later source wins over the earlier.
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "launcher/config/launcher_model.h"

namespace lc {

// The game folder a new player starts with, and the one the settings dialog
// offers to go back to.
inline constexpr wchar_t kDefaultGamePath[] = L"C:\\Games\\Trevalon Online";

// Where normal mode reads the player's own state. The product uses
// defaultConfigurationPlaces(); tests point every member at private places.
struct ConfigurationPlaces {
    std::filesystem::path settingsFile;  // "settings.json"
    std::filesystem::path cacheFile;     // "launcher-api.json"
    std::wstring registryKey;            // under HKEY_CURRENT_USER
};

// The per-user "settings.json", "launcher-api.json" and the launcher's key.
// Resolving them creates the per-user data folder.
ConfigurationPlaces defaultConfigurationPlaces();

// The configuration document compiled into the launcher; with preview it
// also names a game folder and carries two test servers instead of the main
// one (used by the isolated test copy).
nlohmann::json builtInLauncherDocument(bool preview);

// Resets model and fills it. rootFolder is the folder of the running
// launcher; isolated mode reads "config/launcher.json" there, takes
// isolatedSettings as the player's settings and reads nothing of the
// player's own state. Throws only the JSON library's type errors for a
// configuration file of isolated mode whose members have the wrong type.
void loadLauncherConfiguration(LauncherModel& model, const std::filesystem::path& rootFolder, bool isolated,
                               const nlohmann::json& isolatedSettings);
// The same with normal mode's places given.
void loadLauncherConfiguration(LauncherModel& model, const std::filesystem::path& rootFolder, bool isolated,
                               const nlohmann::json& isolatedSettings, const ConfigurationPlaces& places);

}  // namespace lc
