// A lock-free ring of plain values between exactly one producer thread and one consumer thread.
// `make_spsc_ring` hands out the two ends; each end is moved to the one thread that uses it. The
// producer pushes what fits and never waits; the consumer reads, discards or empties the ring.
// Neither side allocates after creation, so the consumer may run on a real-time audio thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace nuvra {

namespace detail {
template <class T>
struct SpscStorage {
    explicit SpscStorage(std::size_t capacity) : items(capacity) {}
    std::vector<T> items;
    // Monotonic counts of items written and read; their difference is the fill level.
    alignas(64) std::atomic<std::size_t> written{0};
    alignas(64) std::atomic<std::size_t> read{0};
};
}  // namespace detail

template <class T>
class RingProducer {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    RingProducer() = default;
    explicit RingProducer(std::shared_ptr<detail::SpscStorage<T>> storage) : storage_(std::move(storage)) {}

    // Copies as many leading items of `items` as there is room for; returns how many.
    std::size_t push(std::span<const T> items) {
        if (!storage_) return 0;
        auto& s = *storage_;
        const std::size_t capacity = s.items.size();
        const std::size_t written = s.written.load(std::memory_order_relaxed);
        const std::size_t room = capacity - (written - s.read.load(std::memory_order_acquire));
        const std::size_t count = std::min(room, items.size());
        const std::size_t start = written % capacity;
        const std::size_t first = std::min(count, capacity - start);
        std::copy_n(items.data(), first, s.items.data() + start);
        std::copy_n(items.data() + first, count - first, s.items.data());
        s.written.store(written + count, std::memory_order_release);
        return count;
    }
    std::size_t capacity() const { return storage_ ? storage_->items.size() : 0; }
    // Items written and not read yet, as the producer sees it (the consumer may be taking some).
    std::size_t size() const {
        if (!storage_) return 0;
        return storage_->written.load(std::memory_order_relaxed) - storage_->read.load(std::memory_order_acquire);
    }
    explicit operator bool() const { return storage_ != nullptr; }

private:
    std::shared_ptr<detail::SpscStorage<T>> storage_;
};

template <class T>
class RingConsumer {
public:
    RingConsumer() = default;
    explicit RingConsumer(std::shared_ptr<detail::SpscStorage<T>> storage) : storage_(std::move(storage)) {}

    std::size_t size() const {
        if (!storage_) return 0;
        return storage_->written.load(std::memory_order_acquire) - storage_->read.load(std::memory_order_relaxed);
    }
    // Copies up to `out.size()` of the oldest items into `out` and removes them; returns how many.
    std::size_t pop(std::span<T> out) {
        const std::size_t count = std::min(size(), out.size());
        if (count == 0) return 0;
        auto& s = *storage_;
        const std::size_t capacity = s.items.size();
        const std::size_t read = s.read.load(std::memory_order_relaxed);
        const std::size_t start = read % capacity;
        const std::size_t first = std::min(count, capacity - start);
        std::copy_n(s.items.data() + start, first, out.data());
        std::copy_n(s.items.data(), count - first, out.data() + first);
        s.read.store(read + count, std::memory_order_release);
        return count;
    }
    // Removes up to `count` of the oldest items unread; returns how many.
    std::size_t discard(std::size_t count) {
        count = std::min(count, size());
        if (count > 0) storage_->read.fetch_add(count, std::memory_order_release);
        return count;
    }
    void discard_all() { (void)discard(size()); }
    explicit operator bool() const { return storage_ != nullptr; }

private:
    std::shared_ptr<detail::SpscStorage<T>> storage_;
};

// A ring holding at most `capacity` items (at least 1).
template <class T>
std::pair<RingProducer<T>, RingConsumer<T>> make_spsc_ring(std::size_t capacity) {
    auto storage = std::make_shared<detail::SpscStorage<T>>(std::max<std::size_t>(capacity, 1));
    return {RingProducer<T>(storage), RingConsumer<T>(storage)};
}

}  // namespace nuvra
