#include "install/ranged_download.h"

#include <share.h>

#include <array>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/fs_error.h"
#include "core/sha256.h"
#include "core/transfer_errors.h"
#include "core/unique_resource.h"
#include "install/streamed_digest.h"

namespace fs = std::filesystem;

namespace lc {
namespace {

constexpr std::size_t kSeedChunk = 65536;
constexpr std::size_t kJoinChunk = 262144;

UniqueFile openFile(const fs::path& path, const wchar_t* mode)
{
    return UniqueFile(_wfsopen(path.c_str(), mode, _SH_DENYNO));
}

void checkFlags(const std::atomic<bool>& cancel, const std::atomic<bool>& stop)
{
    if (cancel.load() || stop.load()) throw std::runtime_error("Interrupted");
}

// The state of one call: the four counters, the group's stop flag and its
// first failure.
class RangedDownload {
public:
    RangedDownload(const fs::path& partPath, std::uint64_t size, const std::wstring& url, TransferSlots& slots,
                   const std::atomic<bool>& cancel, const std::atomic<bool>& stop, const ByteProgress& progress)
        : partPath_(partPath), size_(size), url_(url), slots_(slots), cancel_(cancel), stop_(stop), progress_(progress)
    {
    }

    std::optional<std::string> run();

private:
    void seed(std::uint64_t partSize);
    void downloadSegment(int j);
    void sumRangeProgress();
    std::string join();

    const fs::path& partPath_;
    const std::uint64_t size_;
    const std::wstring& url_;
    TransferSlots& slots_;
    const std::atomic<bool>& cancel_;
    const std::atomic<bool>& stop_;
    const ByteProgress& progress_;

    std::mutex mutex_;  // guards done_, firstError_ and every progress call
    std::array<std::uint64_t, kRangeSegments> done_{};
    std::atomic<bool> groupStop_{false};
    std::atomic<bool> rangeRefused_{false};
    std::exception_ptr firstError_;
};

// Copies the part file's bytes of each segment that its range file lacks.
void RangedDownload::seed(std::uint64_t partSize)
{
    std::vector<char> buffer(kSeedChunk);
    for (int j = 0; j < kRangeSegments; ++j) {
        const RangeSegment s = rangeSegment(size_, j);
        const fs::path rangePath = rangePartPath(partPath_, j);
        std::uint64_t have = cacheFileStatus(rangePath).value_or(0);
        if (have > s.end - s.start) {
            if (!DeleteFileW(rangePath.c_str())) throwFileSystemError("remove", rangePath);
            have = 0;
        }
        if (s.start < partSize) {
            const std::uint64_t covered = std::min(s.end, partSize) - s.start;
            if (have < covered) {
                UniqueFile reader = openFile(partPath_, L"rb");
                UniqueFile writer = openFile(rangePath, have > 0 ? L"ab" : L"wb");
                if (!reader || !writer) throw std::runtime_error("Не удалось продолжить загрузку частями");
                if (_fseeki64(reader.get(), static_cast<long long>(s.start + have), SEEK_SET) != 0)
                    throw std::runtime_error("Кэш загрузки изменился");
                for (std::uint64_t left = covered - have; left > 0;) {
                    checkFlags(cancel_, stop_);
                    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, kSeedChunk));
                    if (std::fread(buffer.data(), 1, chunk, reader.get()) != chunk)
                        throw std::runtime_error("Кэш загрузки изменился");
                    if (std::fwrite(buffer.data(), 1, chunk, writer.get()) != chunk)
                        throw std::runtime_error("Не удалось записать часть загрузки");
                    left -= chunk;
                }
                if (std::fflush(writer.get()) != 0) throw std::runtime_error("Не удалось сохранить часть загрузки");
                have = covered;
            }
        }
        done_[j] = have;
    }
}

void RangedDownload::sumRangeProgress()
{
    std::uint64_t total = 0;
    for (auto d : done_) total += d;
    progress_(total);
}

void RangedDownload::downloadSegment(int j)
{
    const RangeSegment s = rangeSegment(size_, j);
    std::uint64_t done;
    {
        std::lock_guard lock(mutex_);
        done = done_[j];
    }
    if (done == s.end - s.start) return;
    try {
        TransferSlot slot = acquireTransferSlot(slots_, cancel_, stop_, &groupStop_);
        const ByteProgress segmentProgress = [this, j](std::uint64_t value) {
            if (stop_.load() || groupStop_.load()) throw std::runtime_error("Interrupted");
            std::lock_guard lock(mutex_);
            done_[j] = value;
            sumRangeProgress();
        };
        downloadRange(url_, rangePartPath(partPath_, j), &cancel_, segmentProgress, size_, s.start, s.end, done, 0);
    } catch (const DownloadRangeUnavailable&) {
        rangeRefused_ = true;
        groupStop_ = true;
    } catch (...) {
        std::lock_guard lock(mutex_);
        if (!firstError_ && !groupStop_.load()) firstError_ = std::current_exception();
        groupStop_ = true;
    }
}

// Joins the range files into the part file and returns its digest, hashing
// each chunk on its way, so that the check reads nothing again.
std::string RangedDownload::join()
{
    UniqueFile part = openFile(partPath_, L"wb");
    if (!part) throw std::runtime_error("Не удалось объединить части загрузки");
    Sha256 digest;
    std::vector<char> buffer(kJoinChunk);
    for (int j = 0; j < kRangeSegments; ++j) {
        const RangeSegment s = rangeSegment(size_, j);
        const fs::path rangePath = rangePartPath(partPath_, j);
        if (cacheFileStatus(rangePath) != s.end - s.start) throw std::runtime_error("Неполная часть загрузки");
        UniqueFile range = openFile(rangePath, L"rb");
        if (!range) throw std::runtime_error("Не удалось прочитать часть загрузки");
        for (std::uint64_t left = s.end - s.start; left > 0;) {
            checkFlags(cancel_, stop_);
            const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, kJoinChunk));
            if (std::fread(buffer.data(), 1, chunk, range.get()) != chunk)
                throw std::runtime_error("Часть загрузки изменилась");
            if (std::fwrite(buffer.data(), 1, chunk, part.get()) != chunk)
                throw std::runtime_error("Не удалось объединить части загрузки");
            digest.update(buffer.data(), chunk);
            left -= chunk;
        }
    }
    if (std::fflush(part.get()) != 0) throw std::runtime_error("Не удалось сохранить объединённую загрузку");
    return digest.finish();
}

std::optional<std::string> RangedDownload::run()
{
    const std::uint64_t partSize = cacheFileStatus(partPath_).value_or(0);
    seed(partSize);
    {
        std::lock_guard lock(mutex_);
        sumRangeProgress();
    }

    {
        std::vector<std::jthread> threads;
        try {
            for (int j = 1; j < kRangeSegments; ++j) threads.emplace_back([this, j] { downloadSegment(j); });
        } catch (...) {
            // The started segments see the flag at their next chunk; jthread joins them.
            groupStop_ = true;
            throw;
        }
        downloadSegment(0);
    }

    if (cancel_.load() || stop_.load()) throw std::runtime_error("Interrupted");
    if (rangeRefused_.load()) {
        // The server sends whole files only: one stream from what the part
        // file already holds.
        removeRangeFiles(partPath_);
        TransferSlot slot = acquireTransferSlot(slots_, cancel_, stop_);
        if (partSize < size_) return downloadHashed(url_, partPath_, cancel_, progress_, size_, partSize);
        return std::nullopt;
    }
    if (firstError_) std::rethrow_exception(firstError_);
    return join();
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
