// The download engine on a synthetic build (a few hundred small objects and
// a few large ones) from the run's local mirror, against a raw WinHTTP read
// loop over the same bytes in the same run; then an interrupted install
// resumed, counting the bytes the resume fetched again. WinHTTP under Wine
// tops out far below the loopback's speed, so only the ratio means anything.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/raw_winhttp.h"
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

struct Object {
    std::string name;
    std::string sha256;
    std::uint64_t size;
};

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

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double mib(std::uint64_t bytes)
{
    return static_cast<double>(bytes) / (1 << 20);
}

struct Served {
    std::uint64_t bytes = 0;
    std::size_t requests = 0;
};

// What the mirror sent for requests tagged with via=<tag>.
Served served(const std::string& folder, const std::string& tag, std::size_t atLeast)
{
    Served s;
    for (const auto& a : lc::testing::mirrorAccesses("/" + folder + "/", 0))
        if (a.request.find("?via=" + tag + " ") != std::string::npos) {
            s.bytes += a.bodyBytesSent;
            ++s.requests;
        }
    if (s.requests < atLeast) {  // nginx logs a response once it is complete: give it a moment
        Sleep(2000);
        return served(folder, tag, 0);
    }
    return s;
}

lc::Manifest manifestFor(const std::vector<Object>& objects, const lc::testing::MirrorFolder& mirror,
                         const std::string& tag)
{
    lc::Manifest manifest;
    for (const auto& o : objects) {
        lc::ManifestFile f;
        f.path = "build/" + o.name;
        f.url = lc::wideToUtf8(mirror.httpsUrl(o.name + "?via=" + tag));
        f.sha256 = f.packedSha256 = o.sha256;
        f.size = f.packedSize = o.size;
        f.compression = "none";
        manifest.files.push_back(std::move(f));
    }
    return manifest;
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
    run.wall = seconds(Clock::now() - began);
    return run;
}

}  // namespace

int wmain()
{
    try {
        lc::testing::MirrorFolder mirror("benchdl");
        std::vector<Object> objects;
        std::uint64_t total = 0;
        for (int i = 0; i < kSmallCount; ++i) {
            const std::string bytes = noise(8192 + (i * 7919) % 49152, i + 1);
            objects.push_back({"small-" + std::to_string(i) + ".bin", lc::sha256Bytes(bytes), bytes.size()});
            mirror.write(objects.back().name, bytes);
        }
        int n = 0;
        for (const std::uint64_t size : kLargeSizes) {
            const std::string bytes = noise(size, 1000 + n);
            objects.push_back({"large-" + std::to_string(n++) + ".bin", lc::sha256Bytes(bytes), size});
            mirror.write(objects.back().name, bytes);
        }
        for (const auto& o : objects) total += o.size;
        std::printf("synthetic build: %d small objects, %zu large, %.1f MiB\n", kSmallCount, std::size(kLargeSizes),
                    mib(total));

        // Ceiling: the same files through a bare read loop, best of two runs
        // around the engine's.
        lc::bench::RawWinHttpLoop raw(lc::testing::requirePort("LC_TEST_HTTPS_PORT"));
        std::string memory;
        memory.reserve(80ull << 20);
        double rawBest = 0;
        std::uint64_t rawBytes = 0;
        const auto rawRound = [&](const std::string& tag) {
            rawBytes = 0;
            const auto began = Clock::now();
            for (const auto& o : objects)
                rawBytes += raw.get(lc::utf8ToWide("/" + mirror.name() + "/" + o.name + "?via=" + tag), memory);
            const double wall = seconds(Clock::now() - began);
            if (rawBytes != total) throw std::runtime_error("raw loop received " + std::to_string(rawBytes) + " bytes");
            if (rawBest == 0 || wall < rawBest) rawBest = wall;
        };
        rawRound("raw1");

        std::atomic<bool> cancel{false};
        EngineRun fresh;
        Served freshServed;
        {
            lc::testing::TempFolder game;
            fresh = runEngine(game.path(), manifestFor(objects, mirror, "fresh"), cancel);
            if (fresh.outcome != "ok") throw std::runtime_error("engine: " + fresh.outcome);
        }
        freshServed = served(mirror.name(), "fresh", objects.size());
        rawRound("raw2");

        std::printf("raw WinHTTP loop : %7.2f s  %8.1f MiB  %5zu requests  %6.1f MiB/s\n", rawBest, mib(rawBytes),
                    objects.size(), mib(total) / rawBest);
        std::printf("engine (fresh)   : %7.2f s  %8.1f MiB  %5zu requests  %6.1f MiB/s\n", fresh.wall,
                    mib(freshServed.bytes), freshServed.requests, mib(total) / fresh.wall);
        std::printf("ratio engine/raw throughput: %.3f (goal 0.900; engine also writes, hashes and renames)\n",
                    rawBest / fresh.wall);

        // Resume: stop an install at half its bytes, then run it again.
        {
            lc::testing::TempFolder game;
            const EngineRun stopped = runEngine(game.path(), manifestFor(objects, mirror, "cut"), cancel,
                                                [&](auto, auto, auto bytes, auto all) {
                                                    if (bytes * 2 >= all) cancel = true;
                                                });
            cancel = false;
            const EngineRun resumed = runEngine(game.path(), manifestFor(objects, mirror, "resume"), cancel);
            if (resumed.outcome != "ok") throw std::runtime_error("resume: " + resumed.outcome);
            const Served again = served(mirror.name(), "resume", 1);
            const std::uint64_t missing = total - resumed.cachedAtStart;
            std::printf(
                "resume after cancel (%s): %.1f MiB in the cache, %.1f MiB fetched in %zu requests, "
                "%.2f s; bytes fetched again: %lld (goal 0)\n",
                stopped.outcome.c_str(), mib(resumed.cachedAtStart), mib(again.bytes), again.requests, resumed.wall,
                static_cast<long long>(again.bytes) - static_cast<long long>(missing));
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "download: %s\n", e.what());
        return 1;
    }
}
