#pragma once
// The transfer slots of one install: at most eight HTTP transfers of the
// engine run at once, whatever mix of whole files, file ranges and bundles is
// in flight. Every waiter also watches its stop flags, so a cancel or a
// failed neighbour ends the wait within about 50 ms even when no slot frees.
//
// A freed slot goes to the waiter of the lowest rank: a whole transfer and
// the first range of a large object rank 0, range j ranks j. A large object
// is hashed in file order while its ranges arrive, so its later ranges are
// worth least until the earlier ones are in; taking them last lets the
// digest follow the bytes instead of starting on most of the object after
// its last byte. Nothing starves: a worker holds one object until all of
// its ranges are in, so no new first ranges arrive while later ones wait.
// A large object takes the places of all its unfinished ranges (SlotPlace)
// before the first of them asks, so that ranges whose threads start together
// queue by rank and not by which thread happened to run first.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace lc {

class TransferSlots {
public:
    static constexpr int kCount = 8;

    TransferSlots() = default;
    TransferSlots(const TransferSlots&) = delete;
    TransferSlots& operator=(const TransferSlots&) = delete;

    static constexpr int kRanks = 4;

    void give();
    int available() const;
    // Places taken at rank (0..kRanks-1) whose holders have no slot yet.
    int waitingAt(int rank) const;

private:
    friend class SlotPlace;
    void enter(int rank);
    void leave(int rank);
    // Waits for a slot that no holder of a place of a lower rank wants,
    // asking interrupted at least every 50 ms; false once it says so. On
    // success the place is left as the slot is taken.
    [[nodiscard]] bool takeFrom(int rank, const std::function<bool()>& interrupted);
    bool lowerRankWaits(int rank) const;

    mutable std::mutex mutex_;
    std::condition_variable freed_;
    int count_ = kCount;  // stays within 0..kCount: every take is matched by one give
    std::array<int, kRanks> waiting_{};
};

// Holds one slot and gives it back on destruction.
class TransferSlot {
public:
    explicit TransferSlot(TransferSlots& pool) noexcept : pool_(&pool) {}
    TransferSlot(TransferSlot&& other) noexcept : pool_(other.pool_) { other.pool_ = nullptr; }
    TransferSlot& operator=(TransferSlot&&) = delete;
    TransferSlot(const TransferSlot&) = delete;
    ~TransferSlot()
    {
        if (pool_) pool_->give();
    }

private:
    TransferSlots* pool_;
};

// A place among the waiters for a slot at one rank, held from before its
// thread asks until the slot is taken or the place is given up (destroyed).
// While it is held, no waiter of a higher rank takes a freed slot.
class SlotPlace {
public:
    SlotPlace(TransferSlots& pool, int rank);
    SlotPlace(const SlotPlace&) = delete;
    SlotPlace& operator=(const SlotPlace&) = delete;
    ~SlotPlace();

    // A slot, or "Interrupted" once any given flag is set (also when it
    // becomes set just as the slot was taken: the slot goes back first).
    // Once only.
    TransferSlot acquire(const std::atomic<bool>& cancel, const std::atomic<bool>& stop,
                         const std::atomic<bool>* groupStop = nullptr);

private:
    TransferSlots& pool_;
    int rank_;
    bool holding_ = true;
};

// A slot through a place taken at once.
TransferSlot acquireTransferSlot(TransferSlots& pool, const std::atomic<bool>& cancel, const std::atomic<bool>& stop,
                                 const std::atomic<bool>* groupStop = nullptr, int rank = 0);

}  // namespace lc
