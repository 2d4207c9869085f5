// The structure pass: turns the StructureFrame sequence of a whole track into its TrackStructure
// (tempo, beats, meter, sections with labels and kinds, keys, modulations, chord changes, pauses,
// bass per beat, bar rhythm, builds, width and dynamic range). Runs once per track on the
// caller's thread; pure computation apart from one trace event of the meter stage.
#pragma once

#include <span>
#include <vector>

#include "audio/analysis/structure_records.h"

namespace nuvra::audio::analysis::structure {

// Tracks shorter than this many frames (4 s) get the empty result with 4 beats per bar.
inline constexpr std::size_t kMinStructureFrames = 400;

TrackStructure analyze_structure(std::span<const StructureFrame> frames);

// Bar bounds in frames (first 0, last n) from the downbeats.
std::vector<std::uint64_t> bar_bounds(std::span<const double> beats, std::span<const std::uint64_t> downbeats,
                                      std::size_t n);
// The sections of a track cut at its bar bounds.
std::vector<Section> find_sections(std::span<const StructureFrame> frames, std::span<const std::uint64_t> bounds);

float bar_vector_cosine(std::span<const float> a, std::span<const float> b);

float dynamic_range_db(std::span<const StructureFrame> frames);

}  // namespace nuvra::audio::analysis::structure
