#pragma once
// The body of every benchmark's wmain: a failure ends the program with a
// line on stderr (with the Windows code when a call failed) and exit code 1,
// so a benchmark that went wrong leaves no figure behind to be read.
#include <functional>

namespace lc::bench {

int runBenchmark(const char* name, const std::function<int()>& body);

}  // namespace lc::bench
