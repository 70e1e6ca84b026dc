#pragma once
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "core/win_error.h"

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

// The Windows code beside the message when action throws lc::WindowsError;
// nothing when it throws another type or does not throw.
inline std::optional<unsigned long> windowsCodeOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const WindowsError& e) {
        return e.code();
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

}  // namespace lc::testing
