#pragma once
// The launch check: the game command line a launch would use, reported
// without starting anything or touching the game folder.
#include <filesystem>

#include "launcher/app/app.h"

namespace lc {

// Writes {"command", "executable", "workingDirectory", "nickname"} of the
// model prepared for the starter to path; 0. A model that cannot form a
// command line throws the builder's error and writes nothing.
int launchCheck(App& app, const std::filesystem::path& path);

}  // namespace lc
