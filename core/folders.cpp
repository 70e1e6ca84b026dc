#include "core/folders.h"

#include <windows.h>
#include <shlobj.h>

#include <stdexcept>
#include <string>

#include "core/files.h"
#include "core/unique_resource.h"
#include "core/win_error.h"

namespace fs = std::filesystem;

namespace lc {
namespace {

fs::path localAppData(const KnownFolderLookup& lookup)
{
    fs::path folder = lookup(KnownFolder::LocalAppData);
    if (folder.empty()) throw std::runtime_error("Windows profile folder unavailable");
    return folder;
}

}  // namespace

fs::path shellKnownFolder(KnownFolder folder)
{
    const bool desktop = folder == KnownFolder::Desktop;
    wchar_t* raw = nullptr;
    // The Desktop may be redirected to a folder that does not exist yet; the
    // path is still the one the player sees.
    const HRESULT hr = SHGetKnownFolderPath(desktop ? FOLDERID_Desktop : FOLDERID_LocalAppData,
                                            desktop ? DWORD{KF_FLAG_DONT_VERIFY} : DWORD{0}, nullptr, &raw);
    // Freed whether the call succeeded or not, as its documentation asks.
    const UniqueCoTaskMemory<wchar_t> owned(raw);
    if (FAILED(hr) || !owned) return {};
    return fs::path(owned.get());
}

fs::path userDataFolder(const KnownFolderLookup& lookup)
{
    fs::path folder = localAppData(lookup) / L"TREVALON" / L"Quillard";
    createDirectories(folder);
    return folder;
}

fs::path defaultInstallFolder(const KnownFolderLookup& lookup)
{
    return localAppData(lookup) / L"Programs" / L"TREVALON Launcher";
}

fs::path desktopLauncherPath(const KnownFolderLookup& lookup)
{
    fs::path desktop = lookup(KnownFolder::Desktop);
    if (desktop.empty()) return {};
    return desktop / L"TrevalonLauncher.exe";
}

fs::path launcherExecutablePath()
{
    constexpr DWORD kCapacity = 32768;
    std::wstring buffer(kCapacity, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), kCapacity);
    // A result that fills the buffer was cut short.
    if (length == 0) throwLastError("Cannot resolve launcher executable");
    if (length >= kCapacity) throw std::runtime_error("Cannot resolve launcher executable");
    buffer.resize(length);
    return fs::path(buffer);
}

fs::path launcherFolder()
{
    return launcherExecutablePath().parent_path();
}

}  // namespace lc
