// The bounded queue between a backend's demultiplexer thread (producer) and its decoding thread
// (consumer), with the seek request travelling the other way. Leaf lock; never held while
// calling out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <variant>

#include "core/result.h"
#include "ffmpeg_util/av_owners.h"
#include "video/decoder_backend.h"

namespace nuvra::video::internal {

struct SeekRequest {
    std::uint64_t serial = 0;
    std::int64_t target_100ns = 0;
    SeekMode mode = SeekMode::Precise;
    std::uint64_t audio_generation = 0;
};

// The demultiplexer's answer to a seek: packets after it belong to the new position.
struct FlushMarker {
    SeekRequest request;
};
// The input ended (or failed: `error`).
struct EndMarker {
    std::optional<Error> error;
};
using PacketItem = std::variant<ffmpeg_util::AvPacketPtr, FlushMarker, EndMarker>;

class PacketQueue {
public:
    explicit PacketQueue(std::size_t capacity) : capacity_(capacity) {}

    // Producer: waits while full. Returns false, dropping the item, when a seek request is
    // waiting (the item belongs to the old position) or `stop` was requested.
    bool push(PacketItem item, std::stop_token stop);
    // Producer: the waiting seek request, if any (taken once).
    std::optional<SeekRequest> take_seek_request();
    // Producer: waits until a seek request arrives or `stop` is requested.
    void wait_for_request(std::stop_token stop);

    // Consumer: the oldest item, waiting up to `wait`.
    std::optional<PacketItem> pop(std::chrono::milliseconds wait);
    // Consumer: drops queued items and asks the producer to seek.
    void request_seek(const SeekRequest& request);

    // Wakes every waiter (used when stopping).
    void wake_all();

private:
    const std::size_t capacity_;
    std::mutex mutex_;  // guards the fields below
    std::condition_variable_any changed_;
    std::deque<PacketItem> items_;
    std::optional<SeekRequest> pending_seek_;
};

}  // namespace nuvra::video::internal
