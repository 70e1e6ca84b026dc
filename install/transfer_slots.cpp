/*
 * Hands out a fixed number of transfer slots by rank, using one mutex, one condition variable and
 * a count of waiters per rank. A SlotPlace registers its rank on construction, and its acquire
 * waits in takeFrom, which turns the place into a slot under a single lock. The TransferSlot
 * returned then gives the slot back from its destructor.
 */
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

int clampRank(int rank)
{
    return std::clamp(rank, 0, TransferSlots::kRanks - 1);
}

}  // namespace

// Call with mutex_ held. Rank 2 looks at waiting_[0] and waiting_[1]; rank 0 has nothing to look
// at and never stands back.
bool TransferSlots::lowerRankWaits(int rank) const
{
    for (int r = 0; r < rank; ++r)
        if (waiting_[r] > 0) return true;
    return false;
}

void TransferSlots::enter(int rank)
{
    std::lock_guard lock(mutex_);
    ++waiting_[rank];
}

void TransferSlots::leave(int rank)
{
    {
        std::lock_guard lock(mutex_);
        --waiting_[rank];
        // With no free slot, no waiter could go on, so waking them is left to the next give.
        if (count_ == 0) return;
    }
    // A waiter of a higher rank may have stood back for this place.
    freed_.notify_all();
}

bool TransferSlots::takeFrom(int rank, const std::function<bool()>& interrupted)
{
    std::unique_lock lock(mutex_);
    // A timeout tests the condition once more, so a slot free by then is taken before interrupted
    // is asked. On false the place stays counted until ~SlotPlace leaves it.
    while (!freed_.wait_for(lock, kSlotWait, [&] { return count_ > 0 && !lowerRankWaits(rank); }))
        if (interrupted()) return false;
    --count_;
    --waiting_[rank];
    // A waiter of a higher rank may have stood back for this one.
    if (count_ > 0) freed_.notify_all();
    return true;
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

SlotPlace::SlotPlace(TransferSlots& pool, int rank) : pool_(pool), rank_(clampRank(rank))
{
    pool_.enter(rank_);
}

SlotPlace::~SlotPlace()
{
    if (holding_) pool_.leave(rank_);
}

TransferSlot SlotPlace::acquire(const std::atomic<bool>& cancel, const std::atomic<bool>& stop,
                                const std::atomic<bool>* groupStop)
{
    if (!holding_) throw std::logic_error("a slot place is used once");
    if (anySet(cancel, stop, groupStop)) throw std::runtime_error("Interrupted");
    if (!pool_.takeFrom(rank_, [&] { return anySet(cancel, stop, groupStop); }))
        throw std::runtime_error("Interrupted");
    // takeFrom has already lowered waiting_; were this still true, the destructor would lower it
    // twice.
    holding_ = false;
    TransferSlot slot(pool_);
    if (anySet(cancel, stop, groupStop)) throw std::runtime_error("Interrupted");  // slot goes back with the guard
    return slot;
}

TransferSlot acquireTransferSlot(TransferSlots& pool, const std::atomic<bool>& cancel, const std::atomic<bool>& stop,
                                 const std::atomic<bool>* groupStop, int rank)
{
    return SlotPlace(pool, rank).acquire(cancel, stop, groupStop);
}

}  // namespace lc
