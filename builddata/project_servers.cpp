#include "builddata/project_servers.h"

namespace lc {

// Placeholders from the documentation range (TEST-NET-1): they reach no real
// server. The deployment puts the two further servers' addresses here.
BuildValue<std::vector<std::wstring>> furtherProjectServerAddresses{{L"192.0.2.2", L"192.0.2.3"}};

}  // namespace lc
