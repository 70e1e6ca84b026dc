#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/launcher_version.h"
#include "testing/error_message.h"

namespace {

TEST(LauncherVersion, PacksThreeComponentsLikeAFileVersionAndRefusesEveryOtherForm)
{
    struct Case {
        const char* text;
        std::uint64_t packed;  // 0 with valid false: refused
        bool valid;
    };
    const Case cases[] = {
        {"2.0.117", 2ull << 48 | 117ull << 16, true},
        {"2.0.118", 2ull << 48 | 118ull << 16, true},
        {"0.0.0", 0, true},
        {"65535.65535.65535", 0xFFFFFFFFFFFF0000ull, true},
        {"10.20.30", 10ull << 48 | 20ull << 32 | 30ull << 16, true},
        {"2.0.0118", 0, false},
        {"02.0.118", 0, false},
        {"2.0.65536", 0, false},
        {"2.0.100000", 0, false},
        {"2.0", 0, false},
        {"2.0.117.0", 0, false},
        {"", 0, false},
        {"2..117", 0, false},
        {" 2.0.117", 0, false},
        {"2.0.117 ", 0, false},
        {"2.0.117.", 0, false},
        {"+2.0.117", 0, false},
        {"2.-0.117", 0, false},
        {"2.0.1a", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.valid) {
            EXPECT_EQ(lc::parseLauncherVersion(c.text), c.packed);
        } else {
            EXPECT_EQ(lc::testing::messageOf([&] { lc::parseLauncherVersion(c.text); }),
                      "Invalid launcher release version");
        }
    }
    EXPECT_LT(lc::parseLauncherVersion("2.0.117"), lc::parseLauncherVersion("2.0.118"));
    EXPECT_LT(lc::parseLauncherVersion("2.0.65535"), lc::parseLauncherVersion("2.1.0"));
}

}  // namespace
