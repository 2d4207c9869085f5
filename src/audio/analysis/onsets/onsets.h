// Onset detection in the four flux channels of music frames (0 all bands, 1 low, 2 middle,
// 3 high) and the loudness histogram whose 95th percentile is the reference level.
// `OnsetTracker` is the whole-track variant: it decides a frame once 51 later frames are known,
// judges it against +-50 frames and flags transients; it also holds the frames and events that
// wait for the timeline to publish them. `LiveOnsetPicker` decides a frame one frame later against
// the last 102 frames. Both have one owner thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "audio/analysis/music_frame.h"

namespace nuvra::audio::analysis::onsets {

inline constexpr std::size_t kFluxChannels = 4;

struct OnsetEvent {
    std::uint64_t channel = 0;  // 0 all, 1 low, 2 middle, 3 high
    std::uint64_t frame = 0;
    float strength = 0;         // 0..2
    bool transient = false;
    bool operator==(const OnsetEvent&) const = default;
};

// Frame loudness counted in 256 bins from -96 dB, frames quieter than -70 dB left out.
struct LevelHistogram {
    std::array<float, 256> counts{};
    float total = 0;
    float decay = 1.0f;  // per frame; 1 counts the whole track equally

    void add(std::uint8_t level_byte);
    // The 95th percentile in dB; -12 with fewer than 50 counted frames.
    float reference_db() const;
};

// Per channel: the last onset's frame and the smoothed height of recent onsets.
struct PickState {
    std::optional<std::uint64_t> last_onset;
    std::optional<float> tracked_peak;
    // Applies the threshold and refractory rules to a peak G' at frame t against the window's
    // maximum H; returns the strength of an onset (and updates the state), none otherwise. The
    // tracked peak decays by 0.999 either way.
    std::optional<float> judge(std::uint64_t t, float rise, float window_max);
};

class OnsetTracker {
public:
    OnsetTracker();

    // The per-frame step: counts and keeps the frame (unless full), then decides every frame
    // that has 51 later frames now.
    void detect_onsets(const PackedMusicFrame& frame);
    // At the end of the track: decides the frames still undecided, windows cut at the last one.
    void decide_remaining();

    // Publication state, used by the timeline.
    std::vector<PackedMusicFrame> pending_frames;
    std::vector<OnsetEvent> pending_events;  // frame order, channels in order within a frame
    std::uint64_t published_chunks = 0;
    bool is_full = false;
    std::uint64_t frames_seen = 0;
    LevelHistogram histogram;

private:
    void decide(std::uint64_t t, std::uint64_t last);
    bool is_transient(std::size_t channel, std::uint64_t t) const;
    void trim();

    std::array<PickState, kFluxChannels> picks_{};
    std::array<std::vector<float>, kFluxChannels> flux_;
    std::array<std::vector<float>, kFluxChannels> band_level_;
    std::array<BandSpan, kFluxChannels> band_spans_{};
    std::vector<float> scratch_;
    std::uint64_t offset_ = 0;
    std::uint64_t next_to_decide_ = 0;
};

class LiveOnsetPicker {
public:
    // Takes the new frame's flux bytes; returns the four strengths of the previous frame (0 where
    // the channel had no onset).
    std::array<float, kFluxChannels> push(const PackedMusicFrame& frame);

private:
    std::array<std::vector<float>, kFluxChannels> history_;
    std::array<PickState, kFluxChannels> picks_{};
    std::vector<float> scratch_;
    std::uint64_t frames_ = 0;
};

}  // namespace nuvra::audio::analysis::onsets
