// AudioBridge: the generation-numbered queue between the video demultiplexer's audio feed
// (producer: decoded 48 kHz float blocks or IEC 61937 bursts with their presentation times) and
// a fed audio player (consumer). Producers never wait inside it: past just under 20 s of queued
// sound new entries are dropped, and producers that want to bound what they hold read `level`
// and `consumer_deadline`. A seek opens a window in which pushes are dropped; the feed closes it
// once the demultiplexer has sought, and every window change raises the generation, so that the
// consumer anchors each stretch of sound anew. Any thread may call any member; one leaf lock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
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

    std::size_t frame_count() const { return samples.size() / (channels == 0 ? 1 : channels); }
    MediaTime duration() const;
};

// A compressed-audio burst for passthrough output (already framed for the output).
struct BitstreamBurst {
    MediaTime pts{};
    MediaTime duration{};
    std::vector<std::uint8_t> bytes;
};

using BridgePayload = std::variant<PcmBlock, BitstreamBurst>;

MediaTime payload_pts(const BridgePayload& payload);
MediaTime payload_duration(const BridgePayload& payload);

struct BridgeEntry {
    BridgePayload payload;
    bool after_gap = false;  // entries were dropped for overflow just before this one
};

struct BridgeEvent {
    enum class Kind : std::uint8_t { Entry, EndOfStream, Stopped, Kicked, TimedOut };
    Kind kind = Kind::Stopped;
    std::optional<BridgeEntry> entry;  // for Entry
    std::uint64_t generation = 0;      // current at the pop
};

struct BridgeStatus {
    MediaTime last_end = kNoMediaTime;
    std::uint64_t queue_length = 0;
    MediaTime queued_duration{};
    std::uint64_t generation = 0;
    MediaTime overflow_dropped_total{};
    std::uint64_t feed_errors = 0;
    bool is_seek_window_open = false;
    bool is_end_of_stream = false;
};

class AudioBridge {
public:
    using Clock = std::chrono::steady_clock;
    // Entries are dropped once more than this is queued.
    static constexpr MediaTime kLimit = MediaTime(199'999'999);
    // Producers hold back while this much is queued and the consumer is still popping.
    static constexpr MediaTime kHoldBackLevel = MediaTime(150'000'000);

    // Accepts or drops an entry (producer; never waits beyond the lock). True when queued.
    bool push(BridgePayload payload);
    MediaTime level() const;
    std::optional<Clock::time_point> consumer_deadline() const;
    // True while a producer should wait before pushing more: the level is at least
    // kHoldBackLevel and the consumer's deadline has not passed.
    bool should_hold_back() const;
    bool is_stopped() const;
    // The producer has finished; the consumer is told once. Ignored while a seek window is open.
    void finish();

    // Render loop, at a seek of a fed player: empties the queue, raises the generation and drops
    // pushes until the window closes. Returns the new generation.
    std::uint64_t open_seek_window();
    // Audio feed, once the demultiplexer has sought (or changed stream): empties the queue,
    // raises the generation and accepts pushes again.
    void close_seek_window();
    // Render loop, when the fed player is rebuilt: a fresh start with a higher generation.
    void rearm();
    // Wakes the consumer to re-evaluate (a speed change).
    void kick();
    // Shuts the bridge: pushes are dropped and the consumer gets Stopped.
    void stop();

    // The consumer's blocking pop; TimedOut only when a `deadline` is given and passes.
    BridgeEvent pop_wait(std::optional<Clock::time_point> deadline = std::nullopt);
    // The next PCM entry without waiting; bursts before it are dropped.
    std::optional<PcmBlock> try_pop_pcm();
    // The first presentation time accepted, waiting until `deadline`, the end or a stop.
    std::optional<MediaTime> wait_first_pts(Clock::time_point deadline);

    BridgeStatus status() const;
    // The channel count of the latest PCM entry accepted; 0 before the first.
    std::uint16_t announced_channels() const;
    std::uint64_t generation() const;
    // Runs `action` under the lock when the generation is still `generation`; false otherwise.
    // The consumer's generation-guarded pushes and anchors go through here.
    bool run_if_generation(std::uint64_t generation, const std::function<void()>& action);

    void add_feed_error() { feed_errors_.fetch_add(1, std::memory_order_relaxed); }
    std::uint64_t feed_errors() const { return feed_errors_.load(std::memory_order_relaxed); }

private:
    void clear_locked(std::deque<BridgeEntry>& dropped);
    void wake_locked();

    mutable std::mutex mutex_;  // leaf lock, guards every field below it
    std::condition_variable changed_;
    std::optional<MediaTime> first_pts_;
    MediaTime last_end_ = kNoMediaTime;
    std::deque<BridgeEntry> queue_;
    std::optional<Clock::time_point> consumer_deadline_;
    MediaTime queued_{};
    std::uint64_t generation_ = 0;
    std::uint64_t pre_seek_dropped_ = 0;
    MediaTime overflow_dropped_total_{};
    MediaTime overflow_gap_{};
    bool is_seek_window_open_ = false;
    bool is_end_of_stream_ = false;
    bool is_eof_reported_ = false;
    bool is_stopped_ = false;
    bool is_full_warned_ = false;
    bool is_kicked_ = false;
    std::uint32_t wake_counter_ = 0;
    std::uint16_t announced_channels_ = 0;
    std::atomic<std::uint64_t> feed_errors_{0};
};

}  // namespace nuvra::audio::bridge
