#pragma once
// Winsock is started once per process, on first use, and never cleaned up:
// sockets may be used on any thread for the whole life of the program.

namespace lc {

// Starts Winsock 2.2 unless an earlier call succeeded. Throws
// "Winsock initialization failed"; a later call tries again.
void startWinsock();

}  // namespace lc
