/*
 * Checks two compiled-in tables as get() returns them with no Override in force. The path table is
 * judged by its order and by the refusal of its rows, the withdrawn-file table against a row list
 * kept here, so a changed name or size there must be repeated in that list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "builddata/project_game_paths.h"
#include "builddata/withdrawn_files.h"
#include "core/manifest_path.h"

namespace {

bool isLowerHex64(const std::string& text)
{
    // all_of is true for an empty string, so the length test is what rejects one.
    return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

TEST(ProjectGamePaths, ShippedTableIsSortedUniqueAndCannotMatchACheckedPath)
{
    const auto& table = lc::projectGamePaths.get();
    // An empty table would pass both checks below without testing anything.
    ASSERT_FALSE(table.empty());
    // Bisection needs byte order; a repeated row would hide a typo.
    EXPECT_TRUE(std::adjacent_find(table.begin(), table.end(), std::greater_equal<>()) == table.end());
    // Placeholders only: no path a manifest may carry can equal them.
    for (const auto& row : table) EXPECT_ANY_THROW(lc::checkManifestPath(row)) << row;
}

TEST(WithdrawnFiles, ShippedTableHoldsTheFiveRowsInOrder)
{
    const auto& table = lc::withdrawnFiles.get();
    struct Row {
        const char* name;
        uint64_t size;
    } expected[] = {{"tvl_svc.exe", 2195624},
                    {"kx_cache.dat", 567},
                    {"kx_compat.asi", 11264},
                    {"kx_compat.asi", 12288},
                    {"tvlhelper_signed.exe", 2452216}};
    // Stops here on a mismatch, since the loop indexes both tables with one counter.
    ASSERT_EQ(table.size(), std::size(expected));
    std::set<std::string> digests;
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].name, expected[i].name);
        EXPECT_EQ(table[i].size, expected[i].size);
        EXPECT_TRUE(isLowerHex64(table[i].sha256)) << table[i].sha256;
        digests.insert(table[i].sha256);
    }
    // The set drops repeats: two rows sharing a digest would leave 4 against 5.
    EXPECT_EQ(digests.size(), table.size());
}

}  // namespace
