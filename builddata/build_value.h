#pragma once
// Data supplied with each build (hosts, known digests, path tables). The
// shipped values are compiled in; nothing a user or a downloaded document
// writes can change them. Tests substitute their own through Override.
#include <atomic>
#include <utility>

namespace lc {

template <class T>
class BuildValue {
public:
    explicit BuildValue(T shipped) : shipped_(std::move(shipped)) {}
    BuildValue(const BuildValue&) = delete;
    BuildValue& operator=(const BuildValue&) = delete;

    const T& get() const noexcept
    {
        const T* replacement = override_.load(std::memory_order_acquire);
        return replacement ? *replacement : shipped_;
    }

    // Replaces the value for the life of this object (tests only).
    class Override {
    public:
        Override(BuildValue& value, T replacement) : value_(value), replacement_(std::move(replacement))
        {
            previous_ = value_.override_.exchange(&replacement_);
        }
        ~Override() { value_.override_.store(previous_); }
        Override(const Override&) = delete;
        Override& operator=(const Override&) = delete;

    private:
        BuildValue& value_;
        T replacement_;
        const T* previous_ = nullptr;
    };

private:
    T shipped_;
    std::atomic<const T*> override_{nullptr};
};

}  // namespace lc
