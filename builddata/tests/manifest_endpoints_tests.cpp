#include <gtest/gtest.h>

#include <string>

#include "builddata/manifest_endpoints.h"
#include "builddata/mirror_host.h"

namespace {

// The repository ships hosts that can reach no real server: names under the
// reserved ".invalid" domain and addresses from the documentation ranges.
bool isPlaceholderHost(const std::string& host)
{
    return host.ends_with(".invalid") || host.starts_with("192.0.2.") || host.starts_with("198.51.100.") ||
           host.starts_with("203.0.113.");
}

TEST(ManifestEndpoints, ShippedHostsArePlaceholdersThatReachNoServer)
{
    const auto& endpoints = lc::manifestEndpoints.get();
    EXPECT_TRUE(isPlaceholderHost(lc::mirrorHost.get())) << lc::mirrorHost.get();
    EXPECT_TRUE(isPlaceholderHost(endpoints.webSite)) << endpoints.webSite;
    for (const auto& host : endpoints.mirrors) EXPECT_TRUE(isPlaceholderHost(host)) << host;
    // Mirrors 7 and 8 are IPv4 addresses.
    for (const auto& host : {endpoints.mirrors[6], endpoints.mirrors[7]}) {
        EXPECT_EQ(host.find_first_not_of("0123456789."), std::string::npos) << host;
    }
}

}  // namespace
