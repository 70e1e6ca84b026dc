#include "core/launcher_version.h"

#include <stdexcept>

namespace lc {
namespace {

[[noreturn]] void invalidVersion()
{
    throw std::runtime_error("Invalid launcher release version");
}

// One component at the start of text; returns its value and moves past it.
std::uint64_t takeComponent(std::string_view& text)
{
    std::size_t length = 0;
    while (length < text.size() && text[length] >= '0' && text[length] <= '9') ++length;
    if (length == 0 || length > 5 || (length > 1 && text[0] == '0')) invalidVersion();
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < length; ++i) value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (value > 65535) invalidVersion();
    text.remove_prefix(length);
    return value;
}

}  // namespace

std::uint64_t parseLauncherVersion(std::string_view text)
{
    std::uint64_t packed = 0;
    for (int shift = 48; shift >= 16; shift -= 16) {
        packed |= takeComponent(text) << shift;
        if (shift > 16) {
            if (text.empty() || text.front() != '.') invalidVersion();
            text.remove_prefix(1);
        }
    }
    if (!text.empty()) invalidVersion();
    return packed;
}

}  // namespace lc
