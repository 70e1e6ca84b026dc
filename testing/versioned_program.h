#pragma once
// Copies of the stand-in program that carry a chosen file version and an
// exact size, as a release installer does: the version resource is written
// into the copy, and bytes appended after the image (which Windows never
// maps) bring it to the size.
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace lc::testing {

// Packs a.b.c.d the way a file version reads: a << 48 | b << 32 | c << 16 | d.
constexpr std::uint64_t packedVersion(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d = 0)
{
    return std::uint64_t{a} << 48 | std::uint64_t{b} << 32 | std::uint64_t{c} << 16 | d;
}

// The smallest version resource, as GetFileVersionInfoW also hands it back:
// the VS_VERSIONINFO header with its key, then the fixed file information
// (file and product version both `version`), no string tables.
std::vector<unsigned char> versionInfoBlock(std::uint64_t version, DWORD signature = VS_FFI_SIGNATURE);

// Writes the stand-in with file version `version` to target; when size is
// above the result's length, pattern bytes are appended up to size. Throws
// when size is below the program's own length.
void writeVersionedProgram(const std::filesystem::path& target, std::uint64_t version, std::uint64_t size = 0);

}  // namespace lc::testing
