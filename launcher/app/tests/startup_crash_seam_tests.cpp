/*
 * Checks that startupCrashTest() wraps isD3d9On12StartupCrash itself: target() gives the stored
 * function's address, or null when another type is stored.
 */
#include "launcher/app/startup_crash_seam.h"

#include <gtest/gtest.h>

#include "launcher/launch/d3d9on12_crash.h"

namespace {

TEST(StartupCrashSeam, TheCrashLogReaderGetsTheRealStartupCrashTest)
{
    using StartupCrash = bool (*)(std::string_view);
    const lc::StartupCrashTest test = lc::startupCrashTest();
    ASSERT_NE(test.target<StartupCrash>(), nullptr);
    EXPECT_EQ(*test.target<StartupCrash>(), &lc::isD3d9On12StartupCrash);
}

}  // namespace
