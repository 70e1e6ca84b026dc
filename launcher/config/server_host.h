#pragma once
// The characters a game server's host may be written with in documents the
// launcher downloads: host names, IPv4 and bracketed IPv6 literals, and the
// port separator. Nothing else reaches the starter's command line.
#include <string_view>

namespace lc {

inline constexpr std::string_view kServerHostCharacters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.:-_[]";

// True when every byte of host is one of kServerHostCharacters (also for an
// empty host: the length rules belong to the caller).
bool hasOnlyServerHostCharacters(std::string_view host);

}  // namespace lc
