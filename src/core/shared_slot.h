// A worker's latest result for a reader that must never wait on it: the worker publishes a shared
// value (with an identity when it makes new objects) into a SharedSlot; a reader keeps a snapshot
// that it refreshes without waiting, so that a slot the worker holds right now simply leaves the
// previous snapshot in use for one more round. The slot's mutex is a leaf lock, held only to move
// a reference in or out. Any thread publishes; each snapshot belongs to one reader thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace nuvra {

// A small value or nothing, copied in and out under a leaf lock held for one store or one copy:
// for values that several threads replace and read whole (what is playing, a found update).
template <class T>
class LockedOptional {
public:
    void set(std::optional<T> value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }
    std::optional<T> get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    // Moves the value out, leaving nothing.
    std::optional<T> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(value_, std::nullopt);
    }
    // Moves the value out when `wanted` accepts it; else leaves it for another reader.
    template <class Pred>
    std::optional<T> take_if(Pred&& wanted) {
        std::lock_guard lock(mutex_);
        if (!value_ || !wanted(*value_)) return std::nullopt;
        return std::exchange(value_, std::nullopt);
    }

private:
    mutable std::mutex mutex_;  // leaf lock, guards value_
    std::optional<T> value_;
};

template <class T>
class SharedSlot {
public:
    // Replaces the published value; `identity` names the object (0: none given).
    void publish(std::shared_ptr<const T> value, std::uint64_t identity = 0) {
        std::shared_ptr<const T> old;
        {
            std::lock_guard lock(mutex_);
            old = std::exchange(value_, std::move(value));
            identity_.store(identity, std::memory_order_release);
        }
    }
    // Runs `change` on the published value's holder under the lock (for publishers that edit in
    // place, and tests that need the lock held).
    template <class Change>
    void with_lock(Change&& change) {
        std::lock_guard lock(mutex_);
        change(value_);
    }
    // The published value, waiting for the lock if it must.
    std::shared_ptr<const T> read() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    // The published value when the lock is free now; false when it is held.
    bool try_read(std::shared_ptr<const T>& out) const {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock) return false;
        out = value_;
        return true;
    }
    // The published identity, read without the lock.
    std::uint64_t identity() const { return identity_.load(std::memory_order_acquire); }

private:
    mutable std::mutex mutex_;  // leaf lock, guards value_
    std::shared_ptr<const T> value_;
    std::atomic<std::uint64_t> identity_{0};
};

// The reader's copy of a slot's value, refreshed without waiting.
template <class T>
class CachedSnapshot {
public:
    // Takes the published value when the slot's lock is free; otherwise keeps the previous one.
    const std::shared_ptr<const T>& refresh(const SharedSlot<T>& slot) {
        std::shared_ptr<const T> latest;
        if (slot.try_read(latest)) cached_ = std::move(latest);
        return cached_;
    }
    const std::shared_ptr<const T>& get() const { return cached_; }

private:
    std::shared_ptr<const T> cached_;
};

// As CachedSnapshot, but the slot is only read when its identity changed since the last take.
template <class T>
class IdentitySnapshot {
public:
    const std::shared_ptr<const T>& refresh(const SharedSlot<T>& slot) {
        const std::uint64_t identity = slot.identity();
        if (taken_ && identity == identity_) return cached_;
        std::shared_ptr<const T> latest;
        if (!slot.try_read(latest)) return cached_;
        cached_ = std::move(latest);
        identity_ = identity;
        taken_ = true;
        return cached_;
    }

private:
    std::shared_ptr<const T> cached_;
    std::uint64_t identity_ = 0;
    bool taken_ = false;
};

}  // namespace nuvra
