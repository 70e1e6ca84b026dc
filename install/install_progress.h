#pragma once
// What an install reports while it runs: a stage name ("cache", "download",
// "unpack", ...), the file it is at and its counters.
#include <cstdint>
#include <functional>
#include <string>

namespace lc {

struct InstallProgress {
    std::string stage;
    std::string path;  // manifest path, empty for the phase as a whole
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::uint64_t bytes = 0;
    std::uint64_t totalBytes = 0;
};

using StageProgress = std::function<void(const InstallProgress&)>;

}  // namespace lc
