/*
 * Builds the folders an installed launcher uses and tells whether the current user's registration
 * points at the default install root. Every lookup goes through InstalledLauncherPlaces, whose
 * empty members fall back to the shell's folders and the real key, so one places value redirects
 * folders and registry together.
 */
#include "launcher/launch/installed_launcher.h"

#include <windows.h>

#include <vector>

#include "core/text.h"
#include "core/unique_resource.h"
#include "launcher/launch/file_identity.h"

namespace fs = std::filesystem;

namespace lc {
namespace {

constexpr DWORD kLongestLocationBytes = 65536;

}  // namespace

const KnownFolderLookup& InstalledLauncherPlaces::folders() const
{
    // Static because a reference is returned: the fallback has to outlive the call.
    static const KnownFolderLookup shell = shellKnownFolder;
    return knownFolders ? knownFolders : shell;
}

std::wstring InstalledLauncherPlaces::key() const
{
    return registrationKey.empty() ? std::wstring(kLauncherRegistrationKey) : registrationKey;
}

fs::path releaseFolder(std::string_view versionText, const InstalledLauncherPlaces& places)
{
    return defaultInstallFolder(places.folders()) / L"releases" / utf8ToWide(versionText);
}

fs::path launcherUpdatesFolder(const InstalledLauncherPlaces& places)
{
    return userDataFolder(places.folders()) / L"launcher-updates";
}

bool isRegisteredInstallRoot(const InstalledLauncherPlaces& places) noexcept
{
    try {
        // The 32-bit view is the one the installer writes.
        const std::wstring key = places.key();
        HKEY raw = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &raw) != ERROR_SUCCESS)
            return false;
        const UniqueRegistryKey opened(raw);
        // 65536 / 2 + 1 = 32769 units, so a value of the full 65536 bytes puts its terminator at
        // index 32768, the spare one.
        std::vector<wchar_t> buffer(kLongestLocationBytes / sizeof(wchar_t) + 1, L'\0');
        DWORD type = 0;
        DWORD bytes = kLongestLocationBytes;
        if (RegQueryValueExW(opened.get(), L"InstallLocation", nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                             &bytes) != ERROR_SUCCESS ||
            type != REG_SZ)
            return false;
        // The stored text need not end in a terminator; the spare unit does.
        buffer[bytes / sizeof(wchar_t)] = L'\0';
        const std::wstring location(buffer.data());
        if (location.empty()) return false;
        // Compared as file objects, not as text, so another spelling of the same folder still
        // matches.
        return sameFileObjectOrFalse(fs::path(location), defaultInstallFolder(places.folders()));
    } catch (...) {
        return false;
    }
}

nlohmann::json restartRequestDocument(std::string_view version, std::uint32_t pid)
{
    return nlohmann::json{{"pid", pid}, {"version", std::string(version)}};
}

}  // namespace lc
