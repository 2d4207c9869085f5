#include "audio/analysis/harmony/harmony.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace nuvra::audio::analysis::harmony {
namespace {

constexpr std::array<float, 12> kMajor{6.35f, 2.23f, 3.48f, 2.33f, 4.38f, 4.09f, 2.52f, 5.19f, 2.39f, 3.66f, 2.29f, 2.88f};
constexpr std::array<float, 12> kMinor{6.33f, 2.68f, 3.52f, 5.38f, 2.60f, 3.53f, 2.54f, 4.75f, 3.98f, 2.69f, 3.34f, 3.17f};

bool is_voiced(const StructureFrame& f) {
    float sum = 0;
    for (std::size_t c = 0; c < 12; ++c) sum += f[kColChroma + c];
    return sum >= 1e-6f;
}

}  // namespace

ChromaSum chroma_sum_over(std::span<const StructureFrame> frames, std::uint64_t start, std::uint64_t end) {
    ChromaSum out;
    const std::uint64_t stop = std::min<std::uint64_t>(frames.size(), end);
    std::uint64_t voiced = 0;
    for (std::uint64_t i = start; i < stop; ++i) {
        for (std::size_t c = 0; c < 12; ++c) out.sums[c] += frames[i][kColChroma + c];
        if (is_voiced(frames[i])) ++voiced;
    }
    const std::uint64_t length = stop > start ? stop - start : 0;
    out.voiced_fraction = static_cast<float>(voiced) / static_cast<float>(length == 0 ? 1 : length);
    return out;
}

float key_correlation(const std::array<float, 12>& chroma, std::uint32_t tonic, std::uint32_t mode) {
    const std::array<float, 12>& profile = mode == 0 ? kMajor : kMinor;
    float mx = 0, my = 0;
    for (std::size_t i = 0; i < 12; ++i) {
        mx += chroma[i];
        my += profile[(i + 12 - tonic % 12) % 12];
    }
    mx /= 12.0f;
    my /= 12.0f;
    float sxy = 0, sxx = 0, syy = 0;
    for (std::size_t i = 0; i < 12; ++i) {
        const float dx = chroma[i] - mx;
        const float dy = profile[(i + 12 - tonic % 12) % 12] - my;
        sxy += dx * dy;
        sxx += dx * dx;
        syy += dy * dy;
    }
    const float den = std::sqrt(sxx * syy);
    return den > 1e-9f ? sxy / den : 0.0f;
}

SectionKey section_key(std::span<const StructureFrame> frames, const Section& section) {
    const ChromaSum sum = chroma_sum_over(frames, section.start, section.end);
    if (sum.voiced_fraction < 1.0f / 3.0f) return SectionKey{0.0f, 0, 2};
    struct Candidate {
        std::uint8_t tonic, mode;
        float correlation;
    };
    std::vector<Candidate> candidates;
    for (std::uint8_t mode = 0; mode < 2; ++mode) {
        for (std::uint8_t tonic = 0; tonic < 12; ++tonic) {
            candidates.push_back({tonic, mode, key_correlation(sum.sums, tonic, mode)});
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.correlation > b.correlation; });
    return SectionKey{std::max(candidates[0].correlation - candidates[1].correlation, 0.0f), candidates[0].tonic,
                      candidates[0].mode};
}

std::array<float, 6> tonal_centroid(std::span<const float, 12> chroma) {
    std::array<float, 6> out{};
    float s = 0;
    for (float v : chroma) s += v;
    if (s < 1e-6f) return out;
    constexpr float pi = std::numbers::pi_v<float>;
    for (std::size_t l = 0; l < 12; ++l) {
        const float w = chroma[l] / s;
        const float fl = static_cast<float>(l);
        out[0] += w * std::sin(fl * 7.0f * pi / 6.0f);
        out[1] += w * std::cos(fl * 7.0f * pi / 6.0f);
        out[2] += w * std::sin(fl * 3.0f * pi / 2.0f);
        out[3] += w * std::cos(fl * 3.0f * pi / 2.0f);
        out[4] += 0.5f * w * std::sin(fl * 2.0f * pi / 3.0f);
        out[5] += 0.5f * w * std::cos(fl * 2.0f * pi / 3.0f);
    }
    return out;
}

std::vector<std::uint64_t> find_modulations(std::span<const StructureFrame> frames, std::span<const Section> sections,
                                            std::span<const SectionKey> keys) {
    std::vector<std::uint64_t> modulations;
    std::vector<std::size_t> keyed;
    for (std::size_t i = 0; i < sections.size() && i < keys.size(); ++i) {
        if (keys[i].mode != 2) keyed.push_back(i);
    }
    for (std::size_t p = 1; p < keyed.size(); ++p) {
        const std::size_t a = keyed[p - 1], b = keyed[p];
        const SectionKey& old_key = keys[a];
        const SectionKey& new_key = keys[b];
        if (old_key.tonic == new_key.tonic && old_key.mode == new_key.mode) continue;
        const auto chroma_a = chroma_sum_over(frames, sections[a].start, sections[a].end).sums;
        const auto chroma_b = chroma_sum_over(frames, sections[b].start, sections[b].end).sums;
        const float a_margin =
            key_correlation(chroma_a, old_key.tonic, old_key.mode) - key_correlation(chroma_a, new_key.tonic, new_key.mode);
        const float b_margin =
            key_correlation(chroma_b, new_key.tonic, new_key.mode) - key_correlation(chroma_b, old_key.tonic, old_key.mode);
        if (a_margin >= 0.1f && b_margin >= 0.1f) modulations.push_back(b);
    }
    return modulations;
}

std::vector<std::uint64_t> find_chord_changes(std::span<const StructureFrame> frames, std::span<const double> beats) {
    std::vector<std::uint64_t> changes;
    const std::size_t n = frames.size();
    if (beats.size() < 2 || n == 0) return changes;
    std::vector<std::array<float, 6>> centroid(n);
    std::optional<std::size_t> first_voiced;
    for (std::size_t t = 0; t < n; ++t) {
        if (is_voiced(frames[t])) {
            centroid[t] = tonal_centroid(std::span<const float, 12>(frames[t].data() + kColChroma, 12));
            if (!first_voiced) first_voiced = t;
        } else if (t > 0) {
            centroid[t] = centroid[t - 1];
        }
    }
    if (!first_voiced) return changes;
    for (std::size_t t = 0; t < *first_voiced; ++t) centroid[t] = centroid[*first_voiced];

    const double ibi = median_beat_interval(beats);
    const double sigma = std::max(0.25 * ibi, 1.0);
    const auto k_reach = static_cast<std::int64_t>(std::ceil(2.0 * sigma));
    std::vector<double> kernel;
    for (std::int64_t k = -k_reach; k <= k_reach; ++k) kernel.push_back(std::exp(-0.5 * std::pow(k / sigma, 2.0)));
    std::vector<std::array<double, 6>> smooth(n);
    for (std::size_t t = 0; t < n; ++t) {
        std::array<double, 6> sum{};
        double weight = 0;
        for (std::int64_t k = -k_reach; k <= k_reach; ++k) {
            const std::int64_t j = static_cast<std::int64_t>(t) + k;
            if (j < 0 || j >= static_cast<std::int64_t>(n)) continue;
            const double g = kernel[static_cast<std::size_t>(k + k_reach)];
            for (std::size_t d = 0; d < 6; ++d) sum[d] += g * centroid[static_cast<std::size_t>(j)][d];
            weight += g;
        }
        for (std::size_t d = 0; d < 6; ++d) smooth[t][d] = sum[d] / weight;
    }
    std::vector<float> curve(n, 0.0f);
    for (std::size_t t = 1; t + 1 < n; ++t) {
        double dist = 0;
        for (std::size_t d = 0; d < 6; ++d) dist += std::pow(smooth[t + 1][d] - smooth[t - 1][d], 2.0);
        curve[t] = static_cast<float>(std::sqrt(dist) * sigma * 2.5066283 / 2.0);
    }
    const std::size_t half = round_to_count(ibi / 2.0);
    for (std::size_t t = 1; t + 1 < n; ++t) {
        if (!(curve[t] > 0.5f)) continue;
        const std::size_t lo = t > half ? t - half : 0;
        const std::size_t hi = std::min(n, t + half + 1);
        bool is_peak = true;
        for (std::size_t j = lo; j < hi && is_peak; ++j) is_peak = curve[t] >= curve[j];
        if (!is_peak) continue;
        const double time = static_cast<double>(t);
        const auto k = static_cast<std::size_t>(std::upper_bound(beats.begin(), beats.end(), time) - beats.begin());
        std::uint64_t beat = 0;
        if (k > 0) {
            beat = k == beats.size() || beats[k] - time >= time - beats[k - 1] ? k - 1 : k;
        }
        if (changes.empty() || changes.back() != beat) changes.push_back(beat);
    }
    return changes;
}

}  // namespace nuvra::audio::analysis::harmony
