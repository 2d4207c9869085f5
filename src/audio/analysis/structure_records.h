// The records of the whole-track structure pass: its input (one StructureFrame per analysis
// frame) and its result (TrackStructure), shared by the pass's stages, the timeline worker that
// publishes the result and the visualizer that reads it. Time is counted in analysis frames (100
// per second); beat times are fractional frame positions. Plain values; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "audio/analysis/music_frame.h"

namespace nuvra::audio::analysis {

// Columns: 0-7 band levels (dB, each the mean of 8 of the 64 bands), 8-19 chroma from C,
// 20 total flux, 21 low-band flux, 22 level (dB), 23 brightness, 24 width, 25 bass pitch (MIDI, 0
// none).
using StructureFrame = std::array<float, 26>;
inline constexpr std::size_t kColChroma = 8;
inline constexpr std::size_t kColFlux = 20;
inline constexpr std::size_t kColLowFlux = 21;
inline constexpr std::size_t kColLevel = 22;
inline constexpr std::size_t kColBrightness = 23;
inline constexpr std::size_t kColWidth = 24;
inline constexpr std::size_t kColBass = 25;

StructureFrame structure_frame_from(const MusicFrame& frame);

// Half-open [start, end) in frames.
struct FrameRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool operator==(const FrameRange&) const = default;
};

enum class SectionKind : std::uint8_t { Opening = 0, Regular = 1, Quiet = 2, Drop = 3, Closing = 4 };

struct Section {
    std::uint64_t start = 0;  // frame
    std::uint64_t end = 0;    // frame, excluded
    std::uint32_t label = 0;  // equal labels: the same material returns
    float energy_percentile = 0;
    SectionKind kind = SectionKind::Regular;
};

struct SectionKey {
    float strength = 0;     // best minus second-best profile correlation, >= 0
    std::uint8_t tonic = 0; // pitch class, 0 = C
    std::uint8_t mode = 2;  // 0 major, 1 minor, 2 no key
};

// A value is meaningful only when its flag is 1.
struct BarRhythm {
    std::uint32_t syncopation_valid = 0;
    float syncopation = 0;
    std::uint32_t local_tempo_valid = 0;
    float local_tempo_bpm = 0;
    float onset_density = 0;
};

// A rise in energy before a section that bursts in.
struct Build {
    std::vector<float> fill;  // one per beat of the lead-in bars
    std::uint64_t section = 0;
    float brightening = 0;    // slope of the lead-in bars' brightness, per bar
};

struct TrackStructure {
    std::optional<FrameRange> lead_in;
    std::optional<FrameRange> ring_off;
    std::vector<double> beats;
    std::vector<std::uint64_t> downbeats;  // indices into beats
    std::vector<Section> sections;
    std::vector<SectionKey> keys;          // one per section
    std::vector<float> width;              // one per section
    std::vector<std::uint32_t> returns;    // one per section
    std::vector<std::uint64_t> modulations;
    std::vector<std::uint64_t> chord_changes;  // beat indices
    std::vector<float> bass;               // one per beat
    std::vector<BarRhythm> bars;           // one per downbeat
    std::vector<FrameRange> pauses;
    std::vector<Build> builds;
    std::optional<float> bpm;
    std::uint32_t beats_per_bar = 4;
    float dynamic_range_db = 0;
};

// The upper median of the successive beat differences; 50 with fewer than two beats.
double median_beat_interval(std::span<const double> beats);

// Element floor(count / 2) of the ascending values (sorts `values`); 0 when empty.
float upper_median(std::vector<float>& values);

// Round half away from zero, as an unsigned count (negative values give 0).
std::uint64_t round_to_count(double v);

}  // namespace nuvra::audio::analysis
