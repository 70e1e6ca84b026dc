#pragma once
#include <exception>
#include <functional>
#include <string>

namespace lc::testing {

// The message of the exception action throws, or "no error": lets a table of
// cases compare exact messages in one loop.
inline std::string messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace lc::testing
