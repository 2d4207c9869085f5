// A one-to-one channel between two threads: the sender never waits, the receiver waits for the
// next item. Either side learns when the other has gone (its handle was destroyed), so a worker
// ends when its requests stop or nobody reads its answers any more.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace nuvra::detection {

namespace channel_detail {
template <class T>
struct State {
    std::mutex mutex;  // leaf lock, guards the fields below
    std::condition_variable readable;
    std::deque<T> items;
    bool sender_open = true;
    bool receiver_open = true;
};
}  // namespace channel_detail

template <class T>
class Sender {
public:
    explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
        close();
        state_ = std::move(other.state_);
        return *this;
    }
    ~Sender() { close(); }

    // False, and the item is dropped, when the receiver is gone.
    bool send(T item) {
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_open) return false;
            state_->items.push_back(std::move(item));
        }
        state_->readable.notify_one();
        return true;
    }

private:
    void close() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->sender_open = false;
        }
        state_->readable.notify_all();
        state_.reset();
    }
    std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        close();
        state_ = std::move(other.state_);
        return *this;
    }
    ~Receiver() { close(); }

    // Waits for the next item; nothing once the sender is gone and every item was taken.
    std::optional<T> receive() {
        std::unique_lock lock(state_->mutex);
        state_->readable.wait(lock, [&] { return !state_->items.empty() || !state_->sender_open; });
        if (state_->items.empty()) return std::nullopt;
        T item = std::move(state_->items.front());
        state_->items.pop_front();
        return item;
    }

    // Never waits.
    std::optional<T> try_receive() {
        std::lock_guard lock(state_->mutex);
        if (state_->items.empty()) return std::nullopt;
        T item = std::move(state_->items.front());
        state_->items.pop_front();
        return item;
    }

private:
    void close() {
        if (!state_) return;
        const auto state = std::move(state_);
        std::deque<T> dropped;  // destroyed outside the lock
        std::lock_guard lock(state->mutex);
        state->receiver_open = false;
        dropped.swap(state->items);
    }
    std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<channel_detail::State<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace nuvra::detection
