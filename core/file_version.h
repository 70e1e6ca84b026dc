#pragma once
// The fixed file version of an executable as one number whose order is
// version order: major << 48 | minor << 32 | build << 16 | revision.
#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace lc {

// 0 when the file is missing or carries no readable version.
std::uint64_t fileVersion(const std::filesystem::path& path);

// The same from a version-information block as GetFileVersionInfoW fills it.
std::uint64_t fileVersionFromInfo(const void* info);

}  // namespace lc
