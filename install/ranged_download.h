#pragma once
// A large object fetched in four parallel byte ranges, each into its own
// range file in the cache, then joined into the part file. What an earlier
// attempt left (range files, or a part file from a single stream) is kept,
// so no byte is fetched twice. A server without range support gets one
// resumable stream instead.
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
// checked); the range files stay until the caller has checked it. progress
// receives the bytes present in all four segments, never from two threads
// at once. The result is the SHA-256 of the part file, taken while it was
// joined (or streamed, for a server without ranges); nothing when no digest
// could be taken on the way, and the caller reads the file.
std::optional<std::string> downloadLarge(const std::filesystem::path& partPath, std::uint64_t expectedSize,
                                         const std::wstring& url, TransferSlots& slots,
                                         const std::atomic<bool>& cancel, const std::atomic<bool>& stop,
                                         const ByteProgress& progress);
std::optional<std::string> downloadLarge(const PendingFile& file, const std::wstring& url, TransferSlots& slots,
                                         const std::atomic<bool>& cancel, const std::atomic<bool>& stop,
                                         const ByteProgress& progress);

}  // namespace lc
