#pragma once
// The download speed shown while an install runs: bytes per second over the
// last three seconds of samples.
#include <cstdint>
#include <deque>

namespace lc {

struct SpeedSample {
    std::uint64_t ms;
    std::uint64_t bytes;
};

// Adds the sample (now in ms, bytes so far) to window and returns the speed
// in bytes per second; 0 until the window spans 200 ms. A clock or counter
// going back, or a gap of more than 3 s, starts the window afresh.
double downloadSpeed(std::deque<SpeedSample>& window, std::uint64_t now, std::uint64_t bytes);

}  // namespace lc
