#pragma once
// The download phase of an install: a pool of up to eight workers, each
// taking the next pending file, fetching its object into the cache (one
// resumable stream or four ranges) over its mirror addresses with retries,
// checking size and digest, unpacking gzip objects and renaming the result
// to its ready name. The first failure stops the whole pool; it is rethrown
// once every worker has joined.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

#include "install/download_cache.h"
#include "install/install_progress.h"
#include "install/manifest.h"
#include "install/speed_share.h"
#include "install/transfer_slots.h"

namespace lc {

// (finished files, pending count, bytes done, total bytes)
using FileCountProgress =
    std::function<void(std::uint64_t finished, std::uint64_t count, std::uint64_t bytes, std::uint64_t totalBytes)>;

inline constexpr int kDownloadAttempts = 5;
// Gzip objects from this unpacked size on announce their unpacking.
inline constexpr std::uint64_t kUnpackStageMinimum = 33554432;

// Shared state of one download phase; every worker runs downloadPendingFile
// on it.
struct DownloadPhase {
    const Manifest* manifest = nullptr;
    std::vector<PendingFile>* pending = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    std::uint64_t speedLimit = 0;  // bytes per second for the whole install, 0 = none
    std::size_t workerCount = 0;   // threads of the pool
    ActiveStreams streams;         // the single streams transferring now share the limit
    TransferSlots* slots = nullptr;
    FileCountProgress progress4;
    StageProgress stage;

    std::atomic<std::uint64_t> nextIndex{0};
    std::atomic<bool> stop{false};

    std::mutex progressMutex;  // guards the counters below and every progress call
    std::uint64_t finishedFiles = 0;
    std::uint64_t bytesDone = 0;
    std::uint64_t totalBytes = 0;

    std::mutex errorMutex;
    std::exception_ptr firstError;
};

void downloadPendingFile(DownloadPhase& phase);
void reportFileProgress(DownloadPhase& phase, std::size_t index, std::uint64_t bytes, bool finished);

// Runs the pool on phase and rethrows the first failure, or "Cancelled".
void runDownloadWorkers(DownloadPhase& phase);

// The phase for the files of a cache plan (counters taken from the plan).
void downloadPlannedFiles(const Manifest& manifest, CachePlan& plan, TransferSlots& slots,
                          const std::atomic<bool>& cancel, std::uint64_t speedLimit,
                          const FileCountProgress& progress4 = {}, const StageProgress& stage = {});

// The pause before attempt + 1 when no further mirror is left: 500 ms
// doubled per attempt, in 50 ms steps that end early on either flag.
void retryPause(int attempt, const std::atomic<bool>& cancel, const std::atomic<bool>& stop);

}  // namespace lc
