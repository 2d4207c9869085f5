#include "platform/single_instance/single_instance.h"

namespace nuvra::platform::single_instance {

bool HandoverRelay::take(HandoverMessage message) {
    Deliver deliver;
    {
        std::lock_guard lock(mutex_);
        if (is_closed_) return false;
        if (!deliver_) {
            waiting_.push_back(std::move(message));
            return true;
        }
        deliver = deliver_;  // called outside the lock: the relay's lock stays a leaf
    }
    return deliver(std::move(message));
}

HandoverListener::Handler HandoverRelay::handler() {
    return [this](HandoverMessage message) { return take(std::move(message)); };
}

bool HandoverRelay::attach(Deliver deliver) {
    // Until `deliver_` is set, messages that arrive meanwhile wait behind the ones being
    // delivered, so that every message reaches `deliver` in the order it came.
    bool delivered_all = true;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (is_closed_) return false;
        std::vector<HandoverMessage> waiting;
        waiting.swap(waiting_);
        if (waiting.empty()) break;
        lock.unlock();  // `deliver` is called outside the lock: the relay's lock stays a leaf
        for (HandoverMessage& message : waiting) delivered_all &= deliver(std::move(message));
        lock.lock();
    }
    deliver_ = std::move(deliver);
    return delivered_all;
}

std::size_t HandoverRelay::close() {
    std::lock_guard lock(mutex_);
    is_closed_ = true;
    deliver_ = nullptr;
    const std::size_t dropped = waiting_.size();
    waiting_.clear();
    return dropped;
}

}  // namespace nuvra::platform::single_instance
