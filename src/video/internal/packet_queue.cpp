#include "video/internal/packet_queue.h"

namespace nuvra::video::internal {

bool PacketQueue::push(PacketItem item, std::stop_token stop) {
    {
        std::lock_guard lock(seek_mutex_);
        if (pending_seek_) return false;
    }
    return items_.push(std::move(item), stop);
}

std::optional<SeekRequest> PacketQueue::take_seek_request() {
    std::lock_guard lock(seek_mutex_);
    return std::exchange(pending_seek_, std::nullopt);
}

void PacketQueue::wait_for_request(std::stop_token stop) {
    std::unique_lock lock(seek_mutex_);
    seek_requested_.wait(lock, stop, [&] { return pending_seek_.has_value(); });
}

void PacketQueue::request_seek(const SeekRequest& request) {
    {
        std::lock_guard lock(seek_mutex_);
        pending_seek_ = request;
    }
    items_.clear();  // also wakes a producer waiting for room
    seek_requested_.notify_all();
}

}  // namespace nuvra::video::internal
