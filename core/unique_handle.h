#pragma once
// Owners of Windows kernel handles. Both treat a null handle and
// INVALID_HANDLE_VALUE as "no handle", because Windows APIs use either to
// report failure depending on the call.
#include <windows.h>

#include <memory>
#include <utility>

namespace lc {

inline bool isValidHandle(HANDLE h) noexcept
{
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}

// Sole owner of one handle; closes it on destruction. Closing keeps the
// thread's last error, so a function may return an empty owner with the
// reason still readable through GetLastError.
class UniqueHandle {
public:
    UniqueHandle() noexcept = default;
    explicit UniqueHandle(HANDLE h) noexcept : h_(isValidHandle(h) ? h : nullptr) {}
    UniqueHandle(UniqueHandle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        if (this != &other) reset(std::exchange(other.h_, nullptr));
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    HANDLE get() const noexcept { return h_; }
    explicit operator bool() const noexcept { return h_ != nullptr; }
    HANDLE release() noexcept { return std::exchange(h_, nullptr); }
    void reset(HANDLE h = nullptr) noexcept
    {
        if (h_) {
            const DWORD saved = GetLastError();
            CloseHandle(h_);
            SetLastError(saved);
        }
        h_ = isValidHandle(h) ? h : nullptr;
    }

private:
    HANDLE h_ = nullptr;
};

// Shared ownership of one handle: empty for a null or invalid handle, the
// last owner closes it.
class lease {
public:
    lease() noexcept = default;
    explicit lease(HANDLE h) : owner_(isValidHandle(h) ? std::make_shared<UniqueHandle>(h) : nullptr) {}
    explicit lease(UniqueHandle&& h) : owner_(h ? std::make_shared<UniqueHandle>(std::move(h)) : nullptr) {}

    HANDLE get() const noexcept { return owner_ ? owner_->get() : nullptr; }
    explicit operator bool() const noexcept { return owner_ != nullptr; }
    void reset() noexcept { owner_.reset(); }

private:
    std::shared_ptr<UniqueHandle> owner_;
};

}  // namespace lc
