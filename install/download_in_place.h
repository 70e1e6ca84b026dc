#pragma once
// A large object downloaded in place: its four ranges are written straight
// into one part file of the object's full size, each at its own offset, so no
// pass joins them afterwards. The part file then says nothing by its size;
// a small record beside it, "<object>.ranges", holds how many bytes of each
// range are written. A range's count is stored only after its bytes are in
// the file, so a record never claims more than the file holds, and a part
// file with a record is never a finished object.
#include <windows.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/unique_resource.h"
#include "install/download_cache.h"

namespace lc {

using RangeCounts = std::array<std::uint64_t, kRangeSegments>;

std::filesystem::path rangeRecordPath(const std::filesystem::path& partPath);

// The counts of the record beside partPath for an object of expectedSize
// bytes, each at most its range's length; nothing when there is no record,
// or it is damaged or was made for another size (the caller then treats the
// part file as a plain stream's beginning, or starts afresh).
std::optional<RangeCounts> readRangeRecord(const std::filesystem::path& partPath, std::uint64_t expectedSize);

// The bytes a record's counts stand for.
std::uint64_t rangeBytes(const RangeCounts& counts);

// The open record of one in-place download. Each range stores only its own
// count, so the ranges' threads never write the same bytes of the record.
class RangeRecord {
public:
    // Writes a new record with counts (replacing one that is there).
    RangeRecord(const std::filesystem::path& partPath, std::uint64_t expectedSize, const RangeCounts& counts);
    void store(int segment, std::uint64_t count);

private:
    UniqueHandle file_;
};

// One handle on the part file for positional reads and writes; several may be
// open on the same file at once (one per range and one for the digest).
class PartFileHandle {
public:
    PartFileHandle(const std::filesystem::path& path, bool write);
    void writeAt(std::uint64_t offset, std::string_view bytes);
    // Reads exactly size bytes at offset.
    void readAt(std::uint64_t offset, char* into, std::size_t size);
    // Makes the file exactly size bytes long.
    void setLength(std::uint64_t size);
    // Sparse while the ranges arrive, where the volume allows it, so that a
    // range written far from the start does not make the file system write
    // zeros up to it; an ordinary file again before it moves into the game.
    void setSparse(bool sparse) noexcept;

private:
    UniqueHandle file_;
};

// Whether the part file holds a whole object: its full size and no record.
bool partFileFinished(const std::filesystem::path& partPath, std::uint64_t expectedSize);

// A part file left by an in-place download turned back into the beginning of
// a plain stream: cut to the bytes of the first range, the record removed.
// Returns the bytes the stream resumes from (the part file's size when there
// was no record).
std::uint64_t keepStreamPrefix(const std::filesystem::path& partPath, std::uint64_t expectedSize);

}  // namespace lc
