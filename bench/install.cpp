// The whole install on a synthetic build of a few hundred files (small ones
// partly in object bundles, some gzip-packed, two large ones in four ranges)
// from the run's local mirror: full installs into empty folders, alternating
// with the ceiling over several rounds, then a run over the installed build,
// which must fetch nothing. The ceiling is the raw WinHTTP read loop fetching
// every object once into memory, large ones in the engine's four ranges, on
// as many connections as the engine has transfer slots: only what any
// install must transfer, none of its checks or moves.
#include <atomic>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/benchmark_main.h"
#include "bench/support/mirror_served.h"
#include "bench/support/raw_winhttp.h"
#include "bench/support/rounds.h"
#include "core/text.h"
#include "install/install_transaction.h"
#include "testing/loopback.h"
#include "testing/synthetic_build.h"
#include "testing/temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
constexpr int kRounds = 5;
// The ceiling's requests carry this, so the install's own are counted apart.
constexpr char kRawTag[] = "?via=raw";

struct Figures {
    double wall = 0;
    std::uint64_t bytes = 0;  // body bytes the mirror sent
    std::size_t requests = 0;
    std::size_t touched = 0;      // files moved into place or removed (the state file not counted)
    std::uint64_t installed = 0;  // files the "done" report counts
    std::vector<std::pair<std::string, double>> phases;  // stage, seconds from the start when it began
};

lc::bench::Served installServed(const std::string& folder)
{
    return lc::bench::settledMirrorServed("/" + folder + "/objects/", kRawTag);
}

Figures runInstall(const fs::path& game, const lc::Manifest& manifest, const std::string& source,
                   const std::string& folder)
{
    Figures figures;
    const lc::bench::Served before = installServed(folder);
    const auto began = Clock::now();
    lc::InstallEnvironment environment;
    environment.isGameRunning = [](const fs::path&) { return false; };
    const lc::StageProgress stage = [&](const lc::InstallProgress& p) {
        const double at = lc::bench::secondsSince(began);
        if (figures.phases.empty() || figures.phases.back().first != p.stage) figures.phases.emplace_back(p.stage, at);
        if (p.stage == "install") ++figures.touched;
        if (p.stage == "done") figures.installed = p.total;
    };
    std::atomic_bool cancel{false};
    lc::install(game, manifest, cancel, {.stage = stage, .source = source, .environment = environment});
    figures.wall = lc::bench::secondsSince(began);
    const lc::bench::Served after = installServed(folder);
    figures.bytes = after.bytes - before.bytes;
    figures.requests = after.requests - before.requests;
    return figures;
}

void print(const char* name, const Figures& f)
{
    std::printf("%-22s wall %7.3f s   fetched %10llu bytes in %4zu requests   files touched %4zu (installed %llu)\n",
                name, f.wall, static_cast<unsigned long long>(f.bytes), f.requests, f.touched,
                static_cast<unsigned long long>(f.installed));
    std::string phases = "    phases from start:";
    for (const auto& [stage, at] : f.phases) {
        // Stages alternate while workers report; show each one's first start.
        if (phases.find(" " + stage + " ") != std::string::npos) continue;
        char line[64];
        std::snprintf(line, sizeof line, " %s %.3f s,", stage.c_str(), at);
        phases += line;
    }
    std::printf("%s\n", phases.c_str());
}

// Every distinct object of the manifest once, by the path of its URL.
std::vector<lc::bench::RawFetch> ceilingFetches(const lc::Manifest& manifest)
{
    std::vector<lc::bench::RawObject> objects;
    std::set<std::wstring> seen;
    for (const auto& file : manifest.files) {
        const std::wstring url = lc::utf8ToWide(file.url);
        const std::wstring path =
            url.substr(url.find(L'/', std::wstring(L"https://").size())) + lc::utf8ToWide(kRawTag);
        if (seen.insert(path).second) objects.push_back({path, file.packedSize});
    }
    return lc::bench::fetchesLikeEngine(objects);
}

}  // namespace

int wmain()
{
    return lc::bench::runBenchmark("install", [] {
        lc::testing::MirrorFolder mirror("benchinstall");
        lc::testing::SyntheticRecipe recipe;
        recipe.generatedFiles = 400;
        recipe.largeFiles = 2;
        recipe.largeSize = 8u << 20;
        lc::testing::SyntheticBuild build = lc::testing::firstBuild(recipe, "20261215-120000-tvl-bench");
        build.bundled = true;
        const std::string text = lc::testing::publishBuild(mirror, "objects/", "manifest.json", build);
        const lc::Manifest manifest = lc::parseManifestText(text);
        const std::string source = lc::wideToUtf8(mirror.httpsUrl("manifest.json"));
        const std::vector<lc::bench::RawFetch> fetches = ceilingFetches(manifest);
        const auto port = lc::testing::requirePort("LC_TEST_HTTPS_PORT");
        std::printf("synthetic build: %zu files, %llu object bytes; the ceiling makes %zu requests\n",
                    manifest.files.size(), static_cast<unsigned long long>(lc::bench::totalBytes(fetches)),
                    fetches.size());

        std::optional<lc::testing::TempFolder> game;  // the last full install, for the re-run
        std::optional<Figures> first;
        const lc::bench::Comparison c = lc::bench::alternate(
            kRounds,
            [&] {
                game.reset();
                game.emplace();
                const Figures full = runInstall(*game / L"game", manifest, source, mirror.name());
                if (!first) first = full;
                return full.wall;
            },
            [&] {
                const auto began = Clock::now();
                lc::bench::rawFetchAll(port, fetches);
                return lc::bench::secondsSince(began);
            });
        print("first full install", *first);
        lc::bench::printComparison(
            "full install against the raw transfer of its objects, " + std::to_string(kRounds) + " rounds alternating",
            lc::bench::totalBytes(fetches), c, "full install",
            "raw WinHTTP, " + std::to_string(lc::TransferSlots::kCount) + " connections");

        const Figures again = runInstall(*game / L"game", manifest, source, mirror.name());
        print("no-change re-run", again);
        if (again.bytes != 0 || again.requests != 0 || again.touched != 0) {
            std::fprintf(stderr, "install FAILED: the re-run over an installed build fetched or touched something\n");
            return 1;
        }
        return 0;
    });
}
