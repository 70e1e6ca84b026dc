#pragma once
// What the run's mirror sent, from its access log: how a benchmark shows
// the bytes and requests a side really cost, beside its wall time.
#include <cstddef>
#include <cstdint>
#include <string>

namespace lc::bench {

struct Served {
    std::uint64_t bytes = 0;  // body bytes
    std::size_t requests = 0;
};

// Requests whose line contains `needle` and not `without` (empty: no
// exclusion). nginx logs a response a moment after the client has read it:
// this waits, as mirrorAccesses does, for at least atLeast lines.
Served mirrorServed(const std::string& needle, const std::string& without = {}, std::size_t atLeast = 0);

// The same once the count has stopped growing, for when the number of
// requests is not known in advance.
Served settledMirrorServed(const std::string& needle, const std::string& without = {});

}  // namespace lc::bench
