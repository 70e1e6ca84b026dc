#pragma once
// Whether the installed launcher may still be running, for the self-update
// service that must not replace it under a live process.
#include <filesystem>

namespace lc {

// True when a process named "TrevalonLauncher.exe" runs from strictly inside
// installFolder or from the desktop copy, and also whenever that cannot be
// ruled out (no snapshot, a launcher-named process that cannot be examined,
// a walk that ends early). A launcher-named program elsewhere does not count.
bool launcherProcessRunning(const std::filesystem::path& installFolder,
                            const std::filesystem::path& desktopCopy) noexcept;

}  // namespace lc
