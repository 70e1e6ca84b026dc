#pragma once
// The one owner of every COM reference. MinGW's Microsoft::WRL::ComPtr::Attach
// adds a reference (the Windows SDK's does not), so adopting a new object
// through it leaks; this owner keeps the SDK semantics in the few operations
// the programs use.
#include <unknwn.h>

#include <cstddef>
#include <type_traits>
#include <utility>

namespace lc {

template <class T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    // Shares: adds a reference of its own.
    ComPtr(T* shared) noexcept : pointer_(shared) { addRef(); }
    ComPtr(const ComPtr& other) noexcept : pointer_(other.pointer_) { addRef(); }
    ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    // A derived interface shared as its base (a window target as a render target).
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComPtr(const ComPtr<U>& other) noexcept : pointer_(other.Get())
    {
        addRef();
    }
    ~ComPtr() { Reset(); }

    ComPtr& operator=(ComPtr other) noexcept
    {
        std::swap(pointer_, other.pointer_);
        return *this;
    }

    // Takes over a reference the caller already holds (a fresh object).
    void Attach(T* owned) noexcept
    {
        Reset();
        pointer_ = owned;
    }
    T* Detach() noexcept { return std::exchange(pointer_, nullptr); }
    void Reset() noexcept
    {
        if (T* old = std::exchange(pointer_, nullptr)) old->Release();
    }

    T* Get() const noexcept { return pointer_; }
    T* operator->() const noexcept { return pointer_; }
    explicit operator bool() const noexcept { return pointer_ != nullptr; }

    // For out parameters: the slot must be empty, so any held reference is
    // released first.
    T** ReleaseAndGetAddressOf() noexcept
    {
        Reset();
        return &pointer_;
    }
    T** GetAddressOf() noexcept { return ReleaseAndGetAddressOf(); }
    T** operator&() noexcept { return ReleaseAndGetAddressOf(); }

    friend bool operator==(const ComPtr& a, std::nullptr_t) noexcept { return a.pointer_ == nullptr; }
    friend bool operator==(const ComPtr& a, const ComPtr& b) noexcept { return a.pointer_ == b.pointer_; }

private:
    void addRef() noexcept
    {
        if (pointer_) pointer_->AddRef();
    }

    T* pointer_ = nullptr;
};

// Owns a freshly made object whose count already starts at one.
template <class T>
ComPtr<T> adoptCom(T* fresh) noexcept
{
    ComPtr<T> owner;
    owner.Attach(fresh);
    return owner;
}

}  // namespace lc
