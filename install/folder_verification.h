#pragma once
// Decides, for every file of a manifest, whether the copy in a game folder is
// good, missing or damaged, on a small pool of threads, and hands back the
// files that must be fetched. Nothing in the folder is changed.
//
// Files that the launcher itself rewrites on purpose (the player's help image,
// the chosen interface profile) are judged by the rooms that rewrite them;
// the caller passes that judgement in, because those rooms sit above this one.
#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

#include "install/manifest.h"

namespace lc {

struct VerifyResult {
    uint64_t checked = 0;
    uint64_t good = 0;
    uint64_t missing = 0;
    uint64_t damaged = 0;
    uint64_t goodBytes = 0;
    std::vector<ManifestFile> toFetch;  // missing and damaged entries, manifest order
};

// (done, total, index): done counts finished files from 1 and only grows; the
// calls never overlap.
using VerifyProgress = std::function<void(uint64_t done, uint64_t total, uint64_t index)>;

// True when a present file counts as intact without the size and digest
// comparison. Called from several threads at once; must only read and must
// not throw (a throw ends the run like any per-file error).
using AcceptedFileTest = std::function<bool(const std::filesystem::path& root, const ManifestFile& entry)>;

enum class FileCode : uint32_t { Good = 0, Missing = 1, Damaged = 2 };

// Shared state of one run; every thread of the run, the caller's included,
// runs verifyWorker on it.
struct VerifyRun {
    std::filesystem::path root;
    const Manifest* manifest = nullptr;
    const std::atomic_bool* cancel = nullptr;
    const VerifyProgress* progress = nullptr;
    const AcceptedFileTest* accepted = nullptr;
    std::vector<uint32_t> codes;  // one slot per file, written by the thread that took its index
    std::atomic<uint64_t> nextIndex{0};
    std::atomic_bool stop{false};
    std::mutex mutex;  // guards completed, the progress call and firstError
    uint64_t completed = 0;
    std::exception_ptr firstError;
};

void verifyWorker(VerifyRun& run);

// Threads of a run: at most 4, the machine's count below that, 1 when the
// machine does not say (0), never more than the files to check.
unsigned verifyThreadCount(unsigned hardwareThreads, size_t fileCount);

// Throws the first per-file error unchanged, or "Cancelled" when the flag was
// set. threads 0 means verifyThreadCount of this machine; a benchmark may
// ask for another count.
VerifyResult verifyFiles(const std::filesystem::path& gameFolder, const Manifest& manifest,
                         const std::atomic_bool& cancel, const VerifyProgress& progress,
                         const AcceptedFileTest& accepted = {}, unsigned threads = 0);

}  // namespace lc
