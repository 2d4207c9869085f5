// The bounded queue between a backend's demultiplexer thread (producer) and its decoding thread
// (consumer), with the seek request travelling the other way. Leaf locks; never held while
// calling out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <variant>

#include "core/channel.h"
#include "core/media_time.h"
#include "core/result.h"
#include "ffmpeg_util/av_owners.h"
#include "video/decoder_backend.h"

namespace nuvra::video::internal {

struct SeekRequest {
    std::uint64_t serial = 0;
    MediaTime target{};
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
// Packets after it belong to part `index` of an ordered edition's timeline.
struct PartMarker {
    std::size_t index = 0;
};
using PacketItem = std::variant<ffmpeg_util::AvPacketPtr, FlushMarker, EndMarker, PartMarker>;

// The packets themselves travel in a core BoundedQueue; the seek request has a slot of its own.
// A packet the demultiplexer was waiting to queue when a seek came may still land after the
// queue was cleared: the decoding side drops everything up to the FlushMarker of its seek.
class PacketQueue {
public:
    explicit PacketQueue(std::size_t capacity) : items_(capacity) {}

    // Producer: waits while full. Returns false, dropping the item, when a seek request is
    // waiting (the item belongs to the old position) or `stop` was requested.
    bool push(PacketItem item, std::stop_token stop);
    // Producer: the waiting seek request, if any (taken once).
    std::optional<SeekRequest> take_seek_request();
    // Producer: waits until a seek request arrives or `stop` is requested.
    void wait_for_request(std::stop_token stop);

    // Consumer: the oldest item, waiting up to `wait`.
    std::optional<PacketItem> pop(std::chrono::milliseconds wait) { return items_.pop_for(wait); }
    // Consumer: drops queued items and asks the producer to seek.
    void request_seek(const SeekRequest& request);

private:
    BoundedQueue<PacketItem> items_;
    std::mutex seek_mutex_;  // leaf lock, guards pending_seek_
    std::condition_variable_any seek_requested_;
    std::optional<SeekRequest> pending_seek_;
};

}  // namespace nuvra::video::internal
