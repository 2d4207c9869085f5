#include "audio/output/fill.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nuvra::audio::output {
namespace {

// Takes a pending anchor: restarts the played count and the clock at it. `discard` empties the
// ring, whose contents belong to the sound before the anchor.
template <class Discard>
bool take_anchor_of(AudioShared& shared, Discard&& discard) {
    std::int64_t anchor = shared.anchor.load(std::memory_order_acquire);
    if (anchor == kNoTicks) return false;
    discard();
    shared.frames_played = 0;
    shared.started = false;
    shared.anchor_pts = anchor;
    const std::uint32_t speed = shared.tempo_speed.load();
    shared.anchor_speed = speed;
    shared.anchored = true;
    shared.lead_silence_left = shared.lead_silence.load();
    shared.silence_left = shared.owed_silence.exchange(0);
    publish_clock(shared, anchor, true, speed);
    // A newer anchor written meanwhile stays for the next fill.
    (void)shared.anchor.compare_exchange_strong(anchor, kNoTicks);
    return true;
}

std::uint64_t credited_frames(const AudioShared& shared, std::uint64_t frames, std::uint64_t lead,
                              std::uint64_t owed, std::uint64_t copied) {
    if (owed == 0 && copied == 0) return shared.ended.load() ? frames - lead : 0;
    return copied + owed;
}

}  // namespace

std::pair<std::uint64_t, std::uint64_t> take_silence(AudioShared& shared, std::uint64_t frames) {
    const std::int64_t until = shared.silence_until.load();
    const std::uint64_t left = shared.silence_left.load();
    const std::uint32_t rate = shared.rate;
    const std::uint32_t speed = shared.anchor_speed.load();
    if (until != kNoTicks && left > 0 && rate != 0 && speed != 0) {
        const std::int64_t heard = saturating_add(shared.anchor_pts.load(),
                                                  frames_to_ticks(shared.frames_played.load(), speed, rate));
        const __int128 skippable = (static_cast<__int128>(until) - heard) * rate * 1000 /
                                   (static_cast<__int128>(speed) * kTicksPerSecond);
        const __int128 skip = std::min<__int128>(left, skippable);
        if (skip > 0 && skip <= std::numeric_limits<std::int64_t>::max()) {
            const auto skipped = static_cast<std::uint64_t>(skip);
            shared.silence_left -= skipped;
            shared.anchor_pts = saturating_add(shared.anchor_pts.load(), frames_to_ticks(skipped, speed, rate));
            const std::uint64_t played = shared.frames_played.load();
            const std::uint64_t buffering = shared.device_buffering.load();
            publish_clock(shared, played_content_position(shared), played <= buffering, speed);
        }
    }
    const std::uint64_t lead = std::min(frames, shared.lead_silence_left.load());
    shared.lead_silence_left -= lead;
    const std::uint64_t owed = std::min(frames - lead, shared.silence_left.load());
    shared.silence_left -= owed;
    return {lead, owed};
}

void credit_frames(AudioShared& shared, std::uint64_t frames, bool full) {
    if (!full) {
        shared.fill_counters.fetch_add((1ull << 32) + (shared.started.load() ? 1 : 0));
        shared.frames_played.fetch_add(frames);
        return;
    }
    shared.started = true;
    shared.fill_counters.fetch_add(1ull << 32);
    const std::uint64_t played = shared.frames_played.fetch_add(frames) + frames;
    if (played > shared.device_buffering.load())
        publish_clock(shared, played_content_position(shared), false, shared.anchor_speed.load());
}

PcmReader::PcmReader(std::shared_ptr<AudioShared> shared, RingConsumer<float> ring, std::uint16_t channels)
    : shared_(std::move(shared)), ring_(std::move(ring)), channels_(std::max<std::uint16_t>(channels, 1)) {}

bool PcmReader::take_anchor() {
    return take_anchor_of(*shared_, [&] {
        ring_.discard_all();
        shared_->ring_level_frames = 0;
    });
}

void PcmReader::fill(std::span<float> buffer) {
    AudioShared& shared = *shared_;
    take_anchor();
    if (shared.paused.load()) return;
    const std::uint64_t frames = buffer.size() / channels_;
    const auto [lead, owed] = take_silence(shared, frames);
    const std::size_t silent = static_cast<std::size_t>(lead + owed) * channels_;
    const std::span<float> rest = buffer.subspan(std::min(silent, buffer.size()));
    const std::size_t copied = ring_.pop(rest);
    shared.ring_level_frames = static_cast<std::int64_t>(ring_.size() / channels_);
    const std::span<float> audio = rest.first(copied);
    if (shared.muted.load()) {
        std::fill(audio.begin(), audio.end(), 0.0f);
    } else if (const float volume = shared.volume.load();
               std::fabs(volume - 1.0f) > std::numeric_limits<float>::epsilon()) {
        for (float& sample : audio) sample *= volume;
    }
    const std::uint64_t copied_frames = copied / channels_;
    const bool full = (copied == rest.size() && copied > 0) || (owed > 0 && silent >= buffer.size());
    credit_frames(shared, credited_frames(shared, frames, lead, owed, copied_frames), full);
}

ByteReader::ByteReader(std::shared_ptr<AudioShared> shared, RingConsumer<std::uint8_t> ring, std::uint32_t bytes_per_frame)
    : shared_(std::move(shared)), ring_(std::move(ring)), bytes_per_frame_(std::max<std::uint32_t>(bytes_per_frame, 1)) {}

bool ByteReader::take_anchor() {
    return take_anchor_of(*shared_, [&] {
        ring_.discard_all();
        partial_bytes_ = 0;
    });
}

void ByteReader::fill(std::span<std::uint8_t> buffer) {
    AudioShared& shared = *shared_;
    take_anchor();
    if (shared.paused.load()) return;
    const std::uint64_t frames = buffer.size() / bytes_per_frame_;
    const auto [lead, owed] = take_silence(shared, frames);
    const std::size_t silent = static_cast<std::size_t>(lead + owed) * bytes_per_frame_;
    const std::span<std::uint8_t> rest = buffer.subspan(std::min(silent, buffer.size()));
    std::size_t copied = 0;
    if (shared.muted.load()) {
        const std::size_t whole = std::min(ring_.size(), rest.size()) / bytes_per_frame_ * bytes_per_frame_;
        copied = ring_.discard(whole);
    } else {
        copied = ring_.pop(rest);
    }
    const std::uint64_t total = copied + partial_bytes_;
    const std::uint64_t copied_frames = total / bytes_per_frame_;
    partial_bytes_ = static_cast<std::uint32_t>(total % bytes_per_frame_);
    const bool full = (copied == rest.size() && copied > 0) || (owed > 0 && silent >= buffer.size());
    credit_frames(shared, credited_frames(shared, frames, lead, owed, copied_frames), full);
}

}  // namespace nuvra::audio::output
