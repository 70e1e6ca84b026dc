#pragma once
// The information query ('i') of the game servers' UDP query protocol: player
// count and limit, host name, game mode and language, and the round trip as
// the ping. The project's own servers carry their admission-queue counts in
// the game-mode text "TREVALON Q1 <limit> <playing> <waiting>".
#include <cstdint>
#include <string>
#include <string_view>

#include "launcher/config/launcher_model.h"
#include "launcher/config/server_info.h"

namespace lc {

// Largest reply read; also the receive buffer of one query.
inline constexpr std::size_t kSampReplyMaxBytes = 8192;

// The 11-byte information request: "SAMP", the IPv4 address in the order
// written, the port low byte first, 'i'. Throws "Server query requires a
// valid IPv4 address and port" unless the host is a dotted IPv4 address and
// the port is 1..65535 (host names are never resolved here).
std::string sampInformationRequest(const Server& server);

// The receive time-out of one attempt: timeoutMs clamped to 200..5000 and
// shared among the attempts, at least 1 ms.
unsigned long sampAttemptTimeoutMs(unsigned timeoutMs, unsigned attempts);

// Reads one information reply to request. pingMs is -1; the texts are the
// bytes sent, unconverted. Throws the exact message of the fault found.
ServerInfo parseSampInformation(std::string_view reply, std::string_view request);

// Sends the request up to attempts times, each waiting the attempt time-out,
// and parses the first reply. pingMs is the round trip of the first attempt,
// -1 when only a later attempt was answered. Any thread may call it.
ServerInfo querySampInformation(const Server& server, unsigned timeoutMs, unsigned attempts);

}  // namespace lc
