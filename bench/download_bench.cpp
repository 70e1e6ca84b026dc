// Download throughput of lc::httpGet against the raw WinHTTP read loop on
// the same files from the same local mirror, both on one connection of the
// main thread (httpGet keeps its thread's session; the loop keeps one too).
// WinHTTP under Wine tops out far below the loopback's speed, so only the
// ratio between the two means anything; absolute figures differ from
// machine to machine.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/benchmark_main.h"
#include "bench/support/raw_winhttp.h"
#include "bench/support/rounds.h"
#include "core/http_get.h"
#include "core/text.h"
#include "testing/loopback.h"

namespace {

using Clock = std::chrono::steady_clock;
using lc::bench::RawFetch;
constexpr std::uint64_t kLarge = 64ull << 20;
constexpr std::uint64_t kSmall = 64ull << 10;
constexpr int kSmallCount = 256;
constexpr int kRounds = 5;

// One side's run over every file, checked like the ceiling's: the whole
// body of each, or the benchmark fails.
double httpGetRun(const std::wstring& base, const std::vector<RawFetch>& files, std::string& memory)
{
    const auto began = Clock::now();
    for (const RawFetch& f : files) {
        memory.clear();
        lc::HttpGetOptions options;
        options.fileSize = f.bytes();
        lc::httpGet(
            base + f.path, [&](std::string_view chunk) { memory.append(chunk); }, options);
        if (memory.size() != f.bytes())
            throw std::runtime_error("httpGet: " + std::to_string(memory.size()) + " of " + std::to_string(f.bytes()) +
                                     " bytes for " + lc::wideToUtf8(f.path));
    }
    return lc::bench::secondsSince(began);
}

double rawRun(lc::bench::RawWinHttpSession& raw, const std::vector<RawFetch>& files, std::string& memory)
{
    const auto began = Clock::now();
    for (const RawFetch& f : files) raw.get(f, memory);
    return lc::bench::secondsSince(began);
}

}  // namespace

int wmain()
{
    return lc::bench::runBenchmark("download_bench", [] {
        lc::testing::MirrorFolder mirror("bench");
        mirror.write("large.bin", lc::testing::patternBytes(0, kLarge));
        const std::string small = lc::testing::patternBytes(0, kSmall);
        std::vector<RawFetch> smallFiles;
        for (int i = 0; i < kSmallCount; ++i) {
            const std::string name = "small-" + std::to_string(i) + ".bin";
            mirror.write(name, small);
            smallFiles.push_back({lc::utf8ToWide("/" + mirror.name() + "/" + name), 0, kSmall});
        }
        const std::vector<RawFetch> largeFiles{{lc::utf8ToWide("/" + mirror.name() + "/large.bin"), 0, kLarge}};
        const auto port = lc::testing::requirePort("LC_TEST_HTTPS_PORT");
        const std::wstring base = L"https://localhost:" + std::to_wstring(port);
        lc::bench::RawWinHttpSession raw(port);
        std::string memory;
        std::printf("httpGet and the raw WinHTTP loop, one connection each, %d rounds alternating\n", kRounds);
        const struct {
            const char* title;
            const std::vector<RawFetch>& files;
        } sets[] = {{"one 64 MiB file", largeFiles}, {"256 files of 64 KiB", smallFiles}};
        for (const auto& set : sets) {
            const lc::bench::Comparison c = lc::bench::alternate(
                kRounds, [&] { return httpGetRun(base, set.files, memory); },
                [&] { return rawRun(raw, set.files, memory); });
            lc::bench::printComparison(set.title, lc::bench::totalBytes(set.files), c, "httpGet",
                                       "raw WinHTTP, 1 connection", "0.9 or more");
        }
        return 0;
    });
}
