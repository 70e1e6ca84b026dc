#include "launcher/launch/starter_profile.h"

#include <windows.h>

#include <array>
#include <filesystem>

#include "launcher/launch/file_identity.h"
#include "core/path_forms.h"

namespace lc {
namespace {

namespace fs = std::filesystem;

// Programs that count as the profile's own, in the order they are tried.
constexpr std::array<std::wstring_view, 3> kProfilePrograms{L"tvlstarter.exe", L"qrdstarter.exe", L"gta_sa.exe"};

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";

// Windows compares file names ordinally without case; the locale must not
// decide whether two paths name one program.
bool sameText(std::wstring_view a, std::wstring_view b)
{
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

bool isSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// A letter, ":" and a separator, with exactly the letter and ":" as root name.
bool isDriveAbsolute(const fs::path& path)
{
    const std::wstring& text = path.native();
    if (text.size() < 3) return false;
    const bool letter = (text[0] >= L'A' && text[0] <= L'Z') || (text[0] >= L'a' && text[0] <= L'z');
    return letter && text[1] == L':' && isSeparator(text[2]) && path.root_name().native().size() == 2;
}

bool hasNetworkOrDeviceRoot(const fs::path& path)
{
    const std::wstring root = path.root_name().native();
    return root.size() > 2 && isSeparator(root[0]) && isSeparator(root[1]);
}

}  // namespace

std::wstring expandLongPath(const std::wstring& path)
{
    if (path.find(L'~') == std::wstring::npos) return path;
    const DWORD needed = GetLongPathNameW(path.c_str(), nullptr, 0);
    if (needed == 0) return path;
    std::wstring buffer(needed, L'\0');
    const DWORD length = GetLongPathNameW(path.c_str(), buffer.data(), needed);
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
    if (model.executable.empty()) return true;

    const fs::path normalExe = lexicallyNormalPath(model.executable);
    const std::wstring fileName = normalExe.filename().native();
    const std::wstring longExe = fileName.find(L'~') != std::wstring::npos
                                     ? expandLongPath(normalExe.native())
                                     : (fs::path(expandLongPath(normalExe.parent_path().native())) / fileName).native();
    const fs::path longGame = expandLongPath(lexicallyNormalPath(model.gamePath).native());

    const fs::path storedExe(model.executable);
    const bool prefixed = longExe.starts_with(kLongPrefix) && isDriveAbsolute(longGame);
    const fs::path storedParent = storedExe.parent_path();
    const bool bareName = (isDriveAbsolute(longGame) || hasNetworkOrDeviceRoot(longGame)) &&
                          !storedExe.has_root_name() && !storedExe.has_root_directory() &&
                          (storedParent.empty() || storedParent.native() == L".");

    for (std::wstring_view name : kProfilePrograms) {
        const std::wstring candidate = (longGame / name).native();
        if (bareName && sameText(normalExe.native(), name)) return true;
        if (sameText(longExe, candidate)) return true;
        if (prefixed && sameText(std::wstring_view(longExe).substr(kLongPrefix.size()), candidate))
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
    copy.settings["streamMode"] = true;
    return copy;
}

}  // namespace lc
