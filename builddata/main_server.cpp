#include "builddata/main_server.h"

namespace lc {

// Placeholder from the documentation range (TEST-NET-1): it reaches no real
// server. The deployment puts the main server's address here.
BuildValue<std::wstring> mainServerAddress{L"192.0.2.1"};

}  // namespace lc
