#include "install/transfer_slots.h"

#include <algorithm>
#include <stdexcept>

namespace lc {
namespace {

constexpr std::chrono::milliseconds kSlotWait{50};

bool anySet(const std::atomic<bool>& cancel, const std::atomic<bool>& stop, const std::atomic<bool>* groupStop)
{
    return cancel.load() || stop.load() || (groupStop && groupStop->load());
}

}  // namespace

bool TransferSlots::lowerRankWaits(int rank) const
{
    for (int r = 0; r < rank; ++r)
        if (waiting_[r] > 0) return true;
    return false;
}

int TransferSlots::clampRank(int rank)
{
    return std::clamp(rank, 0, kRanks - 1);
}

bool TransferSlots::take(int rank, const std::function<bool()>& interrupted)
{
    rank = clampRank(rank);
    std::unique_lock lock(mutex_);
    ++waiting_[rank];
    bool taken = false;
    while (!(taken = freed_.wait_for(lock, kSlotWait, [&] { return count_ > 0 && !lowerRankWaits(rank); })))
        if (interrupted()) break;
    --waiting_[rank];
    if (taken) --count_;
    // A waiter of a higher rank may have stood back for this one.
    if (count_ > 0) freed_.notify_all();
    return taken;
}

void TransferSlots::give()
{
    {
        std::lock_guard lock(mutex_);
        if (count_ < kCount) ++count_;
    }
    // Every waiter looks: the one of the lowest rank takes the slot.
    freed_.notify_all();
}

int TransferSlots::available() const
{
    std::lock_guard lock(mutex_);
    return count_;
}

int TransferSlots::waitingAt(int rank) const
{
    std::lock_guard lock(mutex_);
    return waiting_[clampRank(rank)];
}

TransferSlot acquireTransferSlot(TransferSlots& pool, const std::atomic<bool>& cancel, const std::atomic<bool>& stop,
                                 const std::atomic<bool>* groupStop, int rank)
{
    if (anySet(cancel, stop, groupStop)) throw std::runtime_error("Interrupted");
    if (!pool.take(rank, [&] { return anySet(cancel, stop, groupStop); })) throw std::runtime_error("Interrupted");
    TransferSlot slot(pool);
    if (anySet(cancel, stop, groupStop)) throw std::runtime_error("Interrupted");  // slot goes back with the guard
    return slot;
}

}  // namespace lc
