/*
 * Decides whether a model should start through the built-in starter, and prepares a changed copy
 * if so. The settings are tested first; only then are paths normalised, short names expanded and
 * the executable compared as text with the known programs in the game folder. File identity is
 * consulted only for an executable stored with the long-path prefix.
 */
#include "launcher/launch/starter_profile.h"

#include <windows.h>

#include <array>
#include <filesystem>

#include "core/path_case.h"
#include "core/path_forms.h"
#include "launcher/launch/file_identity.h"

namespace lc {
namespace {

namespace fs = std::filesystem;

// Programs that count as the profile's own, in the order they are tried.
constexpr std::array<std::wstring_view, 3> kProfilePrograms{L"tvlstarter.exe", L"qrdstarter.exe", L"gta_sa.exe"};

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";

// A letter, ":" and a separator.
bool isDriveAbsolute(const fs::path& path)
{
    return splitPathRoot(path.native()).kind == PathRootKind::Drive;
}

// A network share or a long-path or device root, read as text: the
// library's root name of "\\server\share\x" is empty under MinGW.
bool hasNetworkOrDeviceRoot(const fs::path& path)
{
    const PathRootKind kind = splitPathRoot(path.native()).kind;
    return kind != PathRootKind::None && kind != PathRootKind::Drive;
}

}  // namespace

std::wstring expandLongPath(const std::wstring& path)
{
    // Generated short names contain a tilde, so a path without one is returned without asking the
    // file system.
    if (path.find(L'~') == std::wstring::npos) return path;
    const DWORD needed = GetLongPathNameW(path.c_str(), nullptr, 0);
    if (needed == 0) return path;
    std::wstring buffer(needed, L'\0');
    const DWORD length = GetLongPathNameW(path.c_str(), buffer.data(), needed);
    // The first call counts the terminating NUL and a successful second one does not, so success
    // means a length below needed. Anything else, such as a path that changed between the calls,
    // falls back to the input.
    if (length == 0 || length >= needed) return path;
    buffer.resize(length);
    return buffer;
}

bool starterProfileApplies(const LauncherModel& model, const OfficialManifestTest& isOfficialManifestUrl)
{
    if (model.gamePath.empty()) return false;
    if (model.settings.value("launchProfile", std::string()) != kStarterLaunchProfile) return false;
    if (!model.settings.value("manifestPath", std::string()).empty()) return false;
    if (!isOfficialManifestUrl(model.settings.value("gameManifestUrl", std::string()))) return false;
    // No executable chosen counts as a match, and applyStarterProfile then supplies the starter's
    // path.
    if (model.executable.empty()) return true;

    const fs::path normalExe = lexicallyNormalPath(model.executable);
    const std::wstring fileName = normalExe.filename().native();
    // Windows expands only paths that exist. Unless the file name itself looks short, just the
    // folder is expanded, so a missing program does not keep its folder in short form.
    const std::wstring longExe = fileName.find(L'~') != std::wstring::npos
                                     ? expandLongPath(normalExe.native())
                                     : (fs::path(expandLongPath(normalExe.parent_path().native())) / fileName).native();
    const fs::path longGame = expandLongPath(lexicallyNormalPath(model.gamePath).native());

    const fs::path storedExe(model.executable);
    const bool prefixed = longExe.starts_with(kLongPrefix) && isDriveAbsolute(longGame);
    const fs::path storedParent = storedExe.parent_path();
    // A name without a folder, or with only ".\" before it, is taken as relative to the game
    // folder, provided the game path itself is rooted.
    const bool bareName = (isDriveAbsolute(longGame) || hasNetworkOrDeviceRoot(longGame)) &&
                          !storedExe.has_root_name() && !storedExe.has_root_directory() &&
                          (storedParent.empty() || storedParent.native() == L".");

    for (std::wstring_view name : kProfilePrograms) {
        const std::wstring candidate = (longGame / name).native();
        if (bareName && samePathText(normalExe.native(), name)) return true;
        if (samePathText(longExe, candidate)) return true;
        // Past the four prefix characters, \\?\C:\Game\gta_sa.exe equals C:\Game\gta_sa.exe as
        // text. The prefix bypasses normal path parsing, so both folders must also be the same
        // object, and that answer is final.
        if (prefixed && samePathText(std::wstring_view(longExe).substr(kLongPrefix.size()), candidate))
            return sameFileObjectOrFalse(storedParent, fs::path(model.gamePath));
    }
    return false;
}

LauncherModel applyStarterProfile(const LauncherModel& model, const OfficialManifestTest& isOfficialManifestUrl)
{
    LauncherModel copy = model;
    if (!starterProfileApplies(model, isOfficialManifestUrl)) return copy;
    copy.executable = (fs::path(model.gamePath) / kStarterFileName).native();
    copy.arguments = kStarterArguments;
    // The built-in template has no stream option; this setting makes starterArguments append it.
    copy.settings["streamMode"] = true;
    return copy;
}

}  // namespace lc
