#pragma once
// Game files that once reached players and have since been withdrawn,
// recognised by exact size and SHA-256.
#include <cstdint>
#include <string>
#include <vector>

#include "builddata/build_value.h"

namespace lc {

struct WithdrawnFile {
    std::string name;    // lower-case file name
    std::string sha256;  // 64 lower-case hex digits
    uint64_t size = 0;   // bytes
};

// Five rows: the service program, the cache file, two builds of the plug-in,
// the signed helper.
extern BuildValue<std::vector<WithdrawnFile>> withdrawnFiles;

}  // namespace lc
