#pragma once
// The transfer slots of one install: at most eight HTTP transfers of the
// engine run at once, whatever mix of whole files, file ranges and bundles is
// in flight. Every waiter also watches its stop flags, so a cancel or a
// failed neighbour ends the wait within about 50 ms even when no slot frees.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace lc {

class TransferSlots {
public:
    static constexpr int kCount = 8;

    TransferSlots() = default;
    TransferSlots(const TransferSlots&) = delete;
    TransferSlots& operator=(const TransferSlots&) = delete;

    // Takes one slot when one frees within wait.
    [[nodiscard]] bool tryTake(std::chrono::milliseconds wait);
    void give();
    int available() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    int count_ = kCount;  // stays within 0..kCount: every take is matched by one give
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
                                 const std::atomic<bool>* groupStop = nullptr);

}  // namespace lc
