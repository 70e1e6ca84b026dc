#pragma once
// Launcher version texts ("2.0.117") as numbers whose order is version order.
// The packed form equals a Windows file version a.b.c.0 read as
// (most significant word << 32 | least significant word), so a version text
// and an executable's version resource compare directly.
#include <cstdint>
#include <string_view>

namespace lc {

// Exactly three "."-separated components of 1 to 5 decimal digits, no
// leading zero unless the component is the single digit "0", each at most
// 65535, nothing before, between or after them. Packed as
// a << 48 | b << 32 | c << 16; the low 16 bits stay 0.
// Any other text: std::runtime_error "Invalid launcher release version".
std::uint64_t parseLauncherVersion(std::string_view text);

}  // namespace lc
