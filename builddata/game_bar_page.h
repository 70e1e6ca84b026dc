#pragma once
// The store page of the Xbox Game Bar app, opened from the settings dialog
// for players whose Windows asks for an app for "ms-gamingoverlay" links.
#include <string>

#include "builddata/build_value.h"

namespace lc {

extern BuildValue<std::wstring> gameBarStorePage;

}  // namespace lc
