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

    // Waits for a slot that no waiter of a lower rank (0..kRanks-1) wants,
    // asking interrupted at least every 50 ms; false once it says so. The
    // waiter counts at its rank for the whole wait, so a slot freed between
    // two looks still goes to it before any waiter of a higher rank.
    [[nodiscard]] bool take(int rank, const std::function<bool()>& interrupted);
    void give();
    int available() const;
    int waitingAt(int rank) const;

private:
    bool lowerRankWaits(int rank) const;
    static int clampRank(int rank);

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

// A slot, or "Interrupted" once any given flag is set (also when it becomes
// set just as the slot was taken: the slot goes back first).
TransferSlot acquireTransferSlot(TransferSlots& pool, const std::atomic<bool>& cancel, const std::atomic<bool>& stop,
                                 const std::atomic<bool>* groupStop = nullptr, int rank = 0);

}  // namespace lc
