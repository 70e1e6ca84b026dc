#pragma once
// Which launcher content document addresses are the project's own. Only a
// document from one of them may pin the main server and carry a roster
// revision; the tests work on the exact bytes (no case folding, no
// normalisation), so a look-alike address is never official.
#include <string>
#include <string_view>
#include <vector>

namespace lc {

// The two official document URLs, in order: the primary one on the mirror
// ("/tv/r4.json"), then the web site's copy ("/downloads/launcher-api.json").
std::vector<std::string> launcherApiSources();

// The primary URL, or the primary URL followed by "?r=" and 1 to 32 ASCII
// digits (a cache-busting form the launcher may be configured with).
bool isPrimaryLauncherApiUrl(std::string_view url);

// Primary, one of launcherApiSources, or one of the six development URLs
// ("/development/trevalon/api/launcher" on the development hosts).
bool isOfficialLauncherApiUrl(std::string_view url);

}  // namespace lc
