#pragma once
// The two builds of each 2012 runtime library that games ship beside their
// executable and that the launcher accepts in place of the system copies.
#include <array>

#include "builddata/build_value.h"
#include "builddata/known_game_file.h"

namespace lc {

struct AppLocalVc2012Builds {
    std::array<KnownGameFile, 2> msvcr110;
    std::array<KnownGameFile, 2> msvcp110;
};

extern BuildValue<AppLocalVc2012Builds> appLocalVc2012Builds;

}  // namespace lc
