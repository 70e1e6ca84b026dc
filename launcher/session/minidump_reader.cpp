/*
 * Reads single fields, strings and fixed-size records out of a dump file by absolute offset. The
 * constructor leaves a non-zero size only for an ordinary file, and the record and string readers
 * go through readAt, which turns everything down while the size is 0, so a failed open needs no
 * separate check. Each block is copied to a local buffer and decoded there by the little-endian
 * helpers. One running total of bytes is shared by these reads, so an early large read leaves less
 * for later ones.
 */
#include "launcher/session/minidump_reader.h"

#include <algorithm>
#include <vector>

namespace lc {
namespace {

constexpr std::uint32_t kLongestName = 32'768;
constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
constexpr std::uint32_t kExceptionStreamBytes = 168;
constexpr std::uint32_t kModuleEntryBytes = 108;

}  // namespace

std::uint16_t dumpU16(const std::uint8_t* at)
{
    // Both bytes are promoted to int before the shift, so the high byte is not lost: 0x34, 0x12
    // gives 0x1234.
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

std::uint32_t dumpU32(const std::uint8_t* at)
{
    // Each byte is widened before shifting; a top byte of 0x80 or more shifted by 24 as a plain
    // int would reach the sign bit. Building from bytes also means the pointer needs no alignment.
    return std::uint32_t{at[0]} | (std::uint32_t{at[1]} << 8) | (std::uint32_t{at[2]} << 16) |
           (std::uint32_t{at[3]} << 24);
}

std::uint64_t dumpU64(const std::uint8_t* at)
{
    return std::uint64_t{dumpU32(at)} | (std::uint64_t{dumpU32(at + 4)} << 32);
}

DumpReader::DumpReader(const std::filesystem::path& path)
    // Windows Error Reporting may still hold the dump; the link flag keeps a
    // link in its place from being followed to another file.
    : file_(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr))
{
    if (!file_) return;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file_.get(), &info)) return;
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return;
    size_ = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
}

// A request refused by a bound costs nothing, while one that passes stays charged even if the seek
// or the read then fails. The buffer may be partly written on failure, so callers use it only
// after true.
bool DumpReader::readAt(std::uint64_t offset, void* buffer, std::uint32_t length)
{
    // Testing the offset first keeps the unsigned subtraction from wrapping. In a file of 1000
    // bytes, offset 996 with length 8 fails because only 4 bytes remain.
    if (size_ == 0 || offset > size_ || size_ - offset < length) return false;
    if (length > kDumpLargestRead || consumed_ + length > kDumpReadBudget) return false;
    consumed_ += length;
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(file_.get(), position, nullptr, FILE_BEGIN)) return false;
    DWORD read = 0;
    return ReadFile(file_.get(), buffer, length, &read, nullptr) && read == length;
}

bool DumpReader::holds(const DumpLocation& block) const
{
    return block.rva <= size_ && size_ - block.rva >= block.dataSize;
}

bool DumpReader::readU32(std::uint64_t offset, std::uint32_t& value)
{
    std::uint8_t bytes[4];
    if (!readAt(offset, bytes, 4)) return false;
    value = dumpU32(bytes);
    return true;
}

std::wstring DumpReader::readString(std::uint32_t rva)
{
    std::uint32_t length = 0;
    if (!readU32(rva, length)) return L"";
    if (length == 0 || length > kLongestName || length % 2 != 0) return L"";
    std::vector<std::uint8_t> bytes(length);
    // The sum is made in 64 bits, so an rva close to 4 GiB cannot wrap round to the start of the
    // file.
    if (!readAt(std::uint64_t{rva} + 4, bytes.data(), length)) return L"";
    std::wstring text(length / 2, L'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<wchar_t>(dumpU16(&bytes[i * 2]));
        if (text[i] == L'\0') return L"";
    }
    return text;
}

// The parameter count is passed on as the dump states it, and all 15 slots are filled whatever it
// says; a caller must bound the count before using it as an index.
bool DumpReader::readException(const DumpLocation& stream, DumpException& out)
{
    std::uint8_t bytes[kExceptionStreamBytes];
    if (stream.dataSize < kExceptionStreamBytes || !readAt(stream.rva, bytes, kExceptionStreamBytes)) return false;
    out.threadId = dumpU32(bytes);
    out.code = dumpU32(bytes + 8);
    out.address = dumpU64(bytes + 24);
    out.numberParameters = dumpU32(bytes + 32);
    for (std::size_t i = 0; i < out.parameters.size(); ++i) out.parameters[i] = dumpU64(bytes + 40 + i * 8);
    out.context = {dumpU32(bytes + 160), dumpU32(bytes + 164)};
    return true;
}

bool DumpReader::readModuleEntry(std::uint64_t offset, DumpModuleEntry& out)
{
    std::uint8_t bytes[kModuleEntryBytes];
    if (!readAt(offset, bytes, kModuleEntryBytes)) return false;
    out.baseOfImage = dumpU64(bytes);
    out.sizeOfImage = dumpU32(bytes + 8);
    out.timeDateStamp = dumpU32(bytes + 16);
    out.moduleNameRva = dumpU32(bytes + 20);
    // The 52 version bytes end at offset 76; the last 32 bytes of the entry are read but not kept.
    std::copy(bytes + 24, bytes + 24 + out.versionInfo.size(), out.versionInfo.begin());
    return true;
}

std::string fixedFileVersionText(const std::array<std::uint8_t, 52>& versionInfo)
{
    if (dumpU32(versionInfo.data()) != kFixedFileInfoSignature) return "";
    const std::uint32_t high = dumpU32(versionInfo.data() + 8);
    const std::uint32_t low = dumpU32(versionInfo.data() + 12);
    return std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." + std::to_string(low >> 16) + "." +
           std::to_string(low & 0xFFFF);
}

}  // namespace lc
