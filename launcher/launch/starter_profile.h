#pragma once
// The project's own starter: a model configured for the official game build
// that starts the starter, the game or a sister project's starter from its
// game folder is switched to the built-in starter profile. Any other model is
// started exactly as configured.
#include <functional>
#include <string>
#include <string_view>

#include "launcher/config/launcher_model.h"

namespace lc {

inline constexpr std::string_view kStarterLaunchProfile = "qrdstarter-vorn-v1";
inline constexpr std::wstring_view kStarterFileName = L"tvlstarter.exe";
inline constexpr std::wstring_view kStarterArguments = L"-brenova -c -h {host} -p {port} -n {nickname} --launcher";

// Decides whether a UTF-8 manifest address is one of the official ones.
using OfficialManifestTest = std::function<bool(const std::string& url)>;

// True when the starter profile applies to the model. Never fails for an
// unusable path (it simply does not match); a settings value of the wrong
// JSON type raises the JSON library's type error.
bool starterProfileApplies(const LauncherModel& model, const OfficialManifestTest& isOfficialManifestUrl);

// A copy prepared for the starter when the profile applies, else a plain copy.
LauncherModel applyStarterProfile(const LauncherModel& model, const OfficialManifestTest& isOfficialManifestUrl);

// The long form of a path written with a short 8.3 component; any other path,
// or one whose long form cannot be obtained, unchanged.
std::wstring expandLongPath(const std::wstring& path);

}  // namespace lc
