/*
 * Keeps a mutex-guarded list of marks in the order they were recorded and wakes waiting threads
 * after each new one.
 */
#include "testing/marks.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace lc::testing {

void Marks::record(const std::string& mark)
{
    {
        std::lock_guard lock(mutex_);
        order_.push_back(mark);
    }
    // Waiters may look for different marks, so all are woken and each checks the list for its own.
    recorded_.notify_all();
}

void Marks::waitFor(const std::string& mark) const
{
    std::unique_lock lock(mutex_);
    // The list is checked before sleeping, so a mark recorded earlier returns at once.
    if (!recorded_.wait_for(lock, std::chrono::seconds(30),
                            [&] { return std::find(order_.begin(), order_.end(), mark) != order_.end(); }))
        throw std::runtime_error("the mark \"" + mark + "\" was never recorded");
}

std::vector<std::string> Marks::order() const
{
    std::lock_guard lock(mutex_);
    return order_;
}

}  // namespace lc::testing
