/*
 * Asks a game server for its player counts and texts over UDP and checks the answer byte by byte
 * before using it. The request is built first and serves three times: its address bytes fill the
 * socket address, the whole is sent, and a reply must begin with the same bytes. Parsing takes
 * fixed fields, then three length-prefixed texts, and last lets a well-formed game-mode text
 * replace the plain counts. Only a receive time-out leads to another attempt; any other fault ends
 * the query with an exception.
 */
#include "launcher/config/samp_query.h"

#include <winsock2.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/text.h"
#include "core/unique_resource.h"
#include "core/win_error.h"
#include "core/winsock_start.h"

namespace lc {
namespace {

constexpr std::string_view kRequestMagic = "SAMP";
constexpr char kInformationOpcode = 'i';
// Four magic bytes, four address bytes, two port bytes and the opcode: 4 + 4 + 2 + 1 = 11.
constexpr std::size_t kRequestBytes = 11;
// The echoed request, the password flag, two 2-byte counts and the length prefixes of three empty
// texts: 11 + 1 + 4 + 12 = 28. This minimum is what lets the parser read the fields before offset
// 16 without further bounds checks.
constexpr std::size_t kReplyMinBytes = 28;
constexpr std::uint32_t kTextMaxBytes = 4096;
constexpr std::string_view kQueueForm = "TREVALON Q1 ";

constexpr unsigned kTimeoutFloorMs = 200;
constexpr unsigned kTimeoutCeilingMs = 5000;

const char* const kAddressMessage = "Server query requires a valid IPv4 address and port";
const char* const kInvalidReply = "Invalid SA-MP information response";

// "a.b.c.d" with four decimal parts of 1 to 3 digits, each at most 255.
std::optional<std::array<std::uint8_t, 4>> parseDottedIpv4(std::string_view text)
{
    std::array<std::uint8_t, 4> parts{};
    for (std::size_t index = 0; index < parts.size(); ++index) {
        // The last part takes all that is left, so a fifth part is caught: for "1.2.3.4.5" it is
        // "4.5", where the number parse stops at the dot.
        const std::size_t end = index + 1 < parts.size() ? text.find('.') : text.size();
        if (end == std::string_view::npos) return std::nullopt;
        const std::string_view part = text.substr(0, end);
        if (part.empty() || part.size() > 3) return std::nullopt;
        unsigned value = 0;
        const auto [last, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (error != std::errc() || last != part.data() + part.size() || value > 255) return std::nullopt;
        parts[index] = static_cast<std::uint8_t>(value);
        text.remove_prefix(index + 1 < parts.size() ? end + 1 : end);
    }
    return parts;
}

// The caller must make sure that offset + width lies within bytes, and width may be at most 4. It
// starts from the highest byte, so E8 03 gives 3 * 256 + 232 = 1000. The unsigned cast keeps a
// byte of 0x80 or more from sign-extending over the others.
std::uint32_t readLittleEndian(std::string_view bytes, std::size_t offset, std::size_t width)
{
    std::uint32_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<std::uint8_t>(bytes[offset + i]);
    return value;
}

// Walks the length-prefixed texts of a reply.
class TextReader {
public:
    TextReader(std::string_view reply, std::size_t offset) : reply_(reply), offset_(offset) {}

    std::string next()
    {
        // The subtraction cannot wrap as long as offset_ stays within the reply: the constructor's
        // caller must start it there, and next() advances only over bytes it has checked.
        if (reply_.size() - offset_ < 4) throw std::runtime_error("Truncated SA-MP string length");
        const std::uint32_t length = readLittleEndian(reply_, offset_, 4);
        offset_ += 4;
        // The length is compared with the bytes left, not added to offset_ first, so a huge prefix
        // cannot overflow the test.
        if (length > kTextMaxBytes || length > reply_.size() - offset_)
            throw std::runtime_error("Truncated SA-MP string");
        std::string text(reply_.substr(offset_, length));
        offset_ += length;
        return text;
    }

    bool atEnd() const { return offset_ == reply_.size(); }

private:
    std::string_view reply_;
    std::size_t offset_;
};

// One number of the queue form: a non-empty run of ASCII digits that fits a
// signed 32-bit value.
std::optional<std::int32_t> queueNumber(std::string_view text)
{
    // from_chars accepts a leading minus for a signed type, so the digits are tested first. A run
    // that is too large, such as 2147483648, passes here and is refused by the error check below.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int32_t value = 0;
    const auto [last, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || last != text.data() + text.size()) return std::nullopt;
    return value;
}

// Applies "TREVALON Q1 <limit> <playing> <waiting>" when it is well formed
// and consistent with the server's own maximum; otherwise leaves the plain
// counts, since other servers may send any game mode at all.
void applyQueueForm(ServerInfo& info, std::int32_t maximumPlayers)
{
    std::string_view rest = info.gamemode;
    if (!rest.starts_with(kQueueForm)) return;
    rest.remove_prefix(kQueueForm.size());
    std::array<std::int32_t, 3> numbers{};
    for (std::size_t index = 0; index < numbers.size(); ++index) {
        // The last number takes the whole rest, so a trailing space or a fourth number fails the
        // digit test and the form is ignored.
        const std::size_t end = index + 1 < numbers.size() ? rest.find(' ') : rest.size();
        if (end == std::string_view::npos) return;
        const auto number = queueNumber(rest.substr(0, end));
        if (!number) return;
        numbers[index] = *number;
        rest.remove_prefix(index + 1 < numbers.size() ? end + 1 : end);
    }
    const auto [limit, playing, waiting] = numbers;
    // The numbers are not yet bounded here, and two values near 2147483647 would overflow a 32-bit
    // sum.
    const std::int64_t seatsAndQueue = std::int64_t{playing} + waiting;
    // With a maximum of 100, "50 48 3" passes, since 48 fits the limit of 50 and 48 + 3 = 51 fits
    // the maximum. "50 48 60" fails because 108 does not. Nothing in info changes before this
    // verdict.
    const bool consistent = limit >= 1 && limit <= maximumPlayers && playing >= 0 && playing <= limit && waiting >= 0 &&
                            waiting <= maximumPlayers && seatsAndQueue <= maximumPlayers;
    if (!consistent) return;
    info.limit = limit;
    info.playing = playing;
    info.waiting = waiting;
    info.admissionQueue = true;
}

}  // namespace

std::string sampInformationRequest(const Server& server)
{
    const auto address = parseDottedIpv4(wideToUtf8(server.host));
    if (!address || server.port < 1 || server.port > 65535) throw std::runtime_error(kAddressMessage);
    std::string request(kRequestMagic);
    for (const std::uint8_t part : *address) request.push_back(static_cast<char>(part));
    request.push_back(static_cast<char>(server.port & 0xFF));
    request.push_back(static_cast<char>((server.port >> 8) & 0xFF));
    request.push_back(kInformationOpcode);
    return request;
}

// The clamp comes before the division: 1000 ms over 3 attempts gives 333 each, while 100 ms counts
// as 200 and gives 66.
unsigned long sampAttemptTimeoutMs(unsigned timeoutMs, unsigned attempts)
{
    // A zero receive time-out means "wait for ever" to Winsock, so a large
    // attempt count must not divide the time-out down to nothing.
    const unsigned clamped = std::clamp(timeoutMs, kTimeoutFloorMs, kTimeoutCeilingMs);
    return std::max(1u, clamped / std::max(1u, attempts));
}

ServerInfo parseSampInformation(std::string_view reply, std::string_view request)
{
    // The echo ties the reply to the address, port and opcode that were asked for.
    if (reply.size() < kReplyMinBytes || reply.size() > kSampReplyMaxBytes || request.size() != kRequestBytes ||
        !reply.starts_with(request))
        throw std::runtime_error(kInvalidReply);
    const auto passwordFlag = static_cast<std::uint8_t>(reply[11]);
    if (passwordFlag > 1) throw std::runtime_error(kInvalidReply);

    const auto players = static_cast<std::int32_t>(readLittleEndian(reply, 12, 2));
    const auto maximumPlayers = static_cast<std::int32_t>(readLittleEndian(reply, 14, 2));
    if (maximumPlayers == 0 || players > maximumPlayers) throw std::runtime_error("Invalid SA-MP player counts");

    ServerInfo info;
    info.playing = players;
    info.limit = maximumPlayers;
    TextReader texts(reply, 16);
    info.hostname = texts.next();
    info.gamemode = texts.next();
    info.language = texts.next();
    if (!texts.atEnd()) throw std::runtime_error("Unexpected SA-MP response trailer");
    applyQueueForm(info, maximumPlayers);
    return info;
}

ServerInfo querySampInformation(const Server& server, unsigned timeoutMs, unsigned attempts)
{
    startWinsock();
    const std::string request = sampInformationRequest(server);
    attempts = std::max(1u, attempts);

    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<u_short>(server.port));
    // These four bytes already stand in network order and are copied as they are. The port goes
    // through htons instead, because the request carries it low byte first.
    std::copy(request.begin() + 4, request.begin() + 8, reinterpret_cast<char*>(&peer.sin_addr));

    const UniqueSocket query(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    if (!query) throwSocketError("Cannot open server query socket");
    // Connected, so that only datagrams from the server itself are received.
    if (connect(query.get(), reinterpret_cast<const sockaddr*>(&peer), sizeof(peer)) == SOCKET_ERROR)
        throwSocketError("Cannot open server query socket");
    const DWORD attemptTimeout = sampAttemptTimeoutMs(timeoutMs, attempts);
    if (setsockopt(query.get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&attemptTimeout),
                   sizeof(attemptTimeout)) == SOCKET_ERROR)
        throwSocketError("Cannot set server query timeout");

    std::vector<char> buffer(kSampReplyMaxBytes);
    for (unsigned attempt = 0; attempt < attempts; ++attempt) {
        const auto sentAt = std::chrono::steady_clock::now();
        if (send(query.get(), request.data(), static_cast<int>(request.size()), 0) != static_cast<int>(request.size()))
            throwSocketError("Cannot send server query");
        const int received = recv(query.get(), buffer.data(), static_cast<int>(buffer.size()), 0);
        if (received == SOCKET_ERROR) {
            const int error = WSAGetLastError();
            if (error == WSAETIMEDOUT) continue;
            // A datagram larger than the buffer arrives cut: it is a reply
            // too long to be valid, not a failure of the network.
            if (error == WSAEMSGSIZE) throw std::runtime_error(kInvalidReply);
            throwWindowsError(static_cast<unsigned long>(error), "Server query failed");
        }
        // std::chrono::round takes halves to the even value.
        const auto roundTrip = std::chrono::round<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sentAt);
        ServerInfo info =
            parseSampInformation(std::string_view(buffer.data(), static_cast<std::size_t>(received)), request);
        // All attempts share one socket, so an answer received in a later attempt may belong to an
        // earlier request; its round trip would then be too short.
        if (attempt == 0)
            info.pingMs = static_cast<std::int32_t>(
                std::min<std::int64_t>(roundTrip.count(), std::numeric_limits<std::int32_t>::max()));
        return info;
    }
    throw std::runtime_error("Server query timed out");
}

}  // namespace lc
