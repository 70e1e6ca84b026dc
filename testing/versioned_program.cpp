#include "testing/versioned_program.h"

#include <windows.h>

#include <cstring>
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "core/unique_resource.h"
#include "testing/fake_program.h"
#include "testing/loopback.h"

namespace lc::testing {

std::vector<unsigned char> versionInfoBlock(std::uint64_t version, DWORD signature)
{
    constexpr wchar_t kKey[] = L"VS_VERSION_INFO";
    // The key is 15 characters and a terminator, 16 * 2 = 32 bytes, so it ends at offset 38 and
    // two zero bytes fill the gap to 40.
    constexpr std::size_t kValueOffset = 40;  // 6 header bytes + 32 key bytes, aligned to 4
    std::vector<unsigned char> block(kValueOffset + sizeof(VS_FIXEDFILEINFO), 0);
    // Total length, value length and type, where type 0 marks a binary value.
    const WORD header[] = {static_cast<WORD>(block.size()), sizeof(VS_FIXEDFILEINFO), 0};
    std::memcpy(block.data(), header, sizeof header);
    std::memcpy(block.data() + 6, kKey, sizeof kKey);
    VS_FIXEDFILEINFO fixed{};
    fixed.dwSignature = signature;
    fixed.dwStrucVersion = 0x10000;
    fixed.dwFileVersionMS = static_cast<DWORD>(version >> 32);
    fixed.dwFileVersionLS = static_cast<DWORD>(version);
    fixed.dwProductVersionMS = fixed.dwFileVersionMS;
    fixed.dwProductVersionLS = fixed.dwFileVersionLS;
    fixed.dwFileOS = VOS_NT_WINDOWS32;
    fixed.dwFileType = VFT_APP;
    std::memcpy(block.data() + kValueOffset, &fixed, sizeof fixed);
    return block;
}

void writeVersionedProgram(const std::filesystem::path& target, std::uint64_t version, std::uint64_t size)
{
    std::filesystem::create_directories(target.parent_path());
    if (!CopyFileW(fakeProgram().c_str(), target.c_str(), FALSE))
        throw std::runtime_error("versioned program: cannot copy the stand-in");
    std::vector<unsigned char> resource = versionInfoBlock(version);
    HANDLE update = BeginUpdateResourceW(target.c_str(), FALSE);
    if (!update) throw std::runtime_error("versioned program: cannot open the copy's resources");
    // The result is kept instead of thrown on at once, because the update handle has to be ended
    // after a failure too.
    const BOOL written = UpdateResourceW(update, RT_VERSION, MAKEINTRESOURCEW(VS_VERSION_INFO),
                                         MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), resource.data(),
                                         static_cast<DWORD>(resource.size()));
    // Ending the update writes the resources, or with TRUE drops them.
    if (!EndUpdateResourceW(update, written ? FALSE : TRUE) || !written)
        throw std::runtime_error("versioned program: cannot write the version resource");

    const std::uint64_t length = std::filesystem::file_size(target);
    if (size == 0 || size == length) return;
    if (size < length) throw std::runtime_error("versioned program: the stand-in is longer than the size asked for");
    const UniqueFile out(_wfopen(target.c_str(), L"ab"));
    if (!out) throw std::runtime_error("versioned program: cannot pad the copy");
    constexpr std::uint64_t kChunk = 1 << 20;
    // Pads in pieces of at most 1 MiB: from 300000 to 2000000 bytes it writes 1048576, then the
    // remaining 651424. The pattern is asked for by file offset.
    for (std::uint64_t done = length; done < size;) {
        const std::uint64_t count = std::min(kChunk, size - done);
        const std::string bytes = patternBytes(done, count);
        if (std::fwrite(bytes.data(), 1, bytes.size(), out.get()) != bytes.size())
            throw std::runtime_error("versioned program: cannot pad the copy");
        done += count;
    }
    // Flushed explicitly so that a failed write of buffered bytes is reported here and not lost
    // when the file closes.
    if (std::fflush(out.get()) != 0) throw std::runtime_error("versioned program: cannot pad the copy");
}

}  // namespace lc::testing
