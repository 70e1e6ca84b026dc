#pragma once
// Game-server stand-ins of the query modes' tests: a UDP peer on the
// loopback that answers the information query with given counts, or never.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "testing/udp_responder.h"

namespace lc::testing {

// The information reply to request with the given player count and limit.
inline std::string informationReply(const std::string& request, std::uint16_t players, std::uint16_t limit)
{
    return request + '\0' + littleEndian(players, 2) + littleEndian(limit, 2) + text("Host") + text("Mode") +
           text("ru");
}

inline UdpResponder::Script answering(std::uint16_t players, std::uint16_t limit)
{
    return [=](const std::string& request, int) -> std::optional<UdpResponder::Answer> {
        return UdpResponder::Answer{informationReply(request, players, limit), std::chrono::milliseconds(0)};
    };
}

inline UdpResponder::Script silent()
{
    return [](const std::string&, int) -> std::optional<UdpResponder::Answer> { return std::nullopt; };
}

}  // namespace lc::testing
