/*
 * Checks that the shipped crash-report host is a reserved name and uses port 443.
 */
#include <gtest/gtest.h>

#include "builddata/support_host.h"

namespace {

TEST(SupportHost, ShipsAPlaceholderThatNeverResolvesOnTheHttpsPort)
{
    const lc::SupportHost& host = lc::supportHost.get();
    EXPECT_TRUE(host.name.ends_with(L".invalid"));
    EXPECT_EQ(host.port, 443);
}

}  // namespace
