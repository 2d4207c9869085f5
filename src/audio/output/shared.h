// AudioShared: the control block through which the render thread, a player's decode thread and
// its output thread cooperate, and the playback clock it carries. Made by the output openers and
// shared by all three threads for as long as any of them runs. Every field is an atomic (one
// lock guards the track request); the clock is a sequence-locked record that readers never see
// torn and that never blocks its writers.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "audio/audio_formats.h"

namespace nuvra::audio::output {

struct TrackRequest {
    std::uint64_t track = 0;
    std::int64_t resume_ticks = 0;  // content time
};

// The clock anchor. `seq` is odd while a writer is inside; `writer` keeps writers apart.
struct ClockSnapshot {
    std::atomic<std::uint64_t> seq{0};
    std::atomic<std::int64_t> pts{0};   // content time, ticks
    std::atomic<std::uint64_t> ns{0};   // when `pts` held, ns since the process epoch
    std::atomic<std::uint32_t> speed{1000};
    std::atomic<std::uint8_t> held{1};  // 1: stands at pts; 0: runs from pts at speed since ns
    std::atomic<std::uint8_t> writer{0};
};

// Output status word: bits 0-1 the state, bits 2 and up the count of endpoint switches.
inline constexpr std::uint64_t kStatusRunning = 0;
inline constexpr std::uint64_t kStatusReinitialising = 1;
inline constexpr std::uint64_t kStatusWaitingForDevice = 3;
inline constexpr std::uint64_t kStatusSwitchStep = 4;

struct AudioShared {
    AudioShared(std::uint64_t current_track, std::uint64_t lead_silence_frames, std::uint32_t rate_hz);
    AudioShared(const AudioShared&) = delete;
    AudioShared& operator=(const AudioShared&) = delete;

    // Written by the output thread.
    std::atomic<std::uint64_t> device_buffering{0};  // frames written but not yet heard
    std::atomic<std::uint64_t> output_status{0};
    std::atomic<bool> passthrough_lost{false};
    std::atomic<std::int64_t> ring_level_frames{-1};  // PCM frames queued after the last fill; -1 unset
    // Requests of the render thread, taken by the decode thread.
    std::atomic<std::int64_t> pending_seek{kNoTicks};
    std::atomic<std::uint64_t> current_track;
    std::atomic<std::int64_t> anchor{kNoTicks};  // content time for the output to take
    // Written by the output reader only; read elsewhere as stale-tolerant estimates.
    std::atomic<std::int64_t> anchor_pts{0};
    std::atomic<std::uint64_t> frames_played{0};
    std::atomic<std::uint64_t> fill_counters{0};  // high 32 bits fills, low 32 bits short fills
    std::atomic<std::uint64_t> decode_busy_us{0};
    std::atomic<std::int64_t> failed_seek{kNoTicks};
    std::atomic<std::int64_t> requested_seek{kNoTicks};
    std::atomic<std::uint64_t> lead_silence;  // output frames played after every anchor
    std::atomic<std::uint64_t> lead_silence_left{0};
    std::atomic<std::uint64_t> owed_silence{0};
    std::atomic<std::uint64_t> silence_left{0};
    std::atomic<std::int64_t> silence_until{kNoTicks};
    std::atomic<std::int64_t> idle_position{kNoTicks};
    std::atomic<std::int64_t> content_offset{0};  // content time = media time + content_offset
    ClockSnapshot clock;
    std::atomic<float> volume{1.0f};
    const std::uint32_t rate;  // output frame rate: 48,000 for PCM, the carrier rate otherwise
    std::atomic<std::uint32_t> requested_speed{1000};
    std::atomic<std::uint32_t> tempo_speed{1000};
    std::atomic<std::uint32_t> anchor_speed{1000};
    std::atomic<bool> paused{false};
    std::atomic<bool> track_request_pending{false};
    std::atomic<bool> started{false};
    std::atomic<bool> ended{false};
    std::atomic<bool> muted{false};
    std::atomic<bool> busy{false};
    std::atomic<bool> anchored{false};

    // The one locked field. Render thread writes, decode thread takes.
    void put_track_request(TrackRequest request);
    std::optional<TrackRequest> take_track_request();

private:
    std::mutex track_mutex_;  // leaf lock, guards track_request_
    std::optional<TrackRequest> track_request_;
};

// Nanoseconds since the process-wide monotonic epoch (taken at first use).
std::uint64_t epoch_ns();

// Writes the clock anchor: `pts` held from now (held) or running at `speed` from now.
void publish_clock(AudioShared& shared, std::int64_t pts, bool held, std::uint32_t speed);

// One consistent copy of the clock record (never mixed from two writes). Any thread.
struct ClockReading {
    std::int64_t pts = 0;
    std::uint64_t ns = 0;
    std::uint32_t speed = 1000;
    bool is_held = true;
};
ClockReading read_clock(const AudioShared& shared);

// The content position the clock shows now. Any thread; never blocks.
std::int64_t clock_content_position(const AudioShared& shared);

// The media position: the content position less `content_offset`.
std::int64_t audio_clock_position(const AudioShared& shared);

// Pauses or resumes the clock (render thread); the position stays where it is.
void set_clock_paused(AudioShared& shared, bool paused);

// anchor_pts + max(0, frames_played - device_buffering) at anchor_speed, saturated.
std::int64_t played_content_position(const AudioShared& shared);

// The content time now heard: a pending anchor, else the idle position before the first anchor,
// else the played position.
std::int64_t position_now_audible(const AudioShared& shared);

// frames x speed x 10^7 / (rate x 1000) ticks, in 128 bits, saturated.
std::int64_t frames_to_ticks(std::uint64_t frames, std::uint32_t speed, std::uint32_t rate);

// a + b with saturation at the i64 limits.
std::int64_t saturating_add(std::int64_t a, std::int64_t b);

}  // namespace nuvra::audio::output
