#pragma once
// A large object fetched in four parallel byte ranges, written in place into
// one part file of its full size (download_in_place.h), and hashed in file
// order while the ranges still arrive, so that neither a join nor a second
// read follows. What an earlier attempt left (an in-place part file with its
// record, a part file from a single stream, or range files of an earlier
// launcher version) is kept, so no byte is fetched twice. A server without
// range support gets one resumable stream instead.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/downloads.h"
#include "install/download_cache.h"
#include "install/transfer_slots.h"

namespace lc {

// Segment j of an object of size bytes: [start, end).
struct RangeSegment {
    std::uint64_t start;
    std::uint64_t end;
};
RangeSegment rangeSegment(std::uint64_t size, int segment);

// Returns when partPath holds the complete object (its digest not yet
// checked); its range record stays until the caller has checked it.
// progress receives the bytes present in all four segments, never from two
// threads at once. The result is the SHA-256 of the part file, taken in file
// order while the ranges arrived (or streamed, for a server without ranges);
// nothing when no digest could be taken on the way, and the caller reads the
// file.
std::optional<std::string> downloadLarge(const std::filesystem::path& partPath, std::uint64_t expectedSize,
                                         const std::wstring& url, TransferSlots& slots, const std::atomic<bool>& cancel,
                                         const std::atomic<bool>& stop, const ByteProgress& progress);
std::optional<std::string> downloadLarge(const PendingFile& file, const std::wstring& url, TransferSlots& slots,
                                         const std::atomic<bool>& cancel, const std::atomic<bool>& stop,
                                         const ByteProgress& progress);

}  // namespace lc
