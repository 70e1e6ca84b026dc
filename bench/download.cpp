// The download engine (cache planning and the worker pool) on a synthetic
// build from the run's local mirror: its small objects and its large ones
// measured apart, each against the raw WinHTTP read loop making the same
// requests (large objects in the engine's four ranges) on as many
// connections as the engine has transfer slots; then an interrupted
// download resumed, counting the bytes the resume fetched again. WinHTTP
// under Wine tops out far below the loopback's speed, so only the ratio
// means anything.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/benchmark_main.h"
#include "bench/support/mirror_served.h"
#include "bench/support/raw_winhttp.h"
#include "bench/support/rounds.h"
#include "core/sha256.h"
#include "core/text.h"
#include "install/download_cache.h"
#include "install/download_workers.h"
#include "testing/loopback.h"
#include "testing/temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSmallCount = 300;
constexpr std::uint64_t kLargeSizes[] = {64ull << 20, 64ull << 20, 80ull << 20};
constexpr int kRounds = 5;

struct Object {
    std::string name;
    std::string sha256;
    std::uint64_t size;
};

// Content that differs per object and per word, so no layer can share pages.
std::string noise(std::uint64_t count, std::uint64_t seed)
{
    std::string out(count, '\0');
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::uint64_t i = 0; i < count; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        for (int b = 0; b < 8 && i + b < count; ++b) out[i + b] = static_cast<char>(x >> (8 * b));
    }
    return out;
}

double mib(std::uint64_t bytes)
{
    return static_cast<double>(bytes) / (1 << 20);
}

// Every request of one side carries ?via=<tag>, so the mirror's log tells
// the sides and the rounds apart.
std::string tagged(const Object& o, const std::string& tag)
{
    return o.name + "?via=" + tag;
}

lc::Manifest manifestFor(const std::vector<Object>& objects, const lc::testing::MirrorFolder& mirror,
                         const std::string& tag)
{
    lc::Manifest manifest;
    for (const auto& o : objects) {
        lc::ManifestFile f;
        f.path = "build/" + o.name;
        f.url = lc::wideToUtf8(mirror.httpsUrl(tagged(o, tag)));
        f.sha256 = f.packedSha256 = o.sha256;
        f.size = f.packedSize = o.size;
        f.compression = "none";
        manifest.files.push_back(std::move(f));
    }
    return manifest;
}

std::vector<lc::bench::RawFetch> rawFetches(const std::vector<Object>& objects, const lc::testing::MirrorFolder& mirror,
                                            const std::string& tag)
{
    std::vector<lc::bench::RawObject> raw;
    for (const auto& o : objects) raw.push_back({lc::utf8ToWide("/" + mirror.name() + "/" + tagged(o, tag)), o.size});
    return lc::bench::fetchesLikeEngine(raw);
}

struct EngineRun {
    double wall = 0;
    std::uint64_t cachedAtStart = 0;
    std::string outcome = "ok";
};

EngineRun runEngine(const std::filesystem::path& game, const lc::Manifest& manifest, std::atomic<bool>& cancel,
                    const lc::FileCountProgress& progress = {})
{
    EngineRun run;
    const auto began = Clock::now();
    try {
        const std::vector<lc::ManifestFile> toFetch = manifest.files;
        lc::CachePlanRequest request;
        request.gameFolder = game;
        request.manifest = &manifest;
        request.toFetch = &toFetch;
        request.cancel = &cancel;
        lc::CachePlan plan = lc::planDownloadCache(request);
        run.cachedAtStart = plan.bytesDone;
        lc::TransferSlots slots;
        lc::downloadPlannedFiles(manifest, plan, slots, cancel, 0, progress);
    } catch (const std::exception& e) {
        run.outcome = e.what();
    }
    run.wall = lc::bench::secondsSince(began);
    return run;
}

// One set against its ceiling, then what the mirror sent the engine.
void compare(const std::string& set, const std::vector<Object>& objects, const lc::testing::MirrorFolder& mirror,
             const std::string& goal)
{
    const std::string engineTag = "engine-" + set;
    const std::vector<lc::bench::RawFetch> fetches = rawFetches(objects, mirror, "raw-" + set);
    const auto port = lc::testing::requirePort("LC_TEST_HTTPS_PORT");
    std::atomic<bool> cancel{false};
    const lc::Manifest manifest = manifestFor(objects, mirror, engineTag);
    const lc::bench::Comparison c = lc::bench::alternate(
        kRounds,
        [&] {
            const lc::testing::TempFolder game;
            const EngineRun run = runEngine(game.path(), manifest, cancel);
            if (run.outcome != "ok") throw std::runtime_error("engine: " + run.outcome);
            return run.wall;
        },
        [&] {
            const auto began = Clock::now();
            lc::bench::rawFetchAll(port, fetches);
            return lc::bench::secondsSince(began);
        });
    const std::string heading =
        std::to_string(objects.size()) + " " + set + " objects, " + std::to_string(kRounds) + " rounds alternating";
    lc::bench::printComparison(heading, lc::bench::totalBytes(fetches), c,
                               "engine (" + std::to_string(lc::kMaxDownloadWorkers) + " workers)",
                               "raw WinHTTP, " + std::to_string(lc::TransferSlots::kCount) + " connections", goal);
    const lc::bench::Served served = lc::bench::mirrorServed("?via=" + engineTag + " ", {}, fetches.size() * kRounds);
    std::printf("  the mirror sent the engine %.1f MiB in %zu requests a round (the ceiling makes %zu)\n",
                mib(served.bytes) / kRounds, served.requests / kRounds, fetches.size());
}

// The engine takes each large object's digest on one thread, in file order,
// while the ranges arrive: one object alone cannot be done faster than this
// rate, however fast the loopback moves it, and the last object's digest
// still runs after its last byte. Printed to read the large objects' figure
// by; measured on the last large object in memory, best of three.
void printDigestRate(const std::string& bytes)
{
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        const auto began = Clock::now();
        (void)lc::sha256Bytes(bytes);
        const double seconds = lc::bench::secondsSince(began);
        if (best == 0 || seconds < best) best = seconds;
    }
    std::printf("  the system's SHA-256 on one thread: %.1f MiB/s (each large object's digest is one such thread)\n",
                mib(bytes.size()) / best);
}

}  // namespace

int wmain()
{
    return lc::bench::runBenchmark("download", [] {
        lc::testing::MirrorFolder mirror("benchdl");
        std::vector<Object> small;
        std::vector<Object> large;
        for (int i = 0; i < kSmallCount; ++i) {
            const std::string bytes = noise(8192 + (i * 7919) % 49152, i + 1);
            small.push_back({"small-" + std::to_string(i) + ".bin", lc::sha256Bytes(bytes), bytes.size()});
            mirror.write(small.back().name, bytes);
        }
        std::string lastLarge;
        for (const std::uint64_t size : kLargeSizes) {
            lastLarge = noise(size, 1000 + large.size());
            large.push_back({"large-" + std::to_string(large.size()) + ".bin", lc::sha256Bytes(lastLarge), size});
            mirror.write(large.back().name, lastLarge);
        }
        std::printf("synthetic build: %zu small objects, %zu large\n", small.size(), large.size());
        compare("small", small, mirror, {});
        compare("large", large, mirror, "0.9 or more");
        printDigestRate(lastLarge);

        // Resume: stop a download at half its bytes, then run it again.
        std::vector<Object> all = small;
        all.insert(all.end(), large.begin(), large.end());
        std::uint64_t total = 0;
        for (const auto& o : all) total += o.size;
        std::atomic<bool> cancel{false};
        const lc::testing::TempFolder game;
        const EngineRun stopped = runEngine(game.path(), manifestFor(all, mirror, "cut"), cancel,
                                            [&](auto, auto, auto bytes, auto everything) {
                                                if (bytes * 2 >= everything) cancel = true;
                                            });
        cancel = false;
        const EngineRun resumed = runEngine(game.path(), manifestFor(all, mirror, "resume"), cancel);
        if (resumed.outcome != "ok") throw std::runtime_error("resume: " + resumed.outcome);
        const lc::bench::Served again = lc::bench::settledMirrorServed("?via=resume ");
        const std::uint64_t missing = total - resumed.cachedAtStart;
        std::printf(
            "resume after cancel (%s): %.1f MiB in the cache, %.1f MiB fetched in %zu requests, %.2f s; "
            "bytes fetched again: %lld (goal 0)\n",
            stopped.outcome.c_str(), mib(resumed.cachedAtStart), mib(again.bytes), again.requests, resumed.wall,
            static_cast<long long>(again.bytes) - static_cast<long long>(missing));
        return 0;
    });
}
