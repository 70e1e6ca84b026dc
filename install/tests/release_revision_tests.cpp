/*
 * Fixes, as tables of inputs and results, which texts count as release revisions, how two of them
 * compare by age, and which version strings a manifest may report. The functions under test keep
 * no state here, so cases can be added in any order.
 */
#include <gtest/gtest.h>

#include "install/release_revision.h"

namespace {

// The accepted form is eight digits, a dash, six digits, a dash and at least one tag byte, not
// earlier than 20261123-173342.
TEST(ReleaseRevision, RecognisesOnlyTimestampedTextsFromTheFloorOn)
{
    struct Case {
        std::string text;
        bool revision;
    } cases[] = {
        {"20261123-173342-x", true},
        {"20261123-173341-x", false},  // one second before the floor
        {"20261123-173342-", false},   // no tag
        {"20261208-011454-vorn-direct-entry", true},
        {"20261208-01a454-tvl-a", false},  // letter among the time digits
        {"2026120x-011454-tvl-a", false},  // letter among the date digits
        {"20261208_011454-tvl-a", false},  // wrong separator at byte 8
        {"20261208-011454_tvl-a", false},  // wrong separator at byte 15
        {"20991231-235959-\x01", true},    // tag bytes are not checked
        {"manifest-0123456789abcdef", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(lc::isReleaseRevision(c.text), c.revision) << c.text;
}

// Comparison is by text, which orders the timestamps by age. The exception is a tvl- tag against a
// vorn- tag of the same moment: "tvl-a" sorts below "vorn-", yet it counts as at least as new. A
// left side that is no revision always loses, even to an empty text, and a valid one wins against
// any such right side.
TEST(ReleaseRevision, ComparesByAgeWithTvlEqualToVornOfTheSameMoment)
{
    struct Case {
        std::string a, b;
        bool atLeast;
    } cases[] = {
        {"20261208-011454-tvl-a", "20261208-011454-vorn-direct-entry", true},
        {"20261208-011453-tvl-a", "20261208-011454-vorn-direct-entry", false},
        {"20261208-011454-vorn-direct-entry", "20261208-011454-tvl-a", true},
        {"20261208-011454-vorn-b", "20261208-011454-vorn-a", true},
        {"20261208-011454-vorn-a", "20261208-011454-vorn-b", false},
        {"20261208-011454-vorn-a", "20261208-011454-vorn-a", true},
        {"20261208-011454-vorn-ab", "20261208-011454-vorn-a", true},  // longer with the same start
        {"20261208-011454-xyz-a", "20261208-011454-zz-a", false},     // tag rule only for tvl- over vorn-
        {"20261209-000000-tvl-a", "20261208-235959-vorn-a", true},
        {"manifest-0123456789abcdef", "20261208-011454-vorn-a", false},
        {"manifest-0123456789abcdef", "", false},
        {"20261208-011454-vorn-a", "", true},
        {"20261208-011454-vorn-a", "manifest-0123", true},
    };
    for (const auto& c : cases) EXPECT_EQ(lc::revisionAtLeast(c.a, c.b), c.atLeast) << c.a << " vs " << c.b;
}

TEST(ManifestVersion, ReturnsOnlyShortPrintableVersionStrings)
{
    // 128 bytes is the longest accepted version and one more gives an empty result. Control bytes
    // and 0x7f are refused, but UTF-8 text passes. A wrong type or a document that is no object
    // also gives an empty text instead of an exception.
    const std::string longest(128, 'v');
    struct Case {
        nlohmann::json document;
        std::string version;
    } cases[] = {
        {{{"version", "20261208-011454-vorn-a"}}, "20261208-011454-vorn-a"},
        {{{"version", longest}}, longest},
        {{{"version", longest + "v"}}, ""},
        {{{"version", "line\nbreak"}}, ""},
        {{{"version", "del\x7f"}}, ""},
        {{{"version", "сборка"}}, "сборка"},
        {{{"version", 20261208}}, ""},
        {{{"files", nlohmann::json::array()}}, ""},
        {nlohmann::json::array({"version"}), ""},
        {"version", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(lc::manifestVersion(c.document), c.version) << c.document.dump();
}

}  // namespace
