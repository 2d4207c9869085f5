// The rhythm stages of the structure pass, on a whole track's StructureFrame sequence: novelty
// curves, the beat period and whether it is clear, beat tracking, meter and downbeats; onset
// peaks, sixteenth-note slot patterns and the build detector; pauses with lead-in and ring-off,
// the bass note per beat and the rhythm figures per bar. Pure computations; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "audio/analysis/structure_records.h"

namespace nuvra::audio::analysis::rhythm {

using Frames = std::span<const StructureFrame>;

struct Novelty {
    std::vector<float> curve;  // >= 0, in units of its deviation (floored at 1)
    float deviation = 0;
};
// Novelty of column 20 + k (k = 0 total flux, 1 low-band flux).
Novelty novelty_curve(Frames frames, std::size_t k);

struct Tempo {
    float period = 50;  // frames per beat
    bool is_clear = false;
    std::array<float, 70> profile{};  // lags 31 ... 100
};
Tempo estimate_tempo(const Novelty& n1);

// Dynamic-programming beat tracking on N1 with the period P.
std::vector<double> track_beats(std::span<const float> n1, float period);
// Every multiple of 50 frames below n.
std::vector<double> fixed_beat_grid(std::size_t n);

struct Meter {
    std::uint32_t beats_per_bar = 4;
    std::uint64_t phase = 0;
    float triple = 0;
    float quadruple = 0;
};
Meter choose_meter(Frames frames, std::span<const double> beats, bool is_tempo_clear);
std::vector<std::uint64_t> downbeats_of(const Meter& meter, std::size_t beat_count);

// Frames i (1 .. len - 2) with curve[i] >= 1, above its left and not below its right neighbour.
std::vector<std::uint64_t> pick_onset_peaks(std::span<const float> curve);

// Four bytes (0/1) per beat b .. e - 1 telling which sixteenth-note slots hold an onset. The last
// beat is taken to last `interval` frames.
std::vector<std::uint8_t> sixteenth_onset_pattern(std::span<const std::uint64_t> onsets, std::span<const double> beats,
                                                  std::size_t b, std::size_t e, double interval);

// Yields one Build per section that bursts in and has bars before it; reads borrowed data that
// must outlive it.
class BuildDetector {
public:
    BuildDetector(std::span<const Section> sections, std::span<const std::uint64_t> downbeats,
                  std::span<const double> beats, std::span<const std::uint64_t> onsets, Frames frames,
                  std::size_t n, double interval);
    std::optional<Build> next();

private:
    std::uint64_t beat_onsets(std::size_t k) const;
    std::span<const Section> sections_;
    std::span<const std::uint64_t> downbeats_;
    std::span<const double> beats_;
    std::span<const std::uint64_t> onsets_;
    Frames frames_;
    std::size_t n_ = 0;
    double interval_ = 50;
    std::size_t next_section_ = 1;
};

struct QuietStretches {
    std::optional<FrameRange> lead_in;
    std::optional<FrameRange> ring_off;
    std::vector<FrameRange> pauses;
};
QuietStretches find_pauses(Frames frames, std::span<const Section> sections, std::span<const double> beats);

std::vector<float> beat_bass(Frames frames, std::span<const double> beats);

std::vector<BarRhythm> bar_rhythm(std::span<const std::uint64_t> onsets, std::span<const double> beats,
                                  std::span<const std::uint64_t> downbeats, std::uint32_t beats_per_bar,
                                  bool is_tempo_clear);

}  // namespace nuvra::audio::analysis::rhythm
