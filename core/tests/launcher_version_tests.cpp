/*
 * Pins the accepted text form of a launcher release version and the 64-bit number it parses to.
 * One table pairs texts with packed values, the next test checks that these numbers order like
 * versions, and the last lists texts refused with one shared message.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/launcher_version.h"
#include "testing/error_message.h"

namespace {

using lc::testing::messageOf;

// The low 16 bits stay zero: 2.0.117 gives 0x0002000000750000. A b or c above 65535 would run into
// the next higher word.
constexpr std::uint64_t pack(std::uint64_t a, std::uint64_t b, std::uint64_t c)
{
    return a << 48 | b << 32 | c << 16;
}

TEST(LauncherVersion, ThreeComponentsPackIntoTheUpperWordsOfAFileVersion)
{
    const struct {
        const char* text;
        std::uint64_t packed;
    } cases[] = {
        {"2.0.117", pack(2, 0, 117)},
        {"2.0.118", pack(2, 0, 118)},
        {"0.0.0", 0},
        {"65535.65535.65535", pack(65535, 65535, 65535)},
        {"10.2.30000", pack(10, 2, 30000)},
    };
    for (const auto& c : cases) EXPECT_EQ(lc::parseLauncherVersion(c.text), c.packed) << c.text;
}

TEST(LauncherVersion, PackedValuesCompareLikeVersions)
{
    EXPECT_LT(lc::parseLauncherVersion("2.0.117"), lc::parseLauncherVersion("2.0.118"));
    // A lower component at its maximum must not outweigh a step in a higher one.
    EXPECT_LT(lc::parseLauncherVersion("2.0.65535"), lc::parseLauncherVersion("2.1.0"));
    EXPECT_LT(lc::parseLauncherVersion("2.65535.65535"), lc::parseLauncherVersion("3.0.0"));
    EXPECT_LT(lc::parseLauncherVersion("9.0.0"), lc::parseLauncherVersion("10.0.0"));
}

TEST(LauncherVersion, EveryOtherTextIsRefused)
{
    // The explicit length 6 keeps the trailing NUL of the last text; without it the string would
    // be the valid version 2.0.1.
    const std::string cases[] = {
        "2.0.0118",  // leading zero
        "02.0.117", "2.00.117", "2.0",  "2.0.117.0", "2",   "", "2.0.65536", "99999.0.0", "2.0.100000",
        " 2.0.117", "2.0.117 ", "2.0.117\n", "2..117", ".2.0", "2.0.", "2.0.-1", "+2.0.117", "2.0.1a",
        "2,0,117",  "2.0.117x", std::string("2.0.1\0", 6),
    };
    for (const auto& text : cases)
        EXPECT_EQ(messageOf([&] { (void)lc::parseLauncherVersion(text); }), "Invalid launcher release version")
            << "\"" << text << "\"";
}

}  // namespace
