#include "install/download_workers.h"

#include <windows.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/downloads.h"
#include "core/fs_error.h"
#include "core/sha256.h"
#include "core/transfer_errors.h"
#include "install/download_in_place.h"
#include "install/gzip_unpack.h"
#include "install/manifest_mirrors.h"
#include "install/ranged_download.h"
#include "install/streamed_digest.h"

namespace fs = std::filesystem;

namespace lc {
namespace {

constexpr int kSegmentFailuresBeforeStream = 2;

bool stopping(const DownloadPhase& phase)
{
    return phase.stop.load() || phase.cancel->load();
}

void reportStage(DownloadPhase& phase, const char* stage, const std::string& path)
{
    if (phase.stage)
        phase.stage({stage, path, phase.finishedFiles, phase.pending->size(), phase.bytesDone, phase.totalBytes});
}

// A pacing pause in short steps, so that a cancel or a failed neighbour ends
// it at once.
void waitOut(const DownloadPhase& phase, StreamPace::Clock::duration pause)
{
    const auto until = StreamPace::Clock::now() + pause;
    for (auto now = StreamPace::Clock::now(); now < until; now = StreamPace::Clock::now()) {
        if (phase.cancel->load()) throw std::runtime_error("Cancelled");
        if (phase.stop.load()) throw std::runtime_error("Interrupted");
        std::this_thread::sleep_for(std::min<StreamPace::Clock::duration>(until - now, std::chrono::milliseconds(10)));
    }
}

// One attempt: the transfer (unless the part file is complete) and the
// checks of the downloaded object.
void attemptDownload(DownloadPhase& phase, std::size_t index, const std::wstring& url, int& segmentFailures)
{
    PendingFile& file = (*phase.pending)[index];
    // An empty object is complete without a request; its part file must
    // still exist for the checks and the rename to the ready name.
    if (file.expectedSize == 0) createEmptyCacheFile(file.partPath);
    std::optional<std::string> streamed;  // the digest taken while the object was written
    if (!partFileFinished(file.partPath, file.expectedSize)) {
        const ByteProgress onBytes = [&phase, index](std::uint64_t bytes) {
            if (phase.stop.load()) throw std::runtime_error("Interrupted");
            reportFileProgress(phase, index, bytes, false);
        };
        if (usesRanges(file.expectedSize, phase.speedLimit) && segmentFailures < kSegmentFailuresBeforeStream) {
            try {
                streamed = downloadLarge(file, url, *phase.slots, *phase.cancel, phase.stop, onBytes);
            } catch (const SegmentConnectionLost&) {
                ++segmentFailures;
                throw;
            } catch (const SegmentRangeMismatch&) {
                // A mirror that mangles ranges may still serve whole files.
                ++segmentFailures;
                throw;
            }
        } else {
            // After two lost segment connections the file goes on as one
            // stream: the first range is the beginning of the file.
            const std::uint64_t partSize = keepStreamPrefix(file.partPath, file.expectedSize);
            TransferSlot slot = acquireTransferSlot(*phase.slots, *phase.cancel, phase.stop);
            // The stream paces itself at its share of the moment, so the
            // limit follows the streams that really transfer.
            const ActiveStreams::Entry transferring(phase.streams);
            StreamPace pace(partSize, StreamPace::Clock::now());
            const ByteProgress paced = [&phase, &onBytes, &pace](std::uint64_t bytes) {
                onBytes(bytes);
                waitOut(phase, pace.pause(bytes, streamShare(phase.speedLimit, phase.streams.count()),
                                          StreamPace::Clock::now()));
            };
            // Without a limit there is nothing to pace: the bytes go straight to the progress.
            streamed = downloadHashed(url, file.partPath, *phase.cancel, phase.speedLimit ? paced : onBytes,
                                      file.expectedSize, partSize);
        }
    }
    if (cacheFileStatus(file.partPath).value_or(0) != file.expectedSize)
        throw std::runtime_error("Соединение прервалось до окончания загрузки");
    if (digestOrRead(streamed, file.partPath, phase.cancel) != file.objectHash) {
        // A damaged object cannot be resumed: the next attempt starts afresh.
        removeCacheFile(file.partPath);
        removeRangeFiles(file.partPath);
        reportFileProgress(phase, index, 0, false);
        throw std::runtime_error("Контрольная сумма скачанного файла не совпала");
    }
    removeRangeFiles(file.partPath);
}

void unpackToReady(DownloadPhase& phase, const PendingFile& file)
{
    const ManifestFile& entry = file.entry;
    if (entry.size >= kUnpackStageMinimum) {
        std::lock_guard lock(phase.progressMutex);
        reportStage(phase, "unpack", entry.path);
    }
    fs::path unpacking = file.readyPath;
    unpacking.replace_extension(L".unpacking");
    removeCacheFile(unpacking);
    gunzipFile(file.partPath, unpacking, entry.size, *phase.cancel);
    if (hashFile(unpacking, phase.cancel) != entry.sha256)
        throw std::runtime_error("Контрольная сумма распакованного файла не совпала");
    moveFileRetrying(unpacking, file.readyPath);
    if (!DeleteFileW(file.partPath.c_str())) throwFileSystemError("remove", file.partPath);
    DeleteFileW(unpacking.c_str());
}

void fetchPendingFile(DownloadPhase& phase, std::size_t index)
{
    PendingFile& file = (*phase.pending)[index];
    const ManifestFile& entry = file.entry;
    if (entry.url.empty()) throw std::runtime_error("В манифесте отсутствует адрес скачивания");
    const bool gzip = entry.compression == "gzip";
    const std::vector<std::wstring> urls =
        objectUrls(phase.manifest->multiMirror, entry.url, file.objectHash + (gzip ? ".gz" : ".bin"));

    int segmentFailures = 0;
    for (int attempt = 0;; ++attempt) {
        try {
            attemptDownload(phase, index, urls[attempt % urls.size()], segmentFailures);
            break;
        } catch (...) {
            if (stopping(phase) || attempt + 1 == kDownloadAttempts) throw;
            // The next mirror at once; once each has failed, pauses.
            if (static_cast<std::size_t>(attempt) + 1 >= urls.size()) retryPause(attempt, *phase.cancel, phase.stop);
        }
    }

    if (gzip) {
        unpackToReady(phase, file);
    } else {
        if (file.objectHash != entry.sha256 || file.expectedSize != entry.size)
            throw std::runtime_error("Размер или контрольная сумма файла не совпали");
        moveFileRetrying(file.partPath, file.readyPath);
    }
    reportFileProgress(phase, index, file.expectedSize, true);
}

}  // namespace

void retryPause(int attempt, const std::atomic<bool>& cancel, const std::atomic<bool>& stop)
{
    for (int step = 0; step < (10 << attempt); ++step) {
        if (cancel.load() || stop.load()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void reportFileProgress(DownloadPhase& phase, std::size_t index, std::uint64_t bytes, bool finished)
{
    std::lock_guard lock(phase.progressMutex);
    PendingFile& file = (*phase.pending)[index];
    phase.bytesDone += bytes - file.bytesDone;  // wraps back when the file restarts from zero
    file.bytesDone = bytes;
    if (finished) ++phase.finishedFiles;
    if (phase.progress4) phase.progress4(phase.finishedFiles, phase.pending->size(), phase.bytesDone, phase.totalBytes);
    reportStage(phase, "download", file.entry.path);
}

void downloadPendingFile(DownloadPhase& phase)
{
    for (;;) {
        if (stopping(phase)) return;
        const std::size_t index = phase.nextIndex.fetch_add(1);
        if (index >= phase.pending->size()) return;
        if ((*phase.pending)[index].ready) continue;
        std::exception_ptr failure;
        try {
            fetchPendingFile(phase, index);
            continue;
        } catch (const std::exception& e) {
            failure = std::make_exception_ptr(std::runtime_error((*phase.pending)[index].entry.path + ": " + e.what()));
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard lock(phase.errorMutex);
            if (!phase.firstError) phase.firstError = failure;
        }
        phase.stop = true;
        return;
    }
}

void runDownloadWorkers(DownloadPhase& phase)
{
    if (!phase.pending->empty()) {
        std::lock_guard lock(phase.progressMutex);
        reportStage(phase, "download", "");
    }
    {
        std::vector<std::jthread> workers;
        try {
            for (std::size_t t = 0; t < phase.workerCount; ++t)
                workers.emplace_back([&phase] { downloadPendingFile(phase); });
        } catch (...) {
            // The started workers see the flag before their next file; jthread joins them.
            phase.stop = true;
            throw;
        }
    }
    if (phase.firstError) std::rethrow_exception(phase.firstError);
    if (phase.cancel->load()) throw std::runtime_error("Cancelled");
}

void downloadPlannedFiles(const Manifest& manifest, CachePlan& plan, TransferSlots& slots,
                          const std::atomic<bool>& cancel, std::uint64_t speedLimit, const FileCountProgress& progress4,
                          const StageProgress& stage)
{
    DownloadPhase phase;
    phase.manifest = &manifest;
    phase.pending = &plan.pending;
    phase.cancel = &cancel;
    phase.speedLimit = speedLimit;
    phase.workerCount = plan.workerCount;
    phase.slots = &slots;
    phase.progress4 = progress4;
    phase.stage = stage;
    phase.finishedFiles = plan.finishedFiles;
    phase.bytesDone = plan.bytesDone;
    phase.totalBytes = plan.totalBytes;
    runDownloadWorkers(phase);
}

}  // namespace lc
