/*
 * Checks the shipped timecycle entry's size and digest form, then that an Override replaces it and
 * gives it back.
 */
#include <gtest/gtest.h>

#include <string>

#include "builddata/reference_timecycle.h"

namespace {

TEST(ReferenceTimecycleTable, ShippedEntryHasThePublishedSizeAndAWellFormedDigest)
{
    const lc::KnownGameFile& shipped = lc::referenceTimecycleFile.get();
    EXPECT_EQ(shipped.size, 125928u);
    ASSERT_EQ(shipped.sha256.size(), 64u);
    EXPECT_EQ(shipped.sha256.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(ReferenceTimecycleTable, OverrideLastsForItsScope)
{
    const std::string shipped = lc::referenceTimecycleFile.get().sha256;
    {
        // The override points at its own replacement, so get() sees it until the closing brace,
        // where the destructor restores the earlier pointer.
        lc::BuildValue<lc::KnownGameFile>::Override replaced(lc::referenceTimecycleFile, {1, std::string(64, 'a')});
        EXPECT_EQ(lc::referenceTimecycleFile.get().sha256, std::string(64, 'a'));
    }
    EXPECT_EQ(lc::referenceTimecycleFile.get().sha256, shipped);
}

}  // namespace
