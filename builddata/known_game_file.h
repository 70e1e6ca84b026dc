#pragma once
// A file the build knows by its exact size and SHA-256.
#include <cstdint>
#include <string>

namespace lc {

struct KnownGameFile {
    uint64_t size = 0;
    std::string sha256;  // 64 lower-case hex digits
};

}  // namespace lc
