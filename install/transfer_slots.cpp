#include "install/transfer_slots.h"

#include <stdexcept>

namespace lc {
namespace {

constexpr std::chrono::milliseconds kSlotWait{50};

bool anySet(const std::atomic<bool>& cancel, const std::atomic<bool>& stop, const std::atomic<bool>* groupStop)
{
    return cancel.load() || stop.load() || (groupStop && groupStop->load());
}

}  // namespace

bool TransferSlots::tryTake(std::chrono::milliseconds wait)
{
    std::unique_lock lock(mutex_);
    if (!freed_.wait_for(lock, wait, [this] { return count_ > 0; })) return false;
    --count_;
    return true;
}

void TransferSlots::give()
{
    {
        std::lock_guard lock(mutex_);
        if (count_ < kCount) ++count_;
    }
    freed_.notify_one();
}

int TransferSlots::available() const
{
    std::lock_guard lock(mutex_);
    return count_;
}

TransferSlot acquireTransferSlot(TransferSlots& pool, const std::atomic<bool>& cancel, const std::atomic<bool>& stop,
                                 const std::atomic<bool>* groupStop)
{
    if (anySet(cancel, stop, groupStop)) throw std::runtime_error("Interrupted");
    while (!pool.tryTake(kSlotWait))
        if (anySet(cancel, stop, groupStop)) throw std::runtime_error("Interrupted");
    TransferSlot slot(pool);
    if (anySet(cancel, stop, groupStop)) throw std::runtime_error("Interrupted");  // slot goes back with the guard
    return slot;
}

}  // namespace lc
