// Queues between threads. BoundedQueue is a FIFO whose producers wait while it is full (so that a
// fast producer cannot outrun memory) and whose consumer may take without waiting, wait with a
// deadline, or wait for the next item; closing it ends both sides cleanly. Sender and Receiver are
// the two ends of a one-to-one channel over one queue: each side learns when the other has gone.
// The queue's mutex is a leaf lock, never held while an item is destroyed or a caller runs.
// Any thread may call any member.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace nuvra {

template <class T>
class BoundedQueue {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

    // `capacity`: how many items may wait before `push` waits (at least 1; kUnbounded: never).
    explicit BoundedQueue(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    // Appends `item`, waiting while the queue is full. False, and the item is dropped, once the
    // queue is closed or `stop` was requested.
    bool push(T item, std::stop_token stop = {}) {
        {
            std::unique_lock lock(mutex_);
            not_full_.wait(lock, stop, [&] { return is_closed_ || items_.size() < capacity_; });
            if (is_closed_ || stop.stop_requested()) return false;
            items_.push_back(std::move(item));
        }
        not_empty_.notify_one();
        return true;
    }

    // Never waits: false, and the item is dropped, when the queue is full or closed.
    bool try_push(T item) {
        {
            std::lock_guard lock(mutex_);
            if (is_closed_ || items_.size() >= capacity_) return false;
            items_.push_back(std::move(item));
        }
        not_empty_.notify_one();
        return true;
    }

    // The oldest item; never waits.
    std::optional<T> try_pop() {
        std::unique_lock lock(mutex_);
        return take_front(lock);
    }

    // The oldest item, waiting until `deadline` for one; nothing on time-out, or once the queue
    // is closed and every item was taken.
    std::optional<T> pop_until(Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        not_empty_.wait_until(lock, deadline, [&] { return is_closed_ || !items_.empty(); });
        return take_front(lock);
    }
    std::optional<T> pop_for(Clock::duration wait) { return pop_until(Clock::now() + wait); }

    // The oldest item, waiting for one; nothing once the queue is closed and every item was
    // taken, or when `stop` was requested while nothing was queued.
    std::optional<T> pop(std::stop_token stop = {}) {
        std::unique_lock lock(mutex_);
        not_empty_.wait(lock, stop, [&] { return is_closed_ || !items_.empty(); });
        return take_front(lock);
    }

    // Every queued item, oldest first; never waits.
    std::deque<T> take_all() {
        std::deque<T> taken;
        {
            std::lock_guard lock(mutex_);
            taken.swap(items_);
        }
        not_full_.notify_all();
        return taken;
    }

    // Refuses every later push and wakes every waiter: waiting producers return false, consumers
    // take what is still queued and then get nothing.
    void close() {
        {
            std::lock_guard lock(mutex_);
            is_closed_ = true;
        }
        not_full_.notify_all();
        not_empty_.notify_all();
    }

    // Drops every queued item (destroyed after the lock is released) and wakes producers waiting
    // for room.
    void clear() { (void)take_all(); }

    bool is_closed() const {
        std::lock_guard lock(mutex_);
        return is_closed_;
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }
    std::size_t capacity() const { return capacity_; }

private:
    std::optional<T> take_front(std::unique_lock<std::mutex>& lock) {
        std::optional<T> item;  // built in place: g++ 12 misreads a moved variant copy
        if (items_.empty()) return item;
        item.emplace(std::move(items_.front()));
        items_.pop_front();
        lock.unlock();
        not_full_.notify_one();
        return item;
    }

    const std::size_t capacity_;
    mutable std::mutex mutex_;  // leaf lock, guards items_ and is_closed_
    std::condition_variable_any not_full_;
    std::condition_variable_any not_empty_;
    std::deque<T> items_;
    bool is_closed_ = false;
};

// The sending end of a one-to-one channel. Destroying it closes the channel: the receiver takes
// what was sent and then learns that nothing more comes.
template <class T>
class Sender {
public:
    explicit Sender(std::shared_ptr<BoundedQueue<T>> queue) : queue_(std::move(queue)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            close();
            queue_ = std::move(other.queue_);
        }
        return *this;
    }
    ~Sender() { close(); }

    // Waits only while a bounded channel is full. False, and the item is dropped, when the
    // receiver is gone (or `stop` was requested while waiting).
    bool send(T item, std::stop_token stop = {}) { return queue_ && queue_->push(std::move(item), stop); }

    enum class TrySend : std::uint8_t { Sent, Full, Closed };
    // Never waits: the item is dropped when the channel is full or the receiver is gone.
    TrySend try_send(T item) {
        if (!queue_) return TrySend::Closed;
        if (queue_->try_push(std::move(item))) return TrySend::Sent;
        return queue_->is_closed() ? TrySend::Closed : TrySend::Full;
    }

private:
    void close() {
        if (queue_) std::exchange(queue_, nullptr)->close();
    }
    std::shared_ptr<BoundedQueue<T>> queue_;
};

// The receiving end. Destroying it closes the channel and drops what is still queued, so that the
// sender stops at its next send.
template <class T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<BoundedQueue<T>> queue) : queue_(std::move(queue)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            queue_ = std::move(other.queue_);
        }
        return *this;
    }
    ~Receiver() { close(); }

    // Waits for the next item; nothing once the sender is gone and every item was taken.
    std::optional<T> receive(std::stop_token stop = {}) { return queue_ ? queue_->pop(stop) : std::nullopt; }
    // Never waits.
    std::optional<T> try_receive() { return queue_ ? queue_->try_pop() : std::nullopt; }
    // Waits until `deadline` at most.
    std::optional<T> receive_until(std::chrono::steady_clock::time_point deadline) {
        return queue_ ? queue_->pop_until(deadline) : std::nullopt;
    }
    // True once the sender is gone (items it sent may still wait).
    bool is_closed() const { return !queue_ || queue_->is_closed(); }

private:
    void close() {
        if (!queue_) return;
        const auto queue = std::exchange(queue_, nullptr);
        queue->close();
        queue->clear();
    }
    std::shared_ptr<BoundedQueue<T>> queue_;
};

// A channel whose sender waits once `capacity` items are queued (never, by default).
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity = BoundedQueue<T>::kUnbounded) {
    auto queue = std::make_shared<BoundedQueue<T>>(capacity);
    return {Sender<T>(queue), Receiver<T>(queue)};
}

}  // namespace nuvra
