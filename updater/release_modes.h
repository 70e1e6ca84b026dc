#pragma once
// The two release modes of the updater build, recognised before the options
// only in exactly their form. Only TrevalonUpdater links this: the service
// build has no release modes and carries none of their code.
#include <optional>
#include <string>
#include <vector>

namespace lc {

struct ReleaseModeCalls {
    int (*selfUpdate)();
    void (*verifyRelease)(const std::wstring& recordPath, const std::wstring& installerPath);
};

// The mode's exit code when the arguments (program name excluded) are
// exactly "--launcher-self-update", or "--verify-launcher-release" and two
// paths; else nothing. The release check's error is logged, never shown.
std::optional<int> runReleaseMode(const std::vector<std::wstring>& arguments, const ReleaseModeCalls& calls);

}  // namespace lc
