/*
 * Collects wall times for two sides, run in alternating order, and reduces them to best and median
 * figures for printing. alternate fills a Comparison by calling both callbacks each round, and
 * printComparison reads it; with no rounds recorded, best and median throw std::logic_error.
 */
#include "bench/support/rounds.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace lc::bench {

double Rounds::best() const
{
    if (seconds_.empty()) throw std::logic_error("no rounds");
    return *std::min_element(seconds_.begin(), seconds_.end());
}

double Rounds::median() const
{
    if (seconds_.empty()) throw std::logic_error("no rounds");
    // Sorts a copy, so seconds_ keeps its run order. An even count averages the middle two: 1, 2,
    // 3, 4 gives 2.5.
    std::vector<double> sorted = seconds_;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t middle = sorted.size() / 2;
    return sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

Comparison alternate(int rounds, const TimedRun& engine, const TimedRun& ceiling)
{
    Comparison c;
    for (int round = 0; round < rounds; ++round) {
        // Even rounds start with the engine, so 5 rounds put it first three times.
        if (round % 2 == 0) {
            c.engine.add(engine());
            c.ceiling.add(ceiling());
        } else {
            c.ceiling.add(ceiling());
            c.engine.add(engine());
        }
    }
    return c;
}

double secondsSince(std::chrono::steady_clock::time_point began)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

void printComparison(const std::string& title, std::uint64_t bytes, const Comparison& c, const std::string& engineName,
                     const std::string& ceilingName, const std::string& goal)
{
    const double mib = static_cast<double>(bytes) / (1 << 20);
    std::printf("%s (%.1f MiB)\n", title.c_str(), mib);
    for (const auto& [name, rounds] : {std::pair{&engineName, &c.engine}, std::pair{&ceilingName, &c.ceiling}})
        std::printf("  %-28s best %8.3f s %7.1f MiB/s   median %8.3f s %7.1f MiB/s\n", name->c_str(), rounds->best(),
                    mib / rounds->best(), rounds->median(), mib / rounds->median());
    // Both sides move the same bytes, so the throughput ratio is the inverted time ratio: engine
    // 2.0 s against ceiling 1.8 s prints 0.900.
    std::printf("  engine / ceiling throughput: %.3f best, %.3f median%s%s\n", c.ceiling.best() / c.engine.best(),
                c.ceiling.median() / c.engine.median(), goal.empty() ? "" : "   goal: ", goal.c_str());
    std::fflush(stdout);
}

}  // namespace lc::bench
