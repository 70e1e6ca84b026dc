#pragma once
// Engine against ceiling over several rounds. The machine is shared and
// noisy, so one run of each proves little: both sides run every round, the
// one that goes first swaps each round (neither always meets a warm server
// or page cache), and each side reports its best and its median.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lc::bench {

// Wall times of one side, in seconds.
class Rounds {
public:
    void add(double seconds) { seconds_.push_back(seconds); }
    double best() const;
    double median() const;

private:
    std::vector<double> seconds_;
};

struct Comparison {
    Rounds engine;
    Rounds ceiling;
};

// Each side returns the wall time of one run of it.
using TimedRun = std::function<double()>;
Comparison alternate(int rounds, const TimedRun& engine, const TimedRun& ceiling);

// Seconds since began, for the sides' own timing.
double secondsSince(std::chrono::steady_clock::time_point began);

// Prints both sides of a comparison over `bytes` (best and median as seconds
// and MiB/s) and the engine's share of the ceiling; goal, when given, is
// printed beside it (nothing judges the figure).
void printComparison(const std::string& title, std::uint64_t bytes, const Comparison& c, const std::string& engineName,
                     const std::string& ceilingName, const std::string& goal = {});

}  // namespace lc::bench
