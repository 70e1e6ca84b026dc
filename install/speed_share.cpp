/*
 * Turns a total speed limit into a rate for one stream, and a stream's running byte count into the
 * wait that holds it to that rate.
 */
#include "install/speed_share.h"

#include <algorithm>

namespace lc {

std::uint64_t streamShare(std::uint64_t limit, std::size_t streams)
{
    if (limit == 0) return 0;
    // Not 0, which would mean no limit: 3 bytes among 5 streams gives 1.
    return std::max<std::uint64_t>(limit / std::max<std::size_t>(streams, 1), 1);
}

StreamPace::Clock::duration StreamPace::pause(std::uint64_t bytes, std::uint64_t rate, Clock::time_point now)
{
    const std::uint64_t added = bytes >= bytes_ ? bytes - bytes_ : 0;
    bytes_ = bytes;
    if (rate == 0 || added == 0) return Clock::duration::zero();
    due_ = std::max(due_, now - kCatchUp);
    // Whole seconds and the rest apart, so that no count or rate overflows.
    const std::chrono::duration<double> rest(static_cast<double>(added % rate) / static_cast<double>(rate));
    // 2500 new bytes at 1000 per second move due_ on by 2 s plus 0.5 s.
    due_ += std::chrono::seconds(added / rate) + std::chrono::duration_cast<Clock::duration>(rest);
    return std::max(due_ - now, Clock::duration::zero());
}

}  // namespace lc
