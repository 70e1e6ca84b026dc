#pragma once
// Fetching the installer of a signed launcher release into the hand-off
// folder: a complete cached copy that still matches is reused, a partial one
// is resumed, and a host that fails hands over to the other release hosts.
// Every installer returned has just been checked against its release.
#include <filesystem>
#include <string>
#include <vector>

#include "updater/signed_release.h"

namespace lc {

// folder \ "Setup-<version>-<first 12 digest digits>.exe".
std::filesystem::path cachedInstallerPath(const std::filesystem::path& folder, const Release& release);

// From release.host only. Failures: "Invalid cached launcher installer" (the
// cached name is a folder or a reparse point), the download's errors, and
// "Launcher installer does not match its signed release".
std::filesystem::path downloadReleaseInstallerFrom(const std::filesystem::path& folder, const Release& release);

// From release.host, then from each of hosts (empty: the built-in release
// hosts) that differs from it, in order, always checked against the same
// signed release. "Could not download a verified launcher installer from
// the update mirrors" when none gives one.
std::filesystem::path downloadReleaseInstaller(const std::filesystem::path& folder, const Release& release,
                                               const std::vector<std::wstring>& hosts = {});

}  // namespace lc
