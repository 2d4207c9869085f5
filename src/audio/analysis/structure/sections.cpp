// Bars, sections and their labels, energy percentiles and kinds.
#include <algorithm>
#include <array>
#include <cmath>

#include "audio/analysis/structure/structure.h"

namespace nuvra::audio::analysis::structure {
namespace {

constexpr std::size_t kDims = 23;
constexpr std::size_t kMinBars = 16;
using BarVector = std::array<float, kDims>;

std::vector<BarVector> bar_vectors(std::span<const StructureFrame> frames, std::span<const std::uint64_t> bounds) {
    const std::size_t n = frames.size();
    const std::size_t bars = bounds.size() - 1;
    std::vector<BarVector> out(bars);
    for (std::size_t j = 0; j < bars; ++j) {
        const std::uint64_t s = bounds[j];
        const std::uint64_t e = std::max<std::uint64_t>(s + 1, std::min<std::uint64_t>(n, bounds[j + 1]));
        std::array<double, kDims> sum{};
        for (std::uint64_t i = s; i < std::min<std::uint64_t>(n, e); ++i) {
            const StructureFrame& f = frames[i];
            for (std::size_t c = 0; c < 12; ++c) sum[c] += f[kColChroma + c];
            for (std::size_t c = 0; c < 8; ++c) sum[12 + c] += f[c] / 96.0f;
            sum[20] += f[kColLevel] / 96.0f;
            sum[21] += f[kColBrightness];
            sum[22] += std::log(1.0f + f[kColFlux]);
        }
        for (std::size_t d = 0; d < kDims; ++d) out[j][d] = static_cast<float>(sum[d] / static_cast<double>(e - s));
    }
    for (std::size_t d = 0; d < kDims; ++d) {
        double mean = 0;
        for (const BarVector& v : out) mean += v[d];
        mean /= static_cast<double>(bars);
        double var = 0;
        for (const BarVector& v : out) var += (v[d] - mean) * (v[d] - mean);
        const double sd = std::max(std::sqrt(var / static_cast<double>(bars)), 0.05);
        for (BarVector& v : out) v[d] = static_cast<float>((v[d] - mean) / sd);
    }
    return out;
}

std::vector<float> bar_novelty(const std::vector<BarVector>& bars) {
    const auto count = static_cast<std::int64_t>(bars.size());
    std::vector<float> novelty(bars.size(), 0.0f);
    for (std::int64_t j = 0; j < count; ++j) {
        float sum = 0;
        for (std::int64_t i = -4; i <= 3; ++i) {
            for (std::int64_t k = -4; k <= 3; ++k) {
                if (j + i < 0 || j + i >= count || j + k < 0 || j + k >= count) continue;
                const float w = std::exp(-0.125f * (std::pow(i + 0.5f, 2.0f) + std::pow(k + 0.5f, 2.0f)));
                const float sign = (i < 0) != (k < 0) ? -1.0f : 1.0f;
                sum += sign * w *
                       bar_vector_cosine(bars[static_cast<std::size_t>(j + i)], bars[static_cast<std::size_t>(j + k)]);
            }
        }
        novelty[static_cast<std::size_t>(j)] = sum;
    }
    return novelty;
}

std::vector<std::size_t> section_bounds(const std::vector<float>& novelty) {
    const std::size_t bars = novelty.size();
    double mean = 0;
    for (float v : novelty) mean += v;
    mean /= static_cast<double>(bars);
    double var = 0;
    for (float v : novelty) var += (v - mean) * (v - mean);
    const auto mu = static_cast<float>(mean);
    const auto sigma = static_cast<float>(std::sqrt(var / static_cast<double>(bars)));
    struct Candidate {
        std::size_t bar;
        float score;
    };
    std::vector<Candidate> candidates;
    for (std::size_t j = 1; j < bars; ++j) {
        bool is_peak = novelty[j] > mu + 0.3f * sigma;
        for (std::size_t i = j >= 2 ? j - 2 : 0; i < std::min(bars, j + 3) && is_peak; ++i) {
            is_peak = novelty[j] >= novelty[i];
        }
        if (!is_peak) continue;
        const float weight = j % 8 == 0 ? 1.25f : j % 4 == 0 ? 1.12f : 1.0f;
        candidates.push_back({j, weight * (novelty[j] - mu)});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    std::vector<std::size_t> accepted;
    for (const Candidate& c : candidates) {
        if (c.bar < 4 || bars - c.bar < 4) continue;
        const bool is_apart = std::all_of(accepted.begin(), accepted.end(), [&](std::size_t a) {
            return (c.bar > a ? c.bar - a : a - c.bar) > 7;
        });
        if (is_apart) accepted.push_back(c.bar);
    }
    std::sort(accepted.begin(), accepted.end());
    accepted.insert(accepted.begin(), 0);
    accepted.push_back(bars);
    return accepted;
}

float mean_low_band(std::span<const StructureFrame> frames, std::uint64_t from, std::uint64_t to) {
    to = std::min<std::uint64_t>(to, frames.size());
    if (to <= from) return 0.0f;
    double sum = 0;
    for (std::uint64_t i = from; i < to; ++i) sum += frames[i][0];
    return static_cast<float>(sum / static_cast<double>(to - from));
}

}  // namespace

float bar_vector_cosine(std::span<const float> a, std::span<const float> b) {
    float dot = 0, na = 0, nb = 0;
    for (std::size_t d = 0; d < a.size() && d < b.size(); ++d) {
        dot += a[d] * b[d];
        na += a[d] * a[d];
        nb += b[d] * b[d];
    }
    return dot / std::max(std::sqrt(na) * std::sqrt(nb), 1e-6f);
}

std::vector<std::uint64_t> bar_bounds(std::span<const double> beats, std::span<const std::uint64_t> downbeats,
                                      std::size_t n) {
    std::vector<std::uint64_t> bounds;
    for (std::uint64_t d : downbeats) {
        const std::uint64_t frame = round_to_count(beats[d]);
        if (frame < n) bounds.push_back(frame);
    }
    if (bounds.empty() || bounds.front() != 0) bounds.insert(bounds.begin(), 0);
    bounds.push_back(n);
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    return bounds;
}

std::vector<Section> find_sections(std::span<const StructureFrame> frames, std::span<const std::uint64_t> bounds) {
    const std::size_t n = frames.size();
    const std::size_t bar_count = bounds.size() - 1;
    if (bar_count < kMinBars) return {Section{0, n, 0, 1.0f, SectionKind::Regular}};

    const std::vector<BarVector> bars = bar_vectors(frames, bounds);
    const std::vector<std::size_t> cuts = section_bounds(bar_novelty(bars));
    std::vector<float> all_levels(n);
    for (std::size_t i = 0; i < n; ++i) all_levels[i] = frames[i][kColLevel];
    std::sort(all_levels.begin(), all_levels.end());

    std::vector<Section> sections;
    std::vector<BarVector> prototypes;
    std::vector<float> opening_bass, closing_bass;
    const std::size_t count = cuts.size() - 1;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t s = cuts[i], e = cuts[i + 1];
        std::array<double, kDims> sum{};
        double total = 0;
        for (std::size_t j = s; j < e; ++j) {
            const auto length = static_cast<double>(bounds[j + 1] - bounds[j]);
            for (std::size_t d = 0; d < kDims; ++d) sum[d] += length * bars[j][d];
            total += length;
        }
        BarVector vector{};
        for (std::size_t d = 0; d < kDims; ++d) vector[d] = static_cast<float>(sum[d] / (total > 1 ? total : 1.0));
        std::uint32_t label = static_cast<std::uint32_t>(prototypes.size());
        for (std::size_t p = 0; p < prototypes.size(); ++p) {
            if (bar_vector_cosine(vector, prototypes[p]) > 0.85f) {
                label = static_cast<std::uint32_t>(p);
                break;
            }
        }
        if (label == prototypes.size()) prototypes.push_back(vector);

        std::vector<float> levels;
        for (std::uint64_t f = bounds[s]; f < std::min<std::uint64_t>(n, bounds[e]); ++f) levels.push_back(frames[f][kColLevel]);
        const float median = upper_median(levels);
        const auto below = std::lower_bound(all_levels.begin(), all_levels.end(), median) - all_levels.begin();
        const float percentile = static_cast<float>(below) / static_cast<float>(n);
        opening_bass.push_back(
            mean_low_band(frames, bounds[s], std::max<std::uint64_t>(bounds[s] + 1, bounds[std::min(e, s + 2)])));
        const std::uint64_t close_from = bounds[std::max(s, e >= 2 ? e - 2 : 0)];
        closing_bass.push_back(mean_low_band(frames, close_from, std::max<std::uint64_t>(close_from + 1, bounds[e])));
        sections.push_back({bounds[s], bounds[e], label, percentile, SectionKind::Regular});
    }

    bool has_opening = false;
    for (std::size_t i = 0; i < count; ++i) {
        Section& section = sections[i];
        const float p = section.energy_percentile;
        if (!has_opening && i == 0 && p < 0.5f) {
            // Only the first section can open the track.
            has_opening = true;
            section.kind = count >= 3 ? SectionKind::Opening : p < 0.35f ? SectionKind::Quiet : SectionKind::Regular;
        } else if (i + 1 == count && count >= 3 && p < 0.5f) {
            section.kind = SectionKind::Closing;
        } else if (i > 0 && p > 0.6f && p - sections[i - 1].energy_percentile > 0.2f &&
                   opening_bass[i] - closing_bass[i - 1] > 6.0f) {
            section.kind = SectionKind::Drop;
        } else {
            section.kind = p < 0.35f ? SectionKind::Quiet : SectionKind::Regular;
        }
    }
    return sections;
}

}  // namespace nuvra::audio::analysis::structure
