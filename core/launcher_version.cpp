/*
 * Works through the text front to back: each component is checked and cut off a shrinking view,
 * then shifted into its own 16-bit field, so leftover text means a refusal.
 */
#include "core/launcher_version.h"

#include <stdexcept>

namespace lc {

namespace {

[[noreturn]] void refuseVersion()
{
    throw std::runtime_error("Invalid launcher release version");
}

// Reads one component from the front of text and removes it there.
std::uint64_t takeComponent(std::string_view& text)
{
    constexpr std::size_t kMostDigits = 5;
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    // Five digits keep the value at 99999 or less, so the range check comes after a sum that
    // cannot overflow.
    if (digits == 0 || digits > kMostDigits || (digits > 1 && text.front() == '0')) refuseVersion();
    std::uint64_t value = 0;
    for (const char c : text.substr(0, digits)) value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFF) refuseVersion();
    text.remove_prefix(digits);
    return value;
}

}  // namespace

std::uint64_t parseLauncherVersion(std::string_view text)
{
    std::uint64_t packed = 0;
    for (const int shift : {48, 32, 16}) {
        if (shift != 48) {
            if (!text.starts_with('.')) refuseVersion();
            text.remove_prefix(1);
        }
        // No component exceeds 16 bits, so the fields cannot overlap: 2.0.117 gives
        // 0x0002000000750000.
        packed |= takeComponent(text) << shift;
    }
    if (!text.empty()) refuseVersion();
    return packed;
}

}  // namespace lc
