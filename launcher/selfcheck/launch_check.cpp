#include "launcher/selfcheck/launch_check.h"

#include "core/files.h"
#include "install/manifest_mirrors.h"
#include "launcher/launch/starter_command_line.h"

namespace lc {

int launchCheck(App& app, const std::filesystem::path& path)
{
    // The same official-build test the start sequence applies.
    writeJsonAtomic(path, launchCommand(app.model, [](const std::string& url) { return isOfficialManifestUrl(url); }));
    return 0;
}

}  // namespace lc
