#pragma once
// The client crash log reader of the session room judges the known start-up
// crash with the launch room's test, which it cannot include itself; the
// application core hands this one to it.
#include "launcher/session/client_crash_log.h"

namespace lc {

StartupCrashTest startupCrashTest();

}  // namespace lc
