/*
 * Answers from the system's table of UDP endpoints whether a local port is taken and, for one
 * known executable build, polls that answer until the port is released. The wait tests the port
 * first and identifies the file second, so the executable is examined only when the port is really
 * busy. Nothing is kept between calls; the cancel flag belongs to the caller and is read before
 * each pause.
 */
#include "launcher/launch/local_udp_port.h"

#include <winsock2.h>
#include <iphlpapi.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "builddata/starter_builds.h"
#include "launcher/launch/runtime_detection.h"

namespace lc {
namespace {

constexpr auto kPortWaitStep = std::chrono::milliseconds(100);
constexpr auto kPortWaitLimit = std::chrono::seconds(3);
constexpr int kTableReads = 3;

// A socket bound only to another address of the machine, such as its LAN address, does not count.
bool isLoopbackOrAny(DWORD networkOrderAddress)
{
    return networkOrderAddress == htonl(INADDR_ANY) || networkOrderAddress == htonl(INADDR_LOOPBACK);
}

}  // namespace

bool isLocalUdpPortBound(std::uint16_t port)
{
    ULONG size = 0;
    DWORD answer = GetUdpTable(nullptr, &size, FALSE);
    if (answer != ERROR_INSUFFICIENT_BUFFER) return false;
    // The table may grow between the size query and the read: a few tries.
    std::vector<unsigned char> buffer;
    // A read that finds the buffer too small also stores the size now needed, so the next try
    // allocates that much.
    for (int attempt = 0; attempt < kTableReads && answer == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        buffer.assign(size, 0);
        answer = GetUdpTable(reinterpret_cast<PMIB_UDPTABLE>(buffer.data()), &size, FALSE);
    }
    if (answer != NO_ERROR) return false;
    const auto* table = reinterpret_cast<const MIB_UDPTABLE*>(buffer.data());
    // The table keeps ports in network byte order: 20000 is 0x4E20 and is compared as 0x204E on
    // x86. Only the low 16 bits of dwLocalPort carry the port, hence the cast below.
    const u_short wanted = htons(port);
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_UDPROW& row = table->table[i];
        if (static_cast<u_short>(row.dwLocalPort) == wanted && isLoopbackOrAny(row.dwLocalAddr)) return true;
    }
    return false;
}

void waitForLocalUdpPort(const std::filesystem::path& executable, std::uint16_t port, const std::atomic<bool>* cancel)
{
    if (!isLocalUdpPortBound(port)) return;
    const KnownGameFile& portWait = starterBuilds.get().portWait;
    // The check takes two accepted builds; with a single one, the same pair is passed twice.
    if (!isKnownFileBuild(executable, portWait.size, portWait.sha256, portWait.size, portWait.sha256)) return;
    const auto start = std::chrono::steady_clock::now();
    do {
        if (cancel && cancel->load()) throw std::runtime_error("Запуск отменён");
        std::this_thread::sleep_for(kPortWaitStep);
        if (!isLocalUdpPortBound(port)) return;
    } while (std::chrono::steady_clock::now() - start < kPortWaitLimit);
    throw std::runtime_error("Локальный UDP-порт " + std::to_string(port) +
                             " уже занят. Закройте второй экземпляр игры или приложение, использующее этот порт, и "
                             "повторите вход.");
}

}  // namespace lc
