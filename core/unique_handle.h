#pragma once
// Owners of Windows kernel handles: lc::UniqueHandle, the kernel instance of
// the owner family, and lc::lease where ownership is shared.
#include <memory>
#include <utility>

#include "core/unique_resource.h"

namespace lc {

// Shared ownership of one handle: empty for a null or invalid handle, the
// last owner closes it.
class lease {
public:
    lease() noexcept = default;
    // The handle is owned before the shared owner is allocated, so a failed
    // allocation closes it instead of leaking it.
    explicit lease(HANDLE h) : lease(UniqueHandle(h)) {}
    // On a failed allocation h keeps the handle and closes it.
    explicit lease(UniqueHandle&& h) : owner_(h ? std::make_shared<UniqueHandle>(std::move(h)) : nullptr) {}

    HANDLE get() const noexcept { return owner_ ? owner_->get() : nullptr; }
    explicit operator bool() const noexcept { return owner_ != nullptr; }
    void reset() noexcept { owner_.reset(); }

private:
    std::shared_ptr<UniqueHandle> owner_;
};

}  // namespace lc
