// Folder verification against a plain hashing loop over the same files with
// the same number of threads (the ceiling: the system's SHA-256 itself).
// Two sets on the disk: many small files, where the per-file work shows, and
// a few large ones, where the goal is at least 0.90 of the ceiling.
//
//   bench_verify.exe [--keep]
// --keep leaves the folder and prints its Unix path, so that the bench script
// can hash the same files natively for comparison, and removes it after.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/benchmark_main.h"
#include "bench/support/rounds.h"
#include "core/sha256.h"
#include "core/text.h"
#include "core/unique_resource.h"
#include "install/folder_verification.h"
#include "launcher/launch/game_folder_verification.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kSmallFiles = 4000;
constexpr size_t kSmallSize = 8 * 1024;
constexpr size_t kLargeFiles = 4;
constexpr size_t kLargeSize = 128u << 20;
constexpr int kRounds = 5;

struct FileSet {
    const char* name;
    fs::path folder;
    lc::Manifest manifest;
    uint64_t bytes = 0;
};

// Content that differs per file and per block, so no layer can share pages.
std::string blockOf(size_t file, size_t block, size_t size)
{
    std::string bytes(size, '\0');
    uint64_t state = (file + 1) * 0x9E3779B97F4A7C15ull + block;
    for (size_t i = 0; i + 8 <= size; i += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        memcpy(&bytes[i], &state, 8);
    }
    return bytes;
}

FileSet makeSet(const char* name, const fs::path& root, size_t count, size_t size)
{
    FileSet set{name, root / name, {}, 0};
    constexpr size_t kBlock = 1 << 20;
    for (size_t i = 0; i < count; ++i) {
        const std::string relative =
            std::string(name) + "/" + std::to_string(i % 40) + "/file" + std::to_string(i) + ".bin";
        const fs::path path = root / lc::utf8ToWide(relative);
        fs::create_directories(path.parent_path());
        lc::Sha256 hash;
        {
            const lc::UniqueFile out(_wfopen(path.c_str(), L"wb"));
            if (!out) throw std::runtime_error("cannot write " + relative);
            for (size_t done = 0, block = 0; done < size; done += kBlock, ++block) {
                const std::string bytes = blockOf(i, block, std::min(kBlock, size - done));
                fwrite(bytes.data(), 1, bytes.size(), out.get());
                hash.update(bytes.data(), bytes.size());
            }
        }
        lc::ManifestFile file;
        file.path = relative.substr(relative.find('/') + 1);
        file.sha256 = hash.finish();
        file.size = size;
        file.compression = "none";
        set.manifest.files.push_back(file);
        set.bytes += size;
    }
    return set;
}

double secondsOf(const std::function<void()>& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The ceiling: each thread takes the next file and hashes it, nothing else.
void hashLoop(const FileSet& set, unsigned threads)
{
    std::atomic<size_t> next{0};
    std::vector<std::jthread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            for (size_t i; (i = next.fetch_add(1)) < set.manifest.files.size();) {
                lc::hashFile(set.folder / lc::utf8ToWide(set.manifest.files[i].path), nullptr);
            }
        });
    }
}

void engine(const FileSet& set, unsigned threads)
{
    std::atomic_bool cancel{false};
    const lc::VerifyResult result = lc::verifyGameFolder(set.folder, set.manifest, cancel, {}, threads);
    if (result.good != set.manifest.files.size()) throw std::runtime_error("verification found damaged files");
}

std::string unixPathOf(const fs::path& path)
{
    using ToUnix = char*(CDECL*)(const WCHAR*);
    const auto toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!toUnix) return {};
    const lc::UniqueProcessHeapMemory<char> unix(toUnix(path.c_str()));
    if (!unix) return {};
    return std::string(unix.get());
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const bool keep = argc > 1 && std::wstring(argv[1]) == L"--keep";
    const unsigned threads = lc::verifyThreadCount(std::thread::hardware_concurrency(), kSmallFiles);
    return lc::bench::runBenchmark("verify", [&] {
        const lc::testing::TempFolder scratch;  // under the prefix's C: drive, on the run's disk
        const fs::path root = scratch.path();
        std::vector<FileSet> sets;
        sets.push_back(makeSet("small", root, kSmallFiles, kSmallSize));
        sets.push_back(makeSet("large", root, kLargeFiles, kLargeSize));
        std::printf("verify_bench: %u threads; files in the page cache after the first round\n", threads);

        for (const FileSet& set : sets) {
            const lc::bench::Comparison c = lc::bench::alternate(
                kRounds, [&] { return secondsOf([&] { engine(set, threads); }); },
                [&] { return secondsOf([&] { hashLoop(set, threads); }); });
            const double files = double(set.manifest.files.size());
            lc::bench::printComparison(std::string(set.name) + ": " + std::to_string(set.manifest.files.size()) +
                                           " files, " + std::to_string(kRounds) + " rounds alternating",
                                       set.bytes, c, "folder verification",
                                       "hash loop, " + std::to_string(threads) + " threads",
                                       std::string(set.name) == "large" ? "0.9 or more" : "");
            std::printf("  files/s: verification %.1f best, hash loop %.1f best\n", files / c.engine.best(),
                        files / c.ceiling.best());
        }
        std::fflush(stdout);
        if (keep) {
            // Kept for the native comparison; the bench script removes it.
            const fs::path kept = root.parent_path() / (L"lc-bench-verify-" + std::to_wstring(GetCurrentProcessId()));
            fs::rename(root, kept);
            fs::create_directories(root);  // the TempFolder removes an empty folder
            std::printf("unix-folder: %s\n", unixPathOf(kept).c_str());
            std::printf("threads: %u\n", threads);
        }
        return 0;
    });
}
