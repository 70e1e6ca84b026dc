/*
 * Averages download speed over a window of samples that the caller keeps between calls, from the
 * bytes gained since its oldest sample.
 */
#include "install/download_speed.h"

namespace lc {

double downloadSpeed(std::deque<SpeedSample>& window, std::uint64_t now, std::uint64_t bytes)
{
    constexpr std::uint64_t kSpan = 3000;
    // Clearing first also keeps the unsigned subtractions below from wrapping.
    if (!window.empty() && (now < window.back().ms || bytes < window.back().bytes || now - window.back().ms > kSpan))
        window.clear();
    window.push_back({now, bytes});
    while (window.size() > 2 && now - window[1].ms >= kSpan) window.pop_front();
    // Trimming keeps one sample at least 3 s old in front when there is one: at 4000 ms, samples
    // from 0 and 1000 leave 1000.
    const SpeedSample& first = window.front();
    if (now - first.ms < 200) return 0;
    return static_cast<double>(bytes - first.bytes) * 1000.0 / static_cast<double>(now - first.ms);
}

}  // namespace lc
