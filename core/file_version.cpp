/*
 * Loads a file's version block and packs its fixed version into one integer, with 0 for every
 * failure.
 */
#include "core/file_version.h"

#include <windows.h>

#include <vector>

namespace lc {

std::uint64_t fileVersionFromInfo(const void* info)
{
    void* block = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info, L"\\", &block, &length) || !block || length < sizeof(VS_FIXEDFILEINFO)) return 0;
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(block);
    if (fixed->dwSignature != VS_FFI_SIGNATURE) return 0;
    return static_cast<std::uint64_t>(fixed->dwFileVersionMS) << 32 | fixed->dwFileVersionLS;
}

std::uint64_t fileVersion(const std::filesystem::path& path)
{
    constexpr DWORD kLargest = 1048576;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0 || size > kLargest) return 0;
    std::vector<unsigned char> info(size, 0);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, info.data())) return 0;
    return fileVersionFromInfo(info.data());
}

}  // namespace lc
