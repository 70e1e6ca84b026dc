#pragma once
// Where the project publishes its game builds: the primary download mirror
// (the project's mirror host, builddata/mirror_host.h), the web site and
// eight further mirrors. Every official manifest URL and every object-store
// address is built from these, so only a build can make a host official; no
// file or setting a player can write reaches here.
#include <array>
#include <string>

#include "builddata/build_value.h"

namespace lc {

// Each value is what follows "https://" up to the fixed paths: a host name
// (mirrors 7 and 8: an IPv4 address), optionally with ":port". A test may
// add a leading path so that its files live in a folder of its own.
struct ManifestEndpoints {
    std::string webSite;
    std::array<std::string, 8> mirrors;  // mirror 1 to mirror 8
};

extern BuildValue<ManifestEndpoints> manifestEndpoints;

}  // namespace lc
