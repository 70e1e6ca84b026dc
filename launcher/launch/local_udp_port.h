#pragma once
// The starter's local UDP port. One starter build still holds the port for a
// moment after its previous instance ended; started meanwhile, the new
// instance cannot bind it, so a start with that build waits for the port.
#include <atomic>
#include <cstdint>
#include <filesystem>

namespace lc {

inline constexpr std::uint16_t kStarterUdpPort = 20000;

// True when a UDP socket of this machine is bound to the port on 0.0.0.0 or
// 127.0.0.1; false also when the table cannot be read.
bool isLocalUdpPortBound(std::uint16_t port);

// Returns at once when the port is free or the executable is not the build
// that needs the wait; otherwise waits up to 3 s in 100 ms steps, then raises
// the player's message naming the port. "Запуск отменён" when cancelled.
void waitForLocalUdpPort(const std::filesystem::path& executable, std::uint16_t port, const std::atomic<bool>* cancel);

}  // namespace lc
