/*
 * Checks the download that splits a large object into four segments with a part file each. The
 * first test fixes the segment bounds; the others run downloadLarge against a local mirror with
 * leftovers on disk or a cancellation under way. Range files carry progress from one call to the
 * next, while the slots and the cancel and stop flags are shared by the segments of one call.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/sha256.h"
#include "install/ranged_download.h"
#include "install/tests/download_fixture.h"
#include "testing/loopback.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The expected bounds are size * j / 4 rounded down: 10 bytes give 0, 2, 5, 7 and 10. Each end is
// the next start, so no byte is missed or fetched twice.
TEST(RangedDownload, SegmentsSplitTheObjectWithTheRemainderAtTheEnds)
{
    const struct {
        std::uint64_t size;
        lc::RangeSegment segments[4];
    } cases[] = {
        {10, {{0, 2}, {2, 5}, {5, 7}, {7, 10}}},
        {4, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}},
        {4194304, {{0, 1048576}, {1048576, 2097152}, {2097152, 3145728}, {3145728, 4194304}}},
        {4194307, {{0, 1048576}, {1048576, 2097153}, {2097153, 3145730}, {3145730, 4194307}}},
    };
    for (const auto& c : cases)
        for (int j = 0; j < 4; ++j) {
            const lc::RangeSegment s = lc::rangeSegment(c.size, j);
            EXPECT_EQ(s.start, c.segments[j].start) << c.size << " " << j;
            EXPECT_EQ(s.end, c.segments[j].end) << c.size << " " << j;
        }
}

TEST(RangedDownload, RangeFileLongerThanItsSegmentIsFetchedAgain)
{
    lc::testing::MirrorFolder mirror("ranges");
    lc::testing::TempFolder cache;
    const std::uint64_t size = 4u << 20;
    const std::string content = lc::testing::noiseBytes(size, 5);
    mirror.write("o.bin", content);
    const fs::path part = cache / L"o.part";
    const lc::RangeSegment second = lc::rangeSegment(size, 1);
    // Segment 1 has five bytes too many and cannot be a valid beginning, while segment 2 below has
    // 1000 correct bytes to continue from.
    lc::testing::writeFile(lc::rangePartPath(part, 1), std::string(second.end - second.start + 5, 'x'));
    lc::testing::writeFile(lc::rangePartPath(part, 2), content.substr(lc::rangeSegment(size, 2).start, 1000));

    lc::TransferSlots slots;
    std::atomic<bool> cancel{false}, stop{false};
    std::uint64_t last = 0;
    const std::optional<std::string> digest =
        lc::downloadLarge(part, size, mirror.httpUrl("o.bin"), slots, cancel, stop, [&](std::uint64_t bytes) {
            EXPECT_GE(bytes, last);
            last = bytes;
        });
    EXPECT_EQ(last, size);
    EXPECT_EQ(lc::sha256File(part), lc::sha256Bytes(content));
    EXPECT_EQ(digest, lc::sha256Bytes(content)) << "the digest is taken while the ranges are joined";
    EXPECT_EQ(slots.available(), lc::TransferSlots::kCount);
    std::uint64_t body = 0;
    for (const auto& a : lc::testing::mirrorAccesses(mirror.name() + "/o.bin", 4)) body += a.bodyBytesSent;
    // Exactly the 1000 good bytes are saved; the overlong file saves nothing.
    EXPECT_EQ(body, size - 1000);
}

TEST(RangedDownload, CancelEndsAllFourSegmentsWithinOneReadBuffer)
{
    lc::testing::MirrorFolder mirror("cancel");
    lc::testing::TempFolder cache;
    const std::uint64_t size = 48u << 20;
    mirror.write("o.bin", lc::testing::noiseBytes(size, 6));
    lc::TransferSlots slots;
    std::atomic<bool> cancel{false}, stop{false};
    Clock::time_point cancelledAt{};
    std::string outcome = "ok";
    try {
        lc::downloadLarge(cache / L"o.part", size, mirror.httpUrl("o.bin"), slots, cancel, stop,
                          [&](std::uint64_t bytes) {
                              // The exchange returns false just once, so the time of the first
                              // cancellation is kept even if more reports follow.
                              if (bytes >= (4u << 20) && !cancel.exchange(true)) cancelledAt = Clock::now();
                          });
    } catch (const std::exception& e) {
        outcome = e.what();
    }
    EXPECT_TRUE(outcome == "Interrupted" || outcome == "Cancelled") << outcome;
    EXPECT_LT(Clock::now() - cancelledAt, std::chrono::seconds(1));
    // Slots must come back after a failure too, or later transfers would wait for them.
    EXPECT_EQ(slots.available(), lc::TransferSlots::kCount);
    std::uint64_t present = 0;
    // A range file that was never created counts as 0. Less than half of the 48 MiB shows that the
    // segments stopped early.
    for (int j = 0; j < 4; ++j) present += lc::cacheFileStatus(lc::rangePartPath(cache / L"o.part", j)).value_or(0);
    EXPECT_LT(present, size / 2);
}

}  // namespace
