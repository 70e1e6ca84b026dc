/*
 * Checks how a speed limit is divided and kept, without any transfer or waiting. The number of
 * live entries gives the stream count, streamShare turns limit and count into a rate, and
 * StreamPace turns that rate into a pause after each chunk. Times are passed in by hand, so the
 * results do not depend on the machine's speed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "install/speed_share.h"

namespace {

using namespace std::chrono_literals;
using Clock = lc::StreamPace::Clock;

TEST(SpeedShare, TheLimitIsSharedEvenlyByTheStreamsTransferringNow)
{
    // Shares round down, as 8000000 / 3 gives 2666666. A limit of 0 stays 0 instead of being
    // raised to the minimum of 1, and zero streams count as one.
    const struct {
        std::uint64_t limit;
        std::size_t streams;
        std::uint64_t share;
    } cases[] = {
        {0, 3, 0},                // no limit
        {8000000, 1, 8000000},    // one real download among many planned files
        {8000000, 8, 1000000},    //
        {8000000, 3, 2666666},    //
        {8000000, 0, 8000000},    // before any stream has begun
        {5, 8, 1},                // never below one byte per second
    };
    for (const auto& c : cases)
        EXPECT_EQ(lc::streamShare(c.limit, c.streams), c.share) << c.limit << " / " << c.streams;
}

TEST(SpeedShare, AStreamLeftAloneGetsTheWholeLimitOnceTheOthersEnd)
{
    constexpr std::uint64_t kLimit = 8000000;
    lc::ActiveStreams streams;
    // An entry counts for as long as it lives; the pointers let the test end streams one at a
    // time.
    auto large = std::make_unique<lc::ActiveStreams::Entry>(streams);
    std::vector<std::unique_ptr<lc::ActiveStreams::Entry>> others;
    for (int i = 0; i < 3; ++i) others.push_back(std::make_unique<lc::ActiveStreams::Entry>(streams));
    EXPECT_EQ(lc::streamShare(kLimit, streams.count()), kLimit / 4);
    others.clear();
    EXPECT_EQ(streams.count(), 1u);
    EXPECT_EQ(lc::streamShare(kLimit, streams.count()), kLimit);
    large.reset();
    EXPECT_EQ(streams.count(), 0u);
}

TEST(SpeedShare, AStreamWaitsUntilItsBytesAreDueAtTheRateOfTheMoment)
{
    const Clock::time_point start{};
    // One stream from byte 0, step by step: (time, bytes in all, rate) -> pause.
    const struct {
        const char* step;
        std::chrono::milliseconds at;
        std::uint64_t bytes;
        std::uint64_t rate;
        std::chrono::milliseconds pause;
    } steps[] = {
        {"first chunk", 0ms, 500, 1000, 500ms},
        {"on time", 500ms, 1000, 1000, 500ms},
        {"the share doubled", 1000ms, 2000, 2000, 500ms},
        {"after a stall, catch-up is bounded", 4000ms, 2100, 1000, 0ms},
        {"then paced again", 4000ms, 3100, 1000, 600ms},
        {"restart from byte zero", 4600ms, 0, 1000, 0ms},
        {"paced from the restart", 4600ms, 100, 1000, 100ms},
        {"no limit", 4700ms, 100000, 0, 0ms},
    };
    lc::StreamPace pace(0, start);
    for (const auto& s : steps)
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(pace.pause(s.bytes, s.rate, start + s.at)),
                  s.pause)
            << s.step;
}

TEST(SpeedShare, AResumedStreamIsPacedOnlyForItsNewBytes)
{
    const Clock::time_point start{};
    lc::StreamPace pace(1000000, start);
    // Only 500 bytes are new, due after 500 ms at 1000 bytes per second; charging the resumed
    // million as well would pause for over 16 minutes.
    EXPECT_EQ(pace.pause(1000500, 1000, start), 500ms);
}

}  // namespace
