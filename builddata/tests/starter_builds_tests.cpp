#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "builddata/game_host.h"
#include "builddata/starter_builds.h"

namespace {

bool isLowerHex64(const std::string& text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

TEST(StarterBuilds, ShippedBuildsAreThreeDistinctDigestsInTheComparedForm)
{
    const lc::StarterBuilds& builds = lc::starterBuilds.get();
    const std::set<std::string> digests = {builds.portWait.sha256, builds.uiStatus[0].sha256,
                                           builds.uiStatus[1].sha256};
    EXPECT_EQ(digests.size(), 3u);
    // The comparison is with a computed digest: upper case would never match.
    for (const std::string& digest : digests) EXPECT_TRUE(isLowerHex64(digest)) << digest;
}

TEST(GameHost, ShippedHostIsAPlainHostName)
{
    const std::wstring& host = lc::gameHostName.get();
    ASSERT_FALSE(host.empty());
    // It goes into the starter's environment as it is: no scheme, path or blank.
    EXPECT_EQ(host.find_first_of(L":/ \\"), std::wstring::npos);
}

}  // namespace
