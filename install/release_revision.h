#pragma once
// Release revisions "YYYYMMDD-HHMMSS-tag": the first fifteen bytes are a
// timestamp, so byte order is age order. Builds are compared only through
// revisionAtLeast.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lc {

bool isReleaseRevision(std::string_view text);

// True when build a is at least as new as build b. Anything that is not a
// release revision is never new enough, and is beaten by any that is.
bool revisionAtLeast(std::string_view a, std::string_view b);

// The "version" text of a manifest-like document when it is short and
// printable; otherwise empty.
std::string manifestVersion(const nlohmann::json& document);

}  // namespace lc
