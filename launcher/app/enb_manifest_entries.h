#pragma once
// A published build carries the ENB module under one of its two names; the
// player's "useEnb" decides which name it gets in the game folder, so the
// manifest is adapted before the install rather than renamed after it.
#include "install/manifest.h"

namespace lc {

inline constexpr char kEnbActiveName[] = "_enbseries.asi";
inline constexpr char kEnbInactiveName[] = "_enbseries.not_use_asi";

// Gives the top-level ENB entry (either name, any letter case) the name that
// matches useEnb and, when there is one, drops both names from the removed
// list so that the install never deletes the module it just placed. Throws
// std::runtime_error when the build lists both variants.
void adaptEnbEntries(Manifest& manifest, bool useEnb);

}  // namespace lc
