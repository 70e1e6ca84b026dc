#pragma once
// Sole owner of one WinHTTP handle (session, connection or request).
// <winsock2.h> must precede <winhttp.h> for the connection-info types.
#include <winsock2.h>
#include <windows.h>
#include <winhttp.h>

#include <utility>

namespace lc {

class WinHttpHandle {
public:
    WinHttpHandle() noexcept = default;
    explicit WinHttpHandle(HINTERNET h) noexcept : h_(h) {}
    WinHttpHandle(WinHttpHandle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
    WinHttpHandle& operator=(WinHttpHandle&& other) noexcept
    {
        if (this != &other) reset(std::exchange(other.h_, nullptr));
        return *this;
    }
    WinHttpHandle(const WinHttpHandle&) = delete;
    WinHttpHandle& operator=(const WinHttpHandle&) = delete;
    ~WinHttpHandle() { reset(); }

    HINTERNET get() const noexcept { return h_; }
    explicit operator bool() const noexcept { return h_ != nullptr; }
    // Closing keeps the thread's last error, so a failed open can still be
    // reported after its partners were released.
    void reset(HINTERNET h = nullptr) noexcept
    {
        if (h_) {
            const DWORD saved = GetLastError();
            WinHttpCloseHandle(h_);
            SetLastError(saved);
        }
        h_ = h;
    }

private:
    HINTERNET h_ = nullptr;
};

}  // namespace lc
