// AudioBridge: the generation-numbered queue of audio blocks between the video demultiplexer
// (producer: decoded PCM or passthrough bursts with their presentation times) and the audio
// player (consumer). A seek starts a new generation: queued blocks are dropped, blocks made under
// an older generation are refused, and the seek window drops or trims blocks before the target
// so that sound starts where the picture does. Any thread may call any member.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <variant>
#include <vector>

#include "core/media_time.h"

namespace nuvra::audio::bridge {

// Interleaved 32-bit float samples.
struct PcmBlock {
    MediaTime pts{};
    std::uint32_t sample_rate_hz = 48000;
    std::uint32_t channels = 2;
    std::vector<float> samples;

    std::size_t frame_count() const { return channels == 0 ? 0 : samples.size() / channels; }
    MediaTime duration() const;
};

// A compressed-audio burst for passthrough output (already framed for the output).
struct BitstreamBurst {
    MediaTime pts{};
    MediaTime duration{};
    std::vector<std::uint8_t> bytes;
};

using BridgePayload = std::variant<PcmBlock, BitstreamBurst>;

struct BridgeEntry {
    std::uint64_t generation = 0;
    BridgePayload payload;
};

enum class PushResult : std::uint8_t {
    Queued,
    BeforeSeekWindow,  // wholly before the current seek target: dropped
    Stale,             // made under an older generation: dropped
    Closed,            // the bridge is closed
    Stopped,           // the producer's stop was requested while waiting for room
};

class AudioBridge {
public:
    // `capacity`: how much sound may wait in the queue before push waits for room.
    explicit AudioBridge(MediaTime capacity = std::chrono::seconds(2));

    std::uint64_t generation() const;

    // Starts a new generation for a seek to `target` and returns it. Queued entries are dropped,
    // waiting producers of older generations return Stale, and the end-of-stream mark is cleared.
    std::uint64_t begin_seek(MediaTime target);

    // Queues a block made under `generation`, waiting while the queue is full.
    PushResult push(std::uint64_t generation, BridgePayload payload, std::stop_token stop = {});

    // The oldest entry, waiting up to `wait` for one; nothing on time-out or when closed.
    std::optional<BridgeEntry> pop(std::chrono::milliseconds wait);
    std::optional<BridgeEntry> try_pop();

    // The producer has no more blocks for `generation` (ignored for an older one).
    void mark_end_of_stream(std::uint64_t generation);
    // True when the current generation is marked ended and everything was taken.
    bool is_end_of_stream() const;

    // Wakes everyone and refuses further pushes; pop returns what is still queued, then nothing.
    void close();
    bool is_closed() const;

    void add_feed_error() { feed_errors_.fetch_add(1, std::memory_order_relaxed); }
    std::uint64_t feed_errors() const { return feed_errors_.load(std::memory_order_relaxed); }

    std::size_t queued_entries() const;
    MediaTime queued_duration() const;

private:
    bool fits_window(BridgePayload& payload) const;

    const MediaTime capacity_;
    mutable std::mutex mutex_;  // leaf lock, guards every field below it
    std::condition_variable_any changed_;
    std::deque<BridgeEntry> entries_;
    MediaTime queued_{};
    std::uint64_t generation_ = 0;
    MediaTime window_start_ = kNoMediaTime;  // seek target of the current generation
    bool is_ended_ = false;
    bool is_closed_ = false;
    std::atomic<std::uint64_t> feed_errors_{0};
};

}  // namespace nuvra::audio::bridge
