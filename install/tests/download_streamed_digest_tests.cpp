/*
 * Feeds a running digest with chunks as a download would deliver them and compares the result with
 * a hash of the whole content. A digest may start from bytes an earlier attempt left in the file,
 * then takes chunks by offset, and finish gives a value only if they add up to the whole object
 * without a gap.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/sha256.h"
#include "install/streamed_digest.h"
#include "testing/temp_folder.h"

namespace {

TEST(StreamedDigest, FollowsTheFileAsItIsWrittenAndResumed)
{
    // In the gap case the last chunk ends at byte 6, the full size, yet bytes 3 and 4 never came,
    // so reaching the size is not enough. In the shorter file, 3 bytes are claimed but only 2
    // exist.
    const struct {
        const char* name;
        std::string before;   // the file's bytes from an earlier attempt
        std::uint64_t taken;  // the bytes of it the digest starts from
        std::vector<std::pair<std::uint64_t, std::string>> chunks;  // (offset, bytes) as written
        std::uint64_t size;
        std::optional<std::string> digestOf;  // the content it must equal, or nothing
    } cases[] = {
        {"fresh file", "", 0, {{0, "abc"}, {3, "def"}}, 6, "abcdef"},
        {"resumed file: earlier bytes hashed once", "abc", 3, {{3, "def"}}, 6, "abcdef"},
        {"restart from byte zero", "xyz", 3, {{0, "abc"}, {3, "def"}}, 6, "abcdef"},
        {"a gap in the chunks", "", 0, {{0, "abc"}, {5, "f"}}, 6, std::nullopt},
        {"a body that ended short", "", 0, {{0, "abc"}}, 6, std::nullopt},
        {"a file shorter than it was", "ab", 3, {{3, "def"}}, 6, std::nullopt},
        {"an empty object", "", 0, {}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lc::testing::TempFolder folder;
        const auto path = folder / L"o.part";
        lc::testing::writeFile(path, c.before);
        lc::StreamedDigest digest(path, c.taken, nullptr);
        // The chunks are not written to the file here, so their bytes can reach the digest only
        // through this call.
        for (const auto& [offset, bytes] : c.chunks) digest.add(offset, bytes);
        const std::optional<std::string> result = digest.finish(c.size);
        if (c.digestOf) {
            EXPECT_EQ(result, lc::sha256Bytes(*c.digestOf));
        } else {
            EXPECT_EQ(result, std::nullopt);
        }
    }
}

}  // namespace
