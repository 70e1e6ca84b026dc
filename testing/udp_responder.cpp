/*
 * Answers datagrams on a loopback socket from a background thread, so a test can talk to a
 * scripted peer inside its own process. The constructor binds the socket, learns its port and
 * starts the thread, whose loop hands requests to the script and sends back what it returns. The
 * test may read the request count and the last request while the loop runs, so the count is atomic
 * and the text is guarded by the mutex.
 */
#include "testing/udp_responder.h"

#include <stdexcept>
#include <vector>

#include "core/win_error.h"
#include "core/winsock_start.h"

namespace lc::testing {

using namespace std::chrono_literals;

UdpResponder::UdpResponder(Script script) : script_(std::move(script))
{
    startWinsock();
    socket_.reset(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    if (!socket_) lc::throwSocketError("responder socket");
    // sin_port stays 0, so the system picks a free port, and getsockname writes the choice back
    // into local.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof(local);
    // Wakes the loop regularly so a stop request ends it promptly.
    const DWORD wakeMs = 50;
    if (bind(socket_.get(), reinterpret_cast<sockaddr*>(&local), sizeof(local)) == SOCKET_ERROR ||
        getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&local), &length) == SOCKET_ERROR ||
        setsockopt(socket_.get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wakeMs), sizeof(wakeMs)) ==
            SOCKET_ERROR)
        lc::throwSocketError("responder bind");
    port_ = ntohs(local.sin_port);
    // Started last, because serve uses the socket at once.
    thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
}

std::string UdpResponder::lastRequest() const
{
    std::lock_guard lock(mutex_);
    return lastRequest_;
}

void UdpResponder::serve(std::stop_token stop)
{
    const auto end = std::chrono::steady_clock::now() + 30s;
    std::vector<char> buffer(2048);
    while (!stop.stop_requested() && std::chrono::steady_clock::now() < end) {
        sockaddr_in from{};
        int fromLength = sizeof(from);
        const int received = recvfrom(socket_.get(), buffer.data(), static_cast<int>(buffer.size()), 0,
                                      reinterpret_cast<sockaddr*>(&from), &fromLength);
        // Covers the 50 ms timeout, a receive error and an empty datagram; none of them is counted
        // or reaches the script.
        if (received <= 0) continue;
        const std::string request(buffer.data(), static_cast<std::size_t>(received));
        {
            std::lock_guard lock(mutex_);
            lastRequest_ = request;
        }
        const auto answer = script_(request, requests_++);
        if (!answer) continue;
        std::this_thread::sleep_for(answer->delay);
        sendto(socket_.get(), answer->bytes.data(), static_cast<int>(answer->bytes.size()), 0,
               reinterpret_cast<const sockaddr*>(&from), fromLength);
    }
}

}  // namespace lc::testing
