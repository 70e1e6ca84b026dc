/*
 * Runs the same size and digest checks over the three limit adjuster entries as shipped; the case
 * name in each message tells which one failed.
 */
#include <gtest/gtest.h>

#include "builddata/limit_adjuster.h"

namespace {

TEST(LimitAdjusterBuildData, ShippedDigestsArePlaceholdersOfThePublishedSizes)
{
    struct Case {
        const char* name;
        // Held by reference because BuildValue cannot be copied.
        const lc::BuildValue<lc::KnownGameFile>& value;
        uint64_t size;
    };
    const Case cases[] = {
        {"module", lc::limitAdjusterModuleFile, 5930864},
        {"stock configuration", lc::limitAdjusterStockConfigFile, 13933},
        {"known variant", lc::limitAdjusterVariantConfigFile, 13933},
    };
    for (const auto& c : cases) {
        const lc::KnownGameFile& file = c.value.get();
        EXPECT_EQ(file.size, c.size) << c.name;
        // With 64 digits certain, the prefix check below leaves just the last four free.
        ASSERT_EQ(file.sha256.size(), 64u) << c.name;
        // Sixty leading zero digits: the digest of no real file.
        EXPECT_EQ(file.sha256.substr(0, 60), std::string(60, '0')) << c.name;
    }
}

}  // namespace
