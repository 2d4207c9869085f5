#include "subtitle/bridge/bridge.h"

#include "logging/logging.h"

namespace nuvra::subtitle::bridge {
namespace {
constexpr const char* kLog = "nuvra::subtitle::bridge";

std::uint64_t payload_bytes(const BridgePacket& packet) { return packet.payload ? packet.payload->size() : 0; }
}  // namespace

void SubtitleBridge::push(BridgePacket packet) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        if (queued_bytes_ >= kQueueLimitBytes) {
            dropped_bytes_ += payload_bytes(packet);
            if (!full_warned_) {
                full_warned_ = true;
                NUVRA_LOG_WARN(kLog, "subtitle bridge full ({} KiB queued) - dropping packets until the consumer catches up",
                               queued_bytes_ / 1024);
            }
            return;
        }
        end_of_stream_ = end_reported_ = false;
        queued_bytes_ += payload_bytes(packet);
        queue_.push_back(std::move(packet));
    }
    changed_.notify_all();
}

void SubtitleBridge::clear() {
    {
        std::lock_guard lock(mutex_);
        queue_.clear();
        queued_bytes_ = 0;
        ++generation_;
        end_of_stream_ = end_reported_ = full_warned_ = false;
    }
    changed_.notify_all();
}

void SubtitleBridge::mark_end() {
    {
        std::lock_guard lock(mutex_);
        end_of_stream_ = true;
    }
    changed_.notify_all();
}

void SubtitleBridge::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

bool SubtitleBridge::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

BridgeStatus SubtitleBridge::status() const {
    std::lock_guard lock(mutex_);
    return {.packets = queue_.size(), .queued_bytes = queued_bytes_, .generation = generation_,
            .dropped_bytes = dropped_bytes_, .lookbehind_bytes = lookbehind_bytes_, .end_of_stream = end_of_stream_};
}

void SubtitleBridge::set_lookbehind_bytes(std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    lookbehind_bytes_ = bytes;
}

TakeResult SubtitleBridge::take(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (closed_) return BridgeStopped{};
        if (!queue_.empty()) {
            TakenPacket taken{.packet = std::move(queue_.front()), .generation = generation_};
            queue_.pop_front();
            queued_bytes_ -= std::min(queued_bytes_, payload_bytes(taken.packet));
            return taken;
        }
        if (end_of_stream_ && !end_reported_) {
            end_reported_ = true;
            return BridgeEnd{};
        }
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
            if (closed_) return BridgeStopped{};
            if (!queue_.empty() || (end_of_stream_ && !end_reported_)) continue;
            return BridgePending{};
        }
    }
}

}  // namespace nuvra::subtitle::bridge
