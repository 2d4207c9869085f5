// Harmony stages of the structure pass: a key per section (summed chroma against the
// Krumhansl-Kessler profiles), the sections at which a confirmed key change happens, and the
// beats at which the chords change (harmonic change of the tonal centroid). Pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "audio/analysis/structure_records.h"

namespace nuvra::audio::analysis::harmony {

struct ChromaSum {
    std::array<float, 12> sums{};
    float voiced_fraction = 0;
};
// Over the frames [start, min(n, end)).
ChromaSum chroma_sum_over(std::span<const StructureFrame> frames, std::uint64_t start, std::uint64_t end);

// Pearson correlation of the chroma with the profile of (tonic, mode 0 major / 1 minor).
float key_correlation(const std::array<float, 12>& chroma, std::uint32_t tonic, std::uint32_t mode);

SectionKey section_key(std::span<const StructureFrame> frames, const Section& section);

std::array<float, 6> tonal_centroid(std::span<const float, 12> chroma);

std::vector<std::uint64_t> find_modulations(std::span<const StructureFrame> frames, std::span<const Section> sections,
                                            std::span<const SectionKey> keys);

// Beat indices at which the harmony changes; empty with fewer than two beats.
std::vector<std::uint64_t> find_chord_changes(std::span<const StructureFrame> frames, std::span<const double> beats);

}  // namespace nuvra::audio::analysis::harmony
