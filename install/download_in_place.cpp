/*
 * Keeps the part file of a large download written in ranges, and the small record beside it that
 * says how far each range has got. Reads and writes carry their own offset, so the threads and
 * handles working on one file share no position. On a resume, readRangeRecord validates the stored
 * counts, a new RangeRecord writes a full record again, and store then updates single counts. The
 * presence of the record decides how a part file is read: partFileFinished refuses one that has
 * it, and keepStreamPrefix cuts the file back to a plain stream's beginning before deleting it.
 */
#include "install/download_in_place.h"

#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "core/fs_error.h"
#include "core/win_error.h"
#include "install/ranged_download.h"

namespace fs = std::filesystem;

namespace lc {
namespace {

// Magic, object size, then one count per range, little-endian 64-bit each.
constexpr char kRecordMagic[8] = {'L', 'C', 'R', 'A', 'N', 'G', 'E', '1'};
// 48 bytes with four ranges: the magic at 0, the object size at 8, the counts at 16, 24, 32 and
// 40.
constexpr std::size_t kRecordSize = 8 * (2 + kRangeSegments);
// Windows refuses an open whose access an already open handle does not share, so each handle
// shares everything to let several work on one file.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

OVERLAPPED at(std::uint64_t offset)
{
    // The offset is split into two 32-bit halves: 5 GiB (0x140000000) becomes Offset 0x40000000
    // and OffsetHigh 1.
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(offset);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return where;
}

UniqueHandle openFile(const fs::path& path, DWORD access, DWORD disposition, const char* failure)
{
    UniqueHandle file(
        CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throwLastError(failure);
    return file;
}

// Positional writes on a synchronous handle: several threads may write
// through one handle, each at its own offset.
void writeAll(HANDLE file, std::uint64_t offset, const char* bytes, std::size_t size, const char* failure)
{
    while (size > 0) {
        OVERLAPPED where = at(offset);
        // WriteFile takes a 32-bit count, so larger buffers go out in pieces of at most 1 GiB; a
        // short write simply continues from where it ended.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD written = 0;
        checkWin(WriteFile(file, bytes, chunk, &written, &where), failure);
        // Without this a write that succeeds with no bytes would repeat for ever.
        if (written == 0) throw std::runtime_error(failure);
        bytes += written;
        offset += written;
        size -= written;
    }
}

void put64(char* into, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i) into[i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

std::uint64_t get64(const unsigned char* from)
{
    std::uint64_t value = 0;
    // Starts at the highest byte, the reverse of put64; the unsigned bytes keep values from 0x80
    // up from being sign-extended into the result.
    for (int i = 7; i >= 0; --i) value = (value << 8) | from[i];
    return value;
}

}  // namespace

fs::path rangeRecordPath(const fs::path& partPath)
{
    fs::path path = partPath;
    path.replace_extension(L".ranges");
    return path;
}

std::optional<RangeCounts> readRangeRecord(const fs::path& partPath, std::uint64_t expectedSize)
{
    const fs::path path = rangeRecordPath(partPath);
    const std::optional<std::uint64_t> size = cacheFileStatus(path);
    if (!size) return std::nullopt;
    // Also rejects a record cut short while it was being created, before its bytes are looked at.
    if (*size != kRecordSize) return std::nullopt;
    const UniqueHandle file = openFile(path, GENERIC_READ, OPEN_EXISTING, "Нет доступа к кэшу загрузки");
    unsigned char bytes[kRecordSize];
    DWORD read = 0;
    OVERLAPPED where = at(0);
    // A failed read counts as a damaged record and gives nothing, whereas a failed open above
    // throws.
    if (!ReadFile(file.get(), bytes, kRecordSize, &read, &where) || read != kRecordSize) return std::nullopt;
    if (std::memcmp(bytes, kRecordMagic, sizeof(kRecordMagic)) != 0 || get64(bytes + 8) != expectedSize)
        return std::nullopt;
    RangeCounts counts{};
    for (int j = 0; j < kRangeSegments; ++j) {
        const RangeSegment s = rangeSegment(expectedSize, j);
        counts[j] = get64(bytes + 16 + 8 * j);
        // One count beyond its range's length discards the whole record, since the other counts
        // cannot be relied on either.
        if (counts[j] > s.end - s.start) return std::nullopt;
    }
    return counts;
}

std::uint64_t rangeBytes(const RangeCounts& counts)
{
    std::uint64_t total = 0;
    for (auto count : counts) total += count;
    return total;
}

// CREATE_ALWAYS empties an old record first, so counts must already hold what is to be kept from
// it. If the process ends before the write, the empty file fails the size check in
// readRangeRecord.
RangeRecord::RangeRecord(const fs::path& partPath, std::uint64_t expectedSize, const RangeCounts& counts)
    : file_(openFile(rangeRecordPath(partPath), GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS,
                     "Не удалось сохранить ход загрузки частями"))
{
    char bytes[kRecordSize];
    std::memcpy(bytes, kRecordMagic, sizeof(kRecordMagic));
    put64(bytes + 8, expectedSize);
    for (int j = 0; j < kRangeSegments; ++j) put64(bytes + 16 + 8 * j, counts[j]);
    writeAll(file_.get(), 0, bytes, kRecordSize, "Не удалось сохранить ход загрузки частями");
}

void RangeRecord::store(int segment, std::uint64_t count)
{
    char bytes[8];
    put64(bytes, count);
    // Only the eight bytes of this range change: segment 2 is written at offset 32. The segment
    // must be from 0 to 3.
    writeAll(file_.get(), 16 + 8 * static_cast<std::uint64_t>(segment), bytes, sizeof(bytes),
             "Не удалось сохранить ход загрузки частями");
}

// Opening for writing creates a missing file but keeps existing bytes, which resuming relies on;
// opening for reading requires the file to exist.
PartFileHandle::PartFileHandle(const fs::path& path, bool write)
    : file_(write ? openFile(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, "Не удалось открыть часть загрузки")
                  : openFile(path, GENERIC_READ, OPEN_EXISTING, "Не удалось прочитать часть загрузки"))
{
}

void PartFileHandle::writeAt(std::uint64_t offset, std::string_view bytes)
{
    writeAll(file_.get(), offset, bytes.data(), bytes.size(), "Не удалось записать часть загрузки");
}

// If the file ends before offset + size this throws, and into may already hold the bytes read up
// to there.
void PartFileHandle::readAt(std::uint64_t offset, char* into, std::size_t size)
{
    while (size > 0) {
        OVERLAPPED where = at(offset);
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD read = 0;
        checkWin(ReadFile(file_.get(), into, chunk, &read, &where), "Не удалось прочитать часть загрузки");
        if (read == 0) throw std::runtime_error("Часть загрузки изменилась");
        into += read;
        offset += read;
        size -= read;
    }
}

void PartFileHandle::setLength(std::uint64_t size)
{
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    // SetEndOfFile cuts or extends at the handle's file pointer, which a positional write on a
    // synchronous handle also moves. No writeAt may therefore run on this handle between the two
    // calls.
    checkWin(SetFilePointerEx(file_.get(), end, nullptr, FILE_BEGIN), "Не удалось подготовить файл загрузки");
    checkWin(SetEndOfFile(file_.get()), "Не удалось подготовить файл загрузки");
}

void PartFileHandle::setSparse(bool sparse) noexcept
{
    // Best effort: FAT volumes (and some Wine set-ups) have no sparse files;
    // the download works without, only slower on the first far write, as
    // the file system writes zeros up to it.
    FILE_SET_SPARSE_BUFFER setting{};
    setting.SetSparse = sparse ? TRUE : FALSE;
    DWORD returned = 0;
    DeviceIoControl(file_.get(), FSCTL_SET_SPARSE, &setting, sizeof(setting), nullptr, 0, &returned, nullptr);
}

bool partFileFinished(const fs::path& partPath, std::uint64_t expectedSize)
{
    // An absent part file never equals expectedSize, not even 0, so an empty object counts as
    // finished only once its file exists.
    return cacheFileStatus(partPath) == expectedSize && !cacheFileStatus(rangeRecordPath(partPath));
}

std::uint64_t keepStreamPrefix(const fs::path& partPath, std::uint64_t expectedSize)
{
    const fs::path record = rangeRecordPath(partPath);
    const std::optional<std::uint64_t> partSize = cacheFileStatus(partPath);
    if (!cacheFileStatus(record)) return partSize.value_or(0);
    // The counts describe bytes that are gone with the part file, so the stream starts from zero.
    if (!partSize) {
        removeCacheFile(record);
        return 0;
    }
    const std::optional<RangeCounts> counts = readRangeRecord(partPath, expectedSize);
    // Cut first, then drop the record: until the record is gone the part
    // file still reads as an unfinished in-place download. A damaged record
    // says nothing about the bytes, so nothing is kept.
    const std::uint64_t prefix = counts ? std::min((*counts)[0], *partSize) : 0;
    // The minimum above keeps setLength from extending a part file shorter than its first count,
    // which would pass zeros off as downloaded bytes. With a first count of 3 MiB and a part file
    // of 8 MiB, 3 MiB stay and whatever later ranges wrote is dropped.
    PartFileHandle part(partPath, true);
    part.setLength(prefix);
    part.setSparse(false);
    removeCacheFile(record);
    return prefix;
}

}  // namespace lc
