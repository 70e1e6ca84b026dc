#include "core/winsock_start.h"

#include <winsock2.h>

#include <mutex>

#include "core/win_error.h"

namespace lc {

void startWinsock()
{
    // A mutex and a flag rather than std::call_once: a failed start must let
    // the next query try again, and an exception thrown through call_once is
    // not dependable with every threads flavour of this tool chain.
    static std::mutex guard;
    static bool started = false;
    std::lock_guard lock(guard);
    if (started) return;
    WSADATA data{};
    const int result = WSAStartup(MAKEWORD(2, 2), &data);
    checkStatus(result, "Winsock initialization failed");
    if (data.wVersion != MAKEWORD(2, 2)) {
        WSACleanup();
        throwWindowsError(WSAVERNOTSUPPORTED, "Winsock initialization failed");
    }
    started = true;
}

}  // namespace lc
