#pragma once
// The one guard of a thread's COM apartment. WIC and Direct2D objects need
// the thread in an apartment; CoInitializeEx must be balanced by exactly one
// CoUninitialize on the same thread when, and only when, it succeeded.
#include <objbase.h>

namespace lc {

// Enters an apartment of the given model (COINIT_MULTITHREADED or
// COINIT_APARTMENTTHREADED) for the guard's life. A thread already in an
// apartment of the other model keeps it (RPC_E_CHANGED_MODE) and the guard
// then leaves nothing.
class ComApartment {
public:
    explicit ComApartment(DWORD model) noexcept : result_(CoInitializeEx(nullptr, model)) {}
    ~ComApartment()
    {
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    HRESULT result() const noexcept { return result_; }
    // The thread is in an apartment, this guard's own or one it found.
    bool entered() const noexcept { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

private:
    HRESULT result_;
};

}  // namespace lc
