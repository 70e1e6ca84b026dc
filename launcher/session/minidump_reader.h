#pragma once
// Bounded reading of a Windows minidump file: every read is checked against
// the file's size and one budget of 512 KiB for the whole dump, and nothing
// is allocated from a size the dump states except a name of at most 32 KiB.
// The dump is outside input: a failed bound is an answer (false or empty),
// never an error.
#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/unique_handle.h"

namespace lc {

inline constexpr std::uint64_t kDumpReadBudget = 524'288;
inline constexpr std::uint32_t kDumpLargestRead = 65'536;

// Where a stream (or any block the dump points to) lies: size and offset.
struct DumpLocation {
    std::uint32_t dataSize = 0;
    std::uint32_t rva = 0;
};

// The first 168 bytes of the exception stream.
struct DumpException {
    std::uint32_t threadId = 0;
    std::uint32_t code = 0;
    std::uint64_t address = 0;
    std::uint32_t numberParameters = 0;  // at most 15 once checked
    std::array<std::uint64_t, 15> parameters{};
    DumpLocation context;
};

// One 108-byte entry of the module list.
struct DumpModuleEntry {
    std::uint64_t baseOfImage = 0;
    std::uint32_t sizeOfImage = 0;
    std::uint32_t timeDateStamp = 0;
    std::uint32_t moduleNameRva = 0;
    std::array<std::uint8_t, 52> versionInfo{};  // the fixed file information
};

class DumpReader {
public:
    // Opens the file for reading without following a link in its place;
    // size stays 0 when it cannot be opened, its size cannot be learnt, or it
    // is a folder or a link.
    explicit DumpReader(const std::filesystem::path& path);

    std::uint64_t size() const { return size_; }
    std::uint64_t consumed() const { return consumed_; }

    // Exactly length bytes at offset, within the file, at most 64 KiB at a
    // time and within what is left of the budget (charged before reading).
    [[nodiscard]] bool readAt(std::uint64_t offset, void* buffer, std::uint32_t length);
    // The name string at rva: a 4-byte byte length of 1 to 32,768, even,
    // then UTF-16 text without NUL; "" otherwise.
    std::wstring readString(std::uint32_t rva);
    // Whether a block lies entirely inside the file.
    bool holds(const DumpLocation& block) const;

    [[nodiscard]] bool readException(const DumpLocation& stream, DumpException& out);
    [[nodiscard]] bool readModuleEntry(std::uint64_t offset, DumpModuleEntry& out);
    [[nodiscard]] bool readU32(std::uint64_t offset, std::uint32_t& value);

private:
    UniqueHandle file_;
    std::uint64_t size_ = 0;
    std::uint64_t consumed_ = 0;
};

// Little-endian fields of a block already read.
std::uint16_t dumpU16(const std::uint8_t* at);
std::uint32_t dumpU32(const std::uint8_t* at);
std::uint64_t dumpU64(const std::uint8_t* at);

// "a.b.c.d" of the fixed file information when it carries its signature,
// else "".
std::string fixedFileVersionText(const std::array<std::uint8_t, 52>& versionInfo);

}  // namespace lc
