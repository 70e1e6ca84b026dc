#include "install/ranged_download.h"

#include <windows.h>

#include <winhttp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/http_get.h"
#include "core/sha256.h"
#include "core/transfer_errors.h"
#include "install/download_in_place.h"
#include "install/streamed_digest.h"

namespace fs = std::filesystem;

namespace lc {
namespace {

constexpr std::size_t kCopyChunk = 262144;
constexpr auto kHashPoll = std::chrono::milliseconds(50);
// The digest reads the object in pieces of this size (or to the end of a
// range), and is woken only once such a piece is written: a range delivers
// 64 KiB at a time, and each wake-up costs a round trip through the system.
constexpr std::uint64_t kHashPiece = 1 << 20;
// A range's count goes to the record after every this many bytes and when
// the range ends in any way, so a resume after a crash fetches at most this
// much of each range again, and a cancel nothing; writing it after every
// 64 KiB cost as much as writing the bytes.
constexpr std::uint64_t kRecordStep = 1 << 20;

void checkFlags(const std::atomic<bool>& cancel, const std::atomic<bool>& stop)
{
    if (cancel.load() || stop.load()) throw std::runtime_error("Interrupted");
}

// The state of one call: the four counters, the group's stop flag, its first
// failure and the digest taken in file order while the ranges arrive.
class RangedDownload {
public:
    RangedDownload(const fs::path& partPath, std::uint64_t size, const std::wstring& url, TransferSlots& slots,
                   const std::atomic<bool>& cancel, const std::atomic<bool>& stop, const ByteProgress& progress)
        : partPath_(partPath), size_(size), url_(url), slots_(slots), cancel_(cancel), stop_(stop), progress_(progress)
    {
    }

    std::optional<std::string> run();

private:
    RangeCounts prepare(std::uint64_t partSize);
    void seedFromRangeFiles(PartFileHandle& part, RangeCounts& counts);
    void downloadSegment(int j, std::optional<SlotPlace>& place, std::optional<TransferSlot> slot = std::nullopt);
    void fetchSegment(int j, std::uint64_t done);
    void sumRangeProgress();
    std::uint64_t writtenEnd(std::uint64_t offset) const;
    std::uint64_t rangeEnd(std::uint64_t offset) const;
    void hashInOrder() noexcept;

    const fs::path& partPath_;
    const std::uint64_t size_;
    const std::wstring& url_;
    TransferSlots& slots_;
    const std::atomic<bool>& cancel_;
    const std::atomic<bool>& stop_;
    const ByteProgress& progress_;
    std::optional<RangeRecord> record_;

    std::mutex mutex_;  // guards done_, firstError_, digest_ and every progress call
    std::condition_variable written_;
    RangeCounts done_{};
    std::uint64_t hashWants_ = 0;  // the offset the digest waits to see written; 0 while it is not waiting
    std::atomic<bool> groupStop_{false};
    std::atomic<bool> rangeRefused_{false};
    std::atomic<bool> hashStop_{false};
    std::exception_ptr firstError_;
    std::optional<std::string> digest_;
};

// The counts the download starts from, with the part file at its full size
// and the record written. The record comes first: from then on the part file
// reads as an unfinished in-place download, whatever its size says.
RangeCounts RangedDownload::prepare(std::uint64_t partSize)
{
    RangeCounts counts{};
    const bool recorded = cacheFileStatus(rangeRecordPath(partPath_)).has_value();
    if (const std::optional<RangeCounts> earlier = readRangeRecord(partPath_, size_)) {
        // An earlier in-place attempt; a count beyond what the file holds
        // (a file cut short behind the launcher's back) is not trusted.
        counts = *earlier;
        for (int j = 0; j < kRangeSegments; ++j) {
            const RangeSegment s = rangeSegment(size_, j);
            counts[j] = std::min(counts[j], partSize > s.start ? partSize - s.start : 0);
        }
        record_.emplace(partPath_, size_, counts);
        if (partSize != size_) {
            PartFileHandle part(partPath_, true);
            part.setSparse(true);
            part.setLength(size_);
        }
        return counts;
    }
    // A damaged record says nothing about the bytes: start afresh. Without
    // one, the part file is a plain stream's beginning, which covers the
    // first ranges.
    const std::uint64_t prefix = recorded ? 0 : std::min(partSize, size_);
    for (int j = 0; j < kRangeSegments; ++j) {
        const RangeSegment s = rangeSegment(size_, j);
        counts[j] = prefix > s.start ? std::min(prefix, s.end) - s.start : 0;
    }
    record_.emplace(partPath_, size_, counts);
    PartFileHandle part(partPath_, true);
    if (recorded) part.setLength(0);
    part.setSparse(true);
    part.setLength(size_);
    seedFromRangeFiles(part, counts);
    return counts;
}

// Range files of an earlier version of the launcher: their bytes move into
// the part file, so that nothing fetched before is fetched again.
void RangedDownload::seedFromRangeFiles(PartFileHandle& part, RangeCounts& counts)
{
    std::vector<char> buffer(kCopyChunk);
    for (int j = 0; j < kRangeSegments; ++j) {
        const RangeSegment s = rangeSegment(size_, j);
        const fs::path rangePath = rangePartPath(partPath_, j);
        const std::uint64_t have = cacheFileStatus(rangePath).value_or(0);
        if (have > counts[j] && have <= s.end - s.start) {
            PartFileHandle range(rangePath, false);
            for (std::uint64_t at = counts[j]; at < have;) {
                checkFlags(cancel_, stop_);
                const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(have - at, kCopyChunk));
                range.readAt(at, buffer.data(), chunk);
                part.writeAt(s.start + at, std::string_view(buffer.data(), chunk));
                at += chunk;
            }
            counts[j] = have;
            record_->store(j, have);
        }
        removeCacheFile(rangePath);
    }
}

void RangedDownload::sumRangeProgress()
{
    progress_(rangeBytes(done_));
}

// The end of the range holding offset.
std::uint64_t RangedDownload::rangeEnd(std::uint64_t offset) const
{
    for (int j = 0; j < kRangeSegments; ++j)
        if (const RangeSegment s = rangeSegment(size_, j); offset < s.end) return s.end;
    return size_;
}

// Where the written bytes of the range holding offset end; offset itself when
// none follow it yet.
std::uint64_t RangedDownload::writtenEnd(std::uint64_t offset) const
{
    for (int j = 0; j < kRangeSegments; ++j) {
        const RangeSegment s = rangeSegment(size_, j);
        if (offset < s.end) return std::max(offset, s.start + done_[j]);
    }
    return offset;
}

void RangedDownload::fetchSegment(int j, std::uint64_t done)
{
    const RangeSegment s = rangeSegment(size_, j);
    PartFileHandle part(partPath_, true);
    std::uint64_t count = done;
    std::uint64_t recorded = done;
    // However the range ends, the record learns its bytes, so that a
    // cancelled or failed range resumes from its last written byte.
    const auto storeCount = [&]() noexcept {
        if (count == recorded) return;
        try {
            record_->store(j, count);
            recorded = count;
        } catch (...) {
            // The record keeps a smaller count: those bytes come again.
        }
    };
    const BodySink sink = [&](std::string_view chunk) {
        if (stop_.load() || groupStop_.load()) throw std::runtime_error("Interrupted");
        if (chunk.size() > s.end - s.start - count) throw SegmentRangeMismatch();
        part.writeAt(s.start + count, chunk);
        count += chunk.size();
        // Only bytes already in the file are counted, in the record as here.
        if (count - recorded >= kRecordStep) record_->store(j, recorded = count);
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            done_[j] = count;
            sumRangeProgress();
            if (hashWants_ > s.start && hashWants_ <= s.start + count) {
                hashWants_ = 0;
                wake = true;
            }
        }
        if (wake) written_.notify_one();
    };
    try {
        httpGet(url_, sink,
                {.kind = RequestKind::Segment,
                 .cancel = &cancel_,
                 .fileSize = size_,
                 .rangeStart = s.start + done,
                 .rangeEnd = s.end});
    } catch (const NetworkFailure& e) {
        storeCount();
        if (e.code == ERROR_WINHTTP_CONNECTION_ERROR || e.code == ERROR_WINHTTP_TIMEOUT)
            throw SegmentConnectionLost(e.what());
        throw;
    } catch (...) {
        storeCount();
        throw;
    }
    storeCount();
    if (count != s.end - s.start) throw SegmentConnectionLost("Соединение прервалось до окончания части файла");
}

void RangedDownload::downloadSegment(int j, std::optional<SlotPlace>& place, std::optional<TransferSlot> slot)
{
    if (!place) return;  // the range was complete before this call: no place was taken
    std::uint64_t done;
    {
        std::lock_guard lock(mutex_);
        done = done_[j];
    }
    try {
        if (!slot) slot.emplace(place->acquire(cancel_, stop_, &groupStop_));
        fetchSegment(j, done);
    } catch (const DownloadRangeUnavailable&) {
        rangeRefused_ = true;
        groupStop_ = true;
    } catch (...) {
        std::lock_guard lock(mutex_);
        if (!firstError_ && !groupStop_.load()) firstError_ = std::current_exception();
        groupStop_ = true;
    }
    written_.notify_all();
}

// Hashes the object from its first byte on, as far as the written bytes reach
// without a gap, while the later ranges still arrive: once the last range is
// in, the digest is nearly done and nothing reads the object again. Bytes an
// earlier attempt left are read once here too. A failure leaves no digest,
// and the caller reads the file.
void RangedDownload::hashInOrder() noexcept
{
    try {
        PartFileHandle part(partPath_, false);
        Sha256 digest;
        std::vector<char> buffer(kHashPiece);
        for (std::uint64_t at = 0; at < size_;) {
            std::uint64_t ready = 0;
            {
                const std::uint64_t wanted = std::min(at + kHashPiece, rangeEnd(at));
                std::unique_lock lock(mutex_);
                while (writtenEnd(at) < wanted) {
                    if (hashStop_.load() || groupStop_.load() || cancel_.load() || stop_.load()) return;
                    hashWants_ = wanted;
                    written_.wait_for(lock, kHashPoll);
                }
                hashWants_ = 0;
                ready = writtenEnd(at) - at;
            }
            const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(ready, kHashPiece));
            part.readAt(at, buffer.data(), chunk);
            digest.update(buffer.data(), chunk);
            at += chunk;
        }
        const std::string result = digest.finish();
        std::lock_guard lock(mutex_);
        digest_ = result;
    } catch (...) {
        // The digest check reads the file instead.
    }
}

std::optional<std::string> RangedDownload::run()
{
    const std::uint64_t partSize = cacheFileStatus(partPath_).value_or(0);
    {
        const RangeCounts counts = prepare(partSize);
        std::lock_guard lock(mutex_);
        done_ = counts;
        sumRangeProgress();
    }

    {
        // Every unfinished range takes its place among the slot waiters, and
        // the first range its slot, before the other ranges' threads start:
        // while slots are scarce the bytes the digest needs first come
        // first, here and across the objects downloading beside this one.
        // The places are given up with this block, once the threads ended.
        std::array<std::optional<SlotPlace>, kRangeSegments> places;
        for (int j = 0; j < kRangeSegments; ++j)
            if (const RangeSegment s = rangeSegment(size_, j); done_[j] < s.end - s.start) places[j].emplace(slots_, j);
        std::optional<TransferSlot> firstSlot;
        if (places[0]) firstSlot.emplace(places[0]->acquire(cancel_, stop_));

        // Declared first, so joined last: it follows the ranges to their end.
        std::jthread hasher([this] { hashInOrder(); });
        std::vector<std::jthread> threads;
        try {
            for (int j = 1; j < kRangeSegments; ++j)
                threads.emplace_back([this, j, &places] { downloadSegment(j, places[j]); });
        } catch (...) {
            // The started segments see the flag at their next chunk; jthread joins them.
            groupStop_ = true;
            throw;
        }
        downloadSegment(0, places[0], std::move(firstSlot));
        threads.clear();
        if (groupStop_.load() || cancel_.load() || stop_.load()) hashStop_ = true;
        written_.notify_all();
    }

    if (cancel_.load() || stop_.load()) throw std::runtime_error("Interrupted");
    if (rangeRefused_.load()) {
        // The server sends whole files only: one stream from the first
        // range's bytes, which are the beginning of the file.
        record_.reset();
        const std::uint64_t prefix = keepStreamPrefix(partPath_, size_);
        TransferSlot slot = acquireTransferSlot(slots_, cancel_, stop_);
        return downloadHashed(url_, partPath_, cancel_, progress_, size_, prefix);
    }
    if (firstError_) std::rethrow_exception(firstError_);
    PartFileHandle(partPath_, true).setSparse(false);
    std::lock_guard lock(mutex_);
    return digest_;
}

}  // namespace

RangeSegment rangeSegment(std::uint64_t size, int segment)
{
    const auto j = static_cast<std::uint64_t>(segment);
    return {j * size / kRangeSegments, (j + 1) * size / kRangeSegments};
}

std::optional<std::string> downloadLarge(const fs::path& partPath, std::uint64_t expectedSize, const std::wstring& url,
                                         TransferSlots& slots, const std::atomic<bool>& cancel,
                                         const std::atomic<bool>& stop, const ByteProgress& progress)
{
    return RangedDownload(partPath, expectedSize, url, slots, cancel, stop, progress).run();
}

std::optional<std::string> downloadLarge(const PendingFile& file, const std::wstring& url, TransferSlots& slots,
                                         const std::atomic<bool>& cancel, const std::atomic<bool>& stop,
                                         const ByteProgress& progress)
{
    return downloadLarge(file.partPath, file.expectedSize, url, slots, cancel, stop, progress);
}

}  // namespace lc
