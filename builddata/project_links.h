#pragma once
// The project's outside sites that the launcher's cards open: the community
// chat and the messenger channel. The web site and the mirror host come from
// their own build values (launcher_api_hosts.h, mirror_host.h).
#include <string>

#include "builddata/build_value.h"

namespace lc {

struct ProjectLinks {
    std::wstring communityChatInvite;
    std::wstring messengerChannel;
};

extern BuildValue<ProjectLinks> projectLinks;

}  // namespace lc
