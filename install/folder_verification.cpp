/*
 * Sorts the files of a manifest into good, missing and damaged by testing each against the folder
 * on several threads. verifyFiles fills one VerifyRun, starts the extra threads and then runs
 * verifyWorker itself. The workers claim indices from a shared counter and store a code in the
 * slot of that index, so the codes need no lock. After the pool has joined, a failure or a
 * cancellation is thrown; otherwise one pass over the codes builds the counts and the fetch list.
 */
#include "install/folder_verification.h"

#include <windows.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "core/manifest_path.h"
#include "core/paths_under_root.h"
#include "core/sha256.h"

namespace lc {
namespace {

namespace fs = std::filesystem;

FileCode judgeFile(VerifyRun& run, const ManifestFile& entry)
{
    const fs::path relative(checkManifestPath(entry.path));
    WIN32_FILE_ATTRIBUTE_DATA data{};
    const fs::path full = fileAttributesNoFollow(run.root, relative, &data);
    if (data.dwFileAttributes == INVALID_FILE_ATTRIBUTES) return FileCode::Missing;
    // Asked after the test for absence and before the size test, so an accepted file may differ in
    // length from its entry, while an absent one is still Missing.
    if (*run.accepted && (*run.accepted)(run.root, entry)) return FileCode::Good;
    // The size arrives in two 32-bit halves: high 1 and low 5 give 4294967301.
    const uint64_t size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    // The size comes first, so a file of the wrong length is never read.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || size != entry.size) return FileCode::Damaged;
    return hashFile(full, run.cancel) == entry.sha256 ? FileCode::Good : FileCode::Damaged;
}

}  // namespace

void verifyWorker(VerifyRun& run)
{
    const uint64_t total = run.manifest->files.size();
    while (!run.cancel->load() && !run.stop.load()) {
        // Hands each index to one thread. The counter may run past total, since every thread that
        // finds no work left still adds one.
        const uint64_t index = run.nextIndex.fetch_add(1);
        if (index >= total) return;
        try {
            run.codes[index] = static_cast<uint32_t>(judgeFile(run, run.manifest->files[index]));
            if (*run.progress) {
                // Counting and reporting share one lock, so the done values arrive in rising
                // order; a slow callback holds up the other workers here.
                std::lock_guard lock(run.mutex);
                ++run.completed;
                (*run.progress)(run.completed, total, index);
            }
        } catch (...) {
            // Set before taking the lock, so the others stop claiming files early. A throwing
            // progress callback also lands here; unwinding has already released its lock, so
            // locking again cannot deadlock.
            run.stop = true;
            std::lock_guard lock(run.mutex);
            if (!run.firstError) run.firstError = std::current_exception();
            return;
        }
    }
}

unsigned verifyThreadCount(unsigned hardwareThreads, size_t fileCount)
{
    // 8 hardware threads give 4, 3 give 3, and 8 with only two files give 2.
    unsigned count = hardwareThreads >= 5 ? 4 : hardwareThreads == 0 ? 1 : hardwareThreads;
    if (fileCount < count) count = static_cast<unsigned>(fileCount);
    return count;
}

VerifyResult verifyFiles(const fs::path& gameFolder, const Manifest& manifest, const std::atomic_bool& cancel,
                         const VerifyProgress& progress, const AcceptedFileTest& accepted, unsigned threads)
{
    VerifyRun run;
    run.root = weaklyCanonicalPath(fs::absolute(gameFolder));
    run.manifest = &manifest;
    run.cancel = &cancel;
    run.progress = &progress;
    run.accepted = &accepted;
    // Zero equals FileCode::Good, so an unvisited slot would read as good. The codes are therefore
    // read only after the error and cancel checks below.
    run.codes.assign(manifest.files.size(), 0);

    const unsigned count = threads ? std::min<size_t>(threads, std::max<size_t>(manifest.files.size(), 1))
                                   : verifyThreadCount(std::thread::hardware_concurrency(), manifest.files.size());
    {
        // This block ends by joining the pool, which lets firstError and the codes be read without
        // the lock afterwards.
        std::vector<std::jthread> pool;
        try {
            // Starts at 1 because the calling thread is itself one of the workers.
            for (unsigned i = 1; i < count; ++i) pool.emplace_back([&run] { verifyWorker(run); });
        } catch (...) {
            // The started threads see the flag at their next pass; jthread joins them.
            run.stop = true;
            throw;
        }
        verifyWorker(run);
    }

    if (run.firstError) std::rethrow_exception(run.firstError);
    if (cancel.load()) throw std::runtime_error("Cancelled");

    VerifyResult result;
    result.checked = run.codes.size();
    for (size_t i = 0; i < run.codes.size(); ++i) {
        const ManifestFile& entry = manifest.files[i];
        switch (static_cast<FileCode>(run.codes[i])) {
            case FileCode::Good:
                ++result.good;
                result.goodBytes += entry.size;
                break;
            case FileCode::Missing:
                ++result.missing;
                result.toFetch.push_back(entry);
                break;
            case FileCode::Damaged:
                ++result.damaged;
                result.toFetch.push_back(entry);
                break;
        }
    }
    return result;
}

}  // namespace lc
