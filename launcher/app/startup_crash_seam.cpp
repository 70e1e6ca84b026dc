/*
 * Passes on the launch room's own crash test, uncalled and unwrapped.
 */
#include "launcher/app/startup_crash_seam.h"

#include "launcher/launch/d3d9on12_crash.h"

namespace lc {

StartupCrashTest startupCrashTest()
{
    return isD3d9On12StartupCrash;
}

}  // namespace lc
