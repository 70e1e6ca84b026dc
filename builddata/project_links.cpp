#include "builddata/project_links.h"

namespace lc {

// PLACEHOLDER HOSTS. The deployment puts the project's real invite and
// channel here; names under the reserved ".invalid" domain never resolve.
BuildValue<ProjectLinks> projectLinks{{L"https://chat.trevalon.invalid/invite/trevalon",
                                       L"https://channel.trevalon.invalid/trevalon"}};

}  // namespace lc
