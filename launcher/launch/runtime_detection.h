#pragma once
// Whether a Microsoft runtime package the game needs is present: the 32-bit
// libraries the game loads in a usable version, found in the 32-bit system
// folder, the side-by-side store, the registry or, for some libraries, as an
// app-local copy in the game folder, which then decides on its own.
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lc {

// One DWORD value read as RegGetValueW reads it with a view flag
// (RRF_SUBKEY_WOW6432KEY or RRF_SUBKEY_WOW6464KEY); nullopt when the read fails
// or the value is not a DWORD.
using RegistryDwordReader =
    std::function<std::optional<DWORD>(HKEY root, const wchar_t* subKey, const wchar_t* value, DWORD viewFlag)>;
std::optional<DWORD> readRegistryDword(HKEY root, const wchar_t* subKey, const wchar_t* value, DWORD viewFlag);

// Where the tests step in; each empty member is the real call.
struct RuntimeDetectionSeams {
    std::function<std::uint64_t(const std::filesystem::path&)> fileVersion;  // lc::fileVersion
    RegistryDwordReader registryDword;                                       // readRegistryDword
    std::function<UINT(wchar_t* buffer, UINT size)> windowsDirectory;        // GetWindowsDirectoryW

    std::uint64_t versionOf(const std::filesystem::path& path) const;
    std::optional<DWORD> dword(HKEY root, const wchar_t* subKey, const wchar_t* value, DWORD viewFlag) const;
};

// File version a.b.c.d in the packed form lc::fileVersion returns.
constexpr std::uint64_t packedVersion(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d)
{
    return std::uint64_t{a} << 48 | std::uint64_t{b} << 32 | std::uint64_t{c} << 16 | d;
}

struct RuntimeDetectionContext {
    std::filesystem::path sysWow64;    // the Windows folder joined with "SysWOW64"
    std::filesystem::path windows;     // the Windows folder
    std::filesystem::path gameFolder;  // as the caller gave it: may be empty or relative
    RuntimeDetectionSeams seams;
};

// Raises "Не удалось определить системную папку Windows".
std::filesystem::path windowsFolder(const RuntimeDetectionSeams& seams = {});
RuntimeDetectionContext makeRuntimeDetectionContext(const std::filesystem::path& gameFolder,
                                                    RuntimeDetectionSeams seams = {});

// Kinds 0..5 in the order of the runtime package table: DirectX of June 2010,
// runtimes 2008 SP1, 2010 SP1, 2012, v14, .NET Framework 4.8. Raises only the
// errors of x86LibraryPresent (kinds 0 and 4); an unknown kind raises
// std::out_of_range.
bool detectRuntimePackage(const RuntimeDetectionContext& context, std::uint32_t kind);

// A 32-bit i386 DLL that maps as an image and carries a file version of at
// least version. Any failure counts as false.
bool isX86DllAtLeast(const std::filesystem::path& path, std::uint64_t version, const RuntimeDetectionSeams& seams = {});
// Both files of folder; the second is not tested when the first fails.
bool bothX86DllsAtLeast(const std::filesystem::path& folder, const wchar_t* first, const wchar_t* second,
                        std::uint64_t version, const RuntimeDetectionSeams& seams = {});

// A copy of name in an absolute game folder decides alone and must be good,
// else the incompatible-library error names it; without one the SysWOW64
// copy decides. A failed existence test raises FileSystemError "exists".
bool x86LibraryPresent(const std::filesystem::path& sysWow64, const std::filesystem::path& gameFolder,
                       const wchar_t* name, std::uint64_t version, const RuntimeDetectionSeams& seams = {});

bool vc2008RuntimePresent(const std::filesystem::path& windowsFolder, const RuntimeDetectionSeams& seams = {});
bool localVc2012RuntimePresent(const std::filesystem::path& gameFolder);
// A regular file (no folder, no reparse point) of size1 with digest1 or of
// size2 with digest2; any error counts as false.
bool isKnownFileBuild(const std::filesystem::path& path, std::uint64_t size1, const std::string& digest1,
                      std::uint64_t size2, const std::string& digest2);

// The v14 libraries x86LibraryPresent refuses, in table order.
std::vector<std::wstring> missingVc14Libraries(const std::filesystem::path& sysWow64,
                                               const std::filesystem::path& gameFolder,
                                               const RuntimeDetectionSeams& seams = {});

}  // namespace lc
