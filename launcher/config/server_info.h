#pragma once
// The answer of one query of a game server's live counts, from the project's
// public status document or from the game server itself.
#include <cstdint>
#include <string>

namespace lc {

struct ServerInfo {
    int32_t playing = 0;
    int32_t limit = 0;
    int32_t pingMs = -1;  // -1 when not measured
    int32_t waiting = 0;
    bool admissionQueue = false;  // playing, limit and waiting are the admission queue's
    uint32_t ageSeconds = 0;      // age of the counts when answered
    std::string hostname;         // as the server sent them; empty for the public status
    std::string gamemode;
    std::string language;
    bool pingFromHttp = false;  // pingMs is the status request's HTTPS response time
};

}  // namespace lc
