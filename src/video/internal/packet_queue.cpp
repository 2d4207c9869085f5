#include "video/internal/packet_queue.h"

namespace nuvra::video::internal {

bool PacketQueue::push(PacketItem item, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, stop, [&] { return pending_seek_.has_value() || items_.size() < capacity_; });
    if (pending_seek_ || stop.stop_requested()) return false;
    items_.push_back(std::move(item));
    changed_.notify_all();
    return true;
}

std::optional<SeekRequest> PacketQueue::take_seek_request() {
    std::lock_guard lock(mutex_);
    std::optional<SeekRequest> request = pending_seek_;
    pending_seek_.reset();
    return request;
}

void PacketQueue::wait_for_request(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, stop, [&] { return pending_seek_.has_value(); });
}

std::optional<PacketItem> PacketQueue::pop(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, wait, [&] { return !items_.empty(); })) return std::nullopt;
    PacketItem item = std::move(items_.front());
    items_.pop_front();
    changed_.notify_all();
    return item;
}

void PacketQueue::request_seek(const SeekRequest& request) {
    std::lock_guard lock(mutex_);
    items_.clear();
    pending_seek_ = request;
    changed_.notify_all();
}

void PacketQueue::wake_all() {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
}

}  // namespace nuvra::video::internal
