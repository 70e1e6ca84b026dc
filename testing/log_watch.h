#pragma once
// What the programs appended to "launcher.log" while a test ran. The log is
// shared by every test process of the run, so tests look for lines naming
// something of their own rather than for an exact tail.
#include <cstddef>
#include <string>
#include <string_view>

namespace lc::testing {

class LogWatch {
public:
    LogWatch();  // remembers the log's current end
    std::string added() const;
    // Occurrences of needle in what was added.
    std::size_t count(std::string_view needle) const;

private:
    std::size_t start_;
};

}  // namespace lc::testing
