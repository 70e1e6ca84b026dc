/*
 * Checks with real sockets how a bound local UDP port is detected and when a launch waits for it.
 * BoundSocket holds a port until its socket is reset, which lets a test turn a busy port into a
 * free one. The wait runs with a cancel flag that is already set, so a call that does wait ends
 * with the cancel message instead of hanging.
 */
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <atomic>

#include "builddata/starter_builds.h"
#include "core/unique_resource.h"
#include "core/winsock_start.h"
#include "launcher/launch/local_udp_port.h"
#include "launcher/launch/tests/fake_program_support.h"
#include "testing/error_message.h"
#include "testing/temp_folder.h"

namespace {

using lc::testing::messageOf;

// A UDP socket of this process bound to address and a port the system picks.
struct BoundSocket {
    lc::UniqueSocket socket;
    std::uint16_t port = 0;

    explicit BoundSocket(ULONG address)
    {
        lc::startWinsock();
        socket.reset(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
        // The zeroed port field makes bind pick a free port; getsockname then overwrites the
        // structure with the real one, in network order.
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_addr.s_addr = htonl(address);
        int length = sizeof where;
        if (!socket || bind(socket.get(), reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
            getsockname(socket.get(), reinterpret_cast<sockaddr*>(&where), &length) != 0)
            throw std::runtime_error("cannot bind a test socket");
        port = ntohs(where.sin_port);
    }
};

TEST(LocalUdpPort, APortCountsAsBoundWhileASocketHoldsItOnLoopbackOrAnyAddress)
{
    for (const ULONG address : {ULONG(INADDR_LOOPBACK), ULONG(INADDR_ANY)}) {
        BoundSocket bound(address);
        EXPECT_TRUE(lc::isLocalUdpPortBound(bound.port)) << address;
        bound.socket.reset();
        EXPECT_FALSE(lc::isLocalUdpPortBound(bound.port)) << address;
    }
}

TEST(LocalUdpPort, OnlyThePortWaitBuildWaitsAndACancelEndsTheWait)
{
    lc::testing::TempFolder folder;
    const auto starter = folder / L"tvlstarter.exe";
    lc::testing::writeFile(starter, "starter build");
    BoundSocket bound(INADDR_LOOPBACK);
    std::atomic<bool> cancel{true};

    // Another build, or a free port: no wait at all, whatever the flag says.
    EXPECT_EQ(messageOf([&] { lc::waitForLocalUdpPort(starter, bound.port, &cancel); }), "no error");
    // Only portWait changes in this copy, and the override makes the starter file match it until
    // the test ends.
    lc::StarterBuilds builds = lc::starterBuilds.get();
    builds.portWait = lc::testing::knownFileOf(starter);
    const lc::BuildValue<lc::StarterBuilds>::Override known(lc::starterBuilds, builds);
    // Binding and closing at once yields a port number that was free a moment ago.
    BoundSocket released(INADDR_LOOPBACK);
    released.socket.reset();
    EXPECT_EQ(messageOf([&] { lc::waitForLocalUdpPort(starter, released.port, &cancel); }), "no error");

    EXPECT_EQ(messageOf([&] { lc::waitForLocalUdpPort(starter, bound.port, &cancel); }), "Запуск отменён");
}

}  // namespace
