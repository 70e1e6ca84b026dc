#include "bench/support/mirror_served.h"

#include <windows.h>

#include <vector>

#include "testing/loopback.h"

namespace lc::bench {
namespace {

Served count(const std::vector<lc::testing::MirrorAccess>& accesses, const std::string& without)
{
    Served s;
    for (const auto& a : accesses)
        if (without.empty() || a.request.find(without) == std::string::npos) {
            s.bytes += a.bodyBytesSent;
            ++s.requests;
        }
    return s;
}

}  // namespace

Served mirrorServed(const std::string& needle, const std::string& without, std::size_t atLeast)
{
    return count(lc::testing::mirrorAccesses(needle, atLeast), without);
}

Served settledMirrorServed(const std::string& needle, const std::string& without)
{
    // Polls the log itself: there is no event for "nginx has written its
    // last line", only the count that stops changing.
    Served last = mirrorServed(needle, without);
    for (int unchanged = 0, polls = 0; unchanged < 3 && polls < 40; ++polls) {
        Sleep(100);
        const Served now = mirrorServed(needle, without);
        unchanged = now.requests == last.requests ? unchanged + 1 : 0;
        last = now;
    }
    return last;
}

}  // namespace lc::bench
