/*
 * Runs a benchmark body and passes its return value through; a WindowsError or std::exception
 * becomes a line on stderr and 1, while other thrown types propagate.
 */
#include "bench/support/benchmark_main.h"

#include <cstdio>
#include <exception>

#include "core/win_error.h"

namespace lc::bench {

int runBenchmark(const char* name, const std::function<int()>& body)
{
    try {
        return body();
    } catch (const WindowsError& e) {
        std::fprintf(stderr, "%s FAILED: %s (Windows error %lu)\n", name, e.what(), e.code());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s FAILED: %s\n", name, e.what());
    }
    return 1;
}

}  // namespace lc::bench
