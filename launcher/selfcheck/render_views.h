#pragma once
// The render mode: one frame of the native interface in a chosen state,
// drawn off-screen and saved as a PNG picture.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "launcher/app/app.h"
#include "launcher/app/launcher_options.h"

namespace lc {

// The nickname effect starts at this fixed time, so that a picture of it is
// the same on every run.
inline constexpr std::uint64_t kEffectStartMs = 100000;

// Puts app into the state the view names ("main", "queue", "settings",
// "settings-old", "settings-bottom", "settings-launch", "accounts", "login",
// "packages", "privacy", "privacy-end", "support-report", "help",
// "nickname", "main-live" or any "easter-" name); any other name is the
// main screen as loaded. The "easter-" views show the nickname effect
// effectMs after its start; they need app.renderer to be the picture's.
void setUpView(App& app, std::wstring_view view, int effectMs);

// Makes an off-screen renderer of width x height pixels app's renderer.
void useOffscreenRenderer(App& app, int width, int height);
// Draws one frame with the effect and saves it to path as a PNG picture.
void savePicture(App& app, const std::filesystem::path& path);

// The "--render" mode: the view of the options drawn at their size; 0.
int renderMode(App& app, const LauncherOptions& options);

}  // namespace lc
