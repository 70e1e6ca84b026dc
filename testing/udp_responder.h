#pragma once
// A UDP peer on 127.0.0.1 port 0 that answers each datagram by script: the
// game-server stand-in of the query tests.
#include <winsock2.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/unique_resource.h"

namespace lc::testing {

class UdpResponder {
public:
    // One answer: the datagram and how long to wait before sending it.
    struct Answer {
        std::string bytes;
        std::chrono::milliseconds delay{0};
    };
    // Gets the request and its number (0 first); no answer stays silent.
    using Script = std::function<std::optional<Answer>(const std::string& request, int index)>;

    // Stops when destroyed, and after 30 s whatever happens.
    explicit UdpResponder(Script script);
    UdpResponder(const UdpResponder&) = delete;
    UdpResponder& operator=(const UdpResponder&) = delete;

    std::int32_t port() const { return port_; }
    int requests() const { return requests_; }
    std::string lastRequest() const;

private:
    void serve(std::stop_token stop);

    Script script_;
    UniqueSocket socket_;
    std::int32_t port_ = 0;
    std::atomic<int> requests_{0};
    mutable std::mutex mutex_;
    std::string lastRequest_;
    // Last, so that it is stopped and joined before the socket it reads closes.
    std::jthread thread_;
};

// The information query's wire form: numbers little-endian in width bytes,
// texts after their 4-byte length.
inline std::string littleEndian(std::uint32_t value, int width)
{
    std::string bytes;
    for (int i = 0; i < width; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return bytes;
}

inline std::string text(const std::string& value)
{
    return littleEndian(static_cast<std::uint32_t>(value.size()), 4) + value;
}

// A game server's answer to the information query in request: players of
// limit, then the host name, the mode and the language.
inline std::string informationReply(const std::string& request, std::uint32_t players, std::uint32_t limit)
{
    return request + '\0' + littleEndian(players, 2) + littleEndian(limit, 2) + text("Host") + text("Mode") +
           text("ru");
}

// A game server stand-in that answers every request with players of limit
// after delay; without players it never answers.
inline UdpResponder::Script gameServerScript(std::optional<std::uint32_t> players, std::uint32_t limit = 1000,
                                             std::chrono::milliseconds delay = std::chrono::milliseconds(0))
{
    return [=](const std::string& request, int) -> std::optional<UdpResponder::Answer> {
        if (!players) return std::nullopt;
        return UdpResponder::Answer{informationReply(request, *players, limit), delay};
    };
}

}  // namespace lc::testing
