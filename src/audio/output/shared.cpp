#include "audio/output/shared.h"

#include <chrono>
#include <limits>
#include <thread>
#include <utility>

namespace nuvra::audio::output {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

std::int64_t saturate(__int128 value) {
    if (value > kMax) return kMax;
    if (value < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

void pause_cpu() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

}  // namespace

AudioShared::AudioShared(std::uint64_t track, std::uint64_t lead_silence_frames, std::uint32_t rate_hz)
    : current_track(track), lead_silence(lead_silence_frames), rate(rate_hz) {}

void AudioShared::put_track_request(TrackRequest request) {
    std::lock_guard lock(track_mutex_);
    track_request_ = request;
    track_request_pending = true;
}

std::optional<TrackRequest> AudioShared::take_track_request() {
    std::lock_guard lock(track_mutex_);
    auto request = std::exchange(track_request_, std::nullopt);
    if (request) track_request_pending = false;
    return request;
}

std::uint64_t epoch_ns() {
    static const auto epoch = std::chrono::steady_clock::now();
    const auto elapsed = std::chrono::steady_clock::now() - epoch;
    return elapsed.count() < 0 ? 0 : static_cast<std::uint64_t>(std::chrono::nanoseconds(elapsed).count());
}

void publish_clock(AudioShared& shared, std::int64_t pts, bool held, std::uint32_t speed) {
    ClockSnapshot& clock = shared.clock;
    std::uint8_t expected = 0;
    while (!clock.writer.compare_exchange_weak(expected, 1)) {
        expected = 0;
        pause_cpu();
    }
    clock.seq.fetch_add(1);
    clock.pts.store(pts);
    clock.ns.store(epoch_ns());
    clock.held.store(held ? 1 : 0);
    clock.speed.store(speed);
    clock.seq.fetch_add(1);
    clock.writer.store(0);
}

ClockReading read_clock(const AudioShared& shared) {
    const ClockSnapshot& clock = shared.clock;
    for (;;) {
        const std::uint64_t seq = clock.seq.load();
        if (seq & 1) {
            pause_cpu();
            continue;
        }
        const ClockReading reading{clock.pts.load(), clock.ns.load(), clock.speed.load(), clock.held.load() != 0};
        if (clock.seq.load() == seq) return reading;
    }
}

std::int64_t clock_content_position(const AudioShared& shared) {
    const ClockReading clock = read_clock(shared);
    if (clock.is_held) return clock.pts;
    const std::uint64_t now = epoch_ns();
    const std::uint64_t elapsed = now > clock.ns ? now - clock.ns : 0;
    const __int128 advance = static_cast<__int128>(elapsed / 100) * clock.speed / 1000;
    return saturating_add(clock.pts, saturate(advance));
}

std::int64_t audio_clock_position(const AudioShared& shared) {
    return saturating_add(clock_content_position(shared), -shared.content_offset.load());
}

void set_clock_paused(AudioShared& shared, bool paused) {
    if (shared.paused.exchange(paused) == paused) return;
    const std::int64_t position = clock_content_position(shared);
    publish_clock(shared, position, paused, shared.anchor_speed.load());
}

std::int64_t frames_to_ticks(std::uint64_t frames, std::uint32_t speed, std::uint32_t rate) {
    if (rate == 0) return 0;
    const __int128 ticks = static_cast<__int128>(frames) * speed * kTicksPerSecond / (static_cast<__int128>(rate) * 1000);
    return saturate(ticks);
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    return saturate(static_cast<__int128>(a) + b);
}

std::int64_t played_content_position(const AudioShared& shared) {
    const std::uint64_t played = shared.frames_played.load();
    const std::uint64_t buffering = shared.device_buffering.load();
    const std::uint64_t heard = played > buffering ? played - buffering : 0;
    return saturating_add(shared.anchor_pts.load(), frames_to_ticks(heard, shared.anchor_speed.load(), shared.rate));
}

std::int64_t position_now_audible(const AudioShared& shared) {
    if (const std::int64_t anchor = shared.anchor.load(); anchor != kNoTicks) return anchor;
    if (!shared.anchored.load()) return shared.idle_position.load();
    return played_content_position(shared);
}

}  // namespace nuvra::audio::output
