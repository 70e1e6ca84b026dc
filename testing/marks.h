#pragma once
// The order in which threads of one test passed named points. A test that
// must show that one thread was held until another let it go records a mark
// on each side and compares the order, which holds however slow the machine
// is; a thread that must not act before another reached a point waits for
// that point's mark instead of sleeping.
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace lc::testing {

class Marks {
public:
    void record(const std::string& mark);
    // Blocks until mark has been recorded. Throws after a generous deadline
    // (30 s) so that a broken test ends with a message rather than hanging.
    void waitFor(const std::string& mark) const;
    std::vector<std::string> order() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable recorded_;
    std::vector<std::string> order_;
};

}  // namespace lc::testing
