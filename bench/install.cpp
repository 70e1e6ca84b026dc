// The whole install on a synthetic build of a few hundred files (small ones
// partly in object bundles, some gzip-packed, two large ones in four ranges)
// from the run's local mirror: a full install into an empty folder, then a
// run over the installed build, which must fetch nothing. Each prints wall
// time, bytes the mirror sent and files the transaction touched. The ceiling
// is a raw WinHTTP loop fetching every object once into memory in the same
// run: only what any install must transfer, none of its checks or moves.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/raw_winhttp.h"
#include "core/text.h"
#include "install/install_transaction.h"
#include "testing/loopback.h"
#include "testing/synthetic_build.h"
#include "testing/temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Figures {
    double wall = 0;
    std::uint64_t bytes = 0;  // body bytes the mirror sent
    std::size_t requests = 0;
    std::size_t touched = 0;      // files moved into place or removed (the state file not counted)
    std::uint64_t installed = 0;  // files the "done" report counts
    std::vector<std::pair<std::string, double>> phases;  // stage, seconds from the start when it began
};

struct Served {
    std::uint64_t bytes = 0;
    std::size_t requests = 0;
};

Served served(const std::string& folder)
{
    Served s;
    for (const auto& a : lc::testing::mirrorAccesses("/" + folder + "/objects/", 0)) {
        s.bytes += a.bodyBytesSent;
        ++s.requests;
    }
    return s;
}

// nginx logs a response once it is complete, a moment after the client has
// read it: wait until the count stops growing.
Served settled(const std::string& folder)
{
    Served last = served(folder);
    for (int i = 0; i < 20; ++i) {
        Sleep(100);
        const Served now = served(folder);
        if (now.requests == last.requests && i >= 3) return now;
        last = now;
    }
    return last;
}

Figures runInstall(const fs::path& game, const lc::Manifest& manifest, const std::string& source,
                   const std::string& folder)
{
    Figures figures;
    const Served before = settled(folder);
    const auto began = Clock::now();
    lc::InstallEnvironment environment;
    environment.isGameRunning = [](const fs::path&) { return false; };
    const lc::StageProgress stage = [&](const lc::InstallProgress& p) {
        const double at = std::chrono::duration<double>(Clock::now() - began).count();
        if (figures.phases.empty() || figures.phases.back().first != p.stage) figures.phases.emplace_back(p.stage, at);
        if (p.stage == "install") ++figures.touched;
        if (p.stage == "done") figures.installed = p.total;
    };
    std::atomic_bool cancel{false};
    lc::install(game, manifest, cancel, {}, 0, stage, source, false, environment);
    figures.wall = std::chrono::duration<double>(Clock::now() - began).count();
    const Served after = settled(folder);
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

}  // namespace

int wmain()
{
    try {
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
        std::uint64_t objectBytes = 0;
        for (const auto& file : manifest.files) objectBytes += file.packedSize;

        // Ceiling: every object once, one connection, into memory.
        lc::bench::RawWinHttpLoop raw(lc::testing::requirePort("LC_TEST_HTTPS_PORT"));
        std::string memory;
        const auto rawBegan = Clock::now();
        std::uint64_t rawBytes = 0;
        for (const auto& file : manifest.files) {
            const std::wstring url = lc::utf8ToWide(file.url);
            const std::size_t pathStart = url.find(L'/', std::wstring(L"https://").size());
            memory.clear();
            rawBytes += raw.get(url.substr(pathStart), memory);
        }
        const double rawWall = std::chrono::duration<double>(Clock::now() - rawBegan).count();
        settled(mirror.name());

        lc::testing::TempFolder temp;
        const fs::path game = temp / L"game";
        std::printf("synthetic build: %zu files, %llu object bytes\n", manifest.files.size(),
                    static_cast<unsigned long long>(objectBytes));
        std::printf("%-22s wall %7.3f s   fetched %10llu bytes in %4zu requests\n", "ceiling (raw WinHTTP)", rawWall,
                    static_cast<unsigned long long>(rawBytes), manifest.files.size());
        const Figures full = runInstall(game, manifest, source, mirror.name());
        print("full install", full);
        const Figures again = runInstall(game, manifest, source, mirror.name());
        print("no-change re-run", again);
        std::printf("full install / ceiling: %.2f x the raw transfer time\n", full.wall / rawWall);
        if (again.bytes != 0 || again.requests != 0 || again.touched != 0) {
            std::printf("FAIL: the re-run over an installed build fetched or touched something\n");
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::printf("bench_install failed: %s\n", e.what());
        return 1;
    }
}
