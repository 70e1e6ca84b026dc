#pragma once
// The login dialog's server list is a fixed box of 13 rows over the dialog;
// a longer roster scrolls inside it. The wheel and the painter share its
// measures here.
#include <cstddef>

namespace lc {

inline constexpr float kLoginListRowHeight = 48.0f;
inline constexpr float kLoginListMaxHeight = 624.0f;
// One wheel notch moves the list by three rows.
inline constexpr float kLoginListWheelStep = 3 * kLoginListRowHeight;

// How far a list of that many servers can scroll: 0 while they all fit.
float loginListScrollLimit(std::size_t servers);

}  // namespace lc
