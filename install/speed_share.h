#pragma once
// The install's speed limit, shared evenly by the streams that are
// transferring at the moment. A file found ready in the cache, a stream still
// waiting for a transfer slot and a stream that has ended take no part of it:
// one real download among many planned files runs at the whole limit, and a
// large file left alone gets it all once the others have ended.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace lc {

// One stream's part of limit (bytes per second) among `streams` transferring
// streams: an even share, at least 1; 0 (no limit) stays 0.
std::uint64_t streamShare(std::uint64_t limit, std::size_t streams);

// The streams transferring at the moment.
class ActiveStreams {
public:
    std::size_t count() const { return count_.load(); }

    // Counted from construction to destruction.
    class Entry {
    public:
        explicit Entry(ActiveStreams& streams) : streams_(streams) { ++streams_.count_; }
        ~Entry() { --streams_.count_; }
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

    private:
        ActiveStreams& streams_;
    };

private:
    std::atomic<std::size_t> count_{0};
};

// The pace of one stream: n more bytes at a rate of r bytes per second move
// the stream's due time on by n / r, and the stream waits until it is due.
// The rate is the one of the moment, so a share that grows when another
// stream ends applies from the next chunk on. A stream that fell behind (a
// slow network) may catch up by at most kCatchUp, so a stall is not followed
// by a burst far above its share.
class StreamPace {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kCatchUp{500};

    // The stream holds `bytes` at `start` (a resumed file starts above 0).
    StreamPace(std::uint64_t bytes, Clock::time_point start) : bytes_(bytes), due_(start) {}

    // How long to wait now that the stream holds `bytes` in all, at `rate`
    // (0: no limit, no wait). Fewer bytes than before is a restart from
    // there, which adds no wait.
    Clock::duration pause(std::uint64_t bytes, std::uint64_t rate, Clock::time_point now);

private:
    std::uint64_t bytes_;
    Clock::time_point due_;
};

}  // namespace lc
