// Onset peaks, sixteenth-note slots and the build detector.
#include <algorithm>
#include <cmath>

#include "audio/analysis/rhythm/rhythm.h"

namespace nuvra::audio::analysis::rhythm {
namespace {

// The geometry of beat k: its time, the next beat's (or t + interval for the last) and the
// sixteenth notes of this beat (q) and of the one before (qp).
struct BeatWindow {
    double t = 0, next = 0, q = 0, qp = 0;
};
BeatWindow beat_window(std::span<const double> beats, std::size_t k, double interval) {
    BeatWindow w;
    w.t = beats[k];
    w.next = k + 1 < beats.size() ? beats[k + 1] : w.t + interval;
    w.q = (w.next - w.t) * 0.25;
    w.qp = k > 0 ? (w.t - beats[k - 1]) * 0.25 : w.q;
    return w;
}

std::size_t onsets_in(std::span<const std::uint64_t> onsets, double lo, double hi) {
    const auto below = [&](double x) {
        return static_cast<std::size_t>(
            std::lower_bound(onsets.begin(), onsets.end(), x,
                             [](std::uint64_t o, double v) { return static_cast<double>(o) < v; }) -
            onsets.begin());
    };
    const std::size_t a = below(hi), b = below(lo);
    return a > b ? a - b : 0;
}

}  // namespace

std::vector<std::uint64_t> pick_onset_peaks(std::span<const float> curve) {
    std::vector<std::uint64_t> onsets;
    for (std::size_t i = 1; i + 1 < curve.size(); ++i) {
        if (curve[i] >= 1.0f && curve[i] > curve[i - 1] && curve[i] >= curve[i + 1]) onsets.push_back(i);
    }
    return onsets;
}

std::vector<std::uint8_t> sixteenth_onset_pattern(std::span<const std::uint64_t> onsets, std::span<const double> beats,
                                                  std::size_t b, std::size_t e, double interval) {
    std::vector<std::uint8_t> pattern;
    if (e <= b) return pattern;
    pattern.reserve(4 * (e - b));
    for (std::size_t k = b; k < e; ++k) {
        const BeatWindow w = beat_window(beats, k, interval);
        const double edges[5] = {w.t - 0.5 * w.qp, w.t + 0.5 * w.q, w.t + 1.5 * w.q, w.t + 2.5 * w.q,
                                 w.next - 0.5 * w.q};
        for (std::size_t s = 0; s < 4; ++s) pattern.push_back(onsets_in(onsets, edges[s], edges[s + 1]) > 0 ? 1 : 0);
    }
    return pattern;
}

BuildDetector::BuildDetector(std::span<const Section> sections, std::span<const std::uint64_t> downbeats,
                             std::span<const double> beats, std::span<const std::uint64_t> onsets, Frames frames,
                             std::size_t n, double interval)
    : sections_(sections),
      downbeats_(downbeats),
      beats_(beats),
      onsets_(onsets),
      frames_(frames),
      n_(n),
      interval_(interval) {}

std::uint64_t BuildDetector::beat_onsets(std::size_t k) const {
    const BeatWindow w = beat_window(beats_, k, interval_);
    return onsets_in(onsets_, w.t - 0.5 * w.qp, w.next - 0.5 * w.q);
}

std::optional<Build> BuildDetector::next() {
    while (next_section_ < sections_.size()) {
        const std::size_t s = next_section_++;
        const Section& section = sections_[s];
        const Section& before = sections_[s - 1];
        const bool is_burst = section.kind == SectionKind::Drop ||
                              section.energy_percentile > before.energy_percentile + 0.25f;
        if (!is_burst) continue;
        std::vector<std::size_t> bars;
        for (std::size_t j = 0; j < downbeats_.size(); ++j) {
            const double time = beats_[downbeats_[j]];
            if (static_cast<double>(before.start) <= time && time < static_cast<double>(before.end)) bars.push_back(j);
        }
        if (bars.empty()) continue;
        const std::size_t m = bars.size();
        const std::size_t lead_count = std::min<std::size_t>(m, 4);
        const std::span<const std::size_t> lead(bars.data() + (m - lead_count), lead_count);
        const std::span<const std::size_t> reference(bars.data(), m > 4 ? m - 4 : 1);
        const auto bar_beats = [&](std::size_t j) {
            const std::size_t first = downbeats_[j];
            const std::size_t end = j + 1 < downbeats_.size() ? downbeats_[j + 1] : beats_.size();
            return std::pair{first, std::max(first, end)};
        };
        std::uint64_t onset_sum = 0, beat_count = 0;
        for (std::size_t j : reference) {
            const auto [first, end] = bar_beats(j);
            for (std::size_t k = first; k < end; ++k) onset_sum += beat_onsets(k), ++beat_count;
        }
        const float rate = beat_count == 0 ? 0.0f
                                           : static_cast<float>(onset_sum) / static_cast<float>(std::max<std::uint64_t>(beat_count, 1));
        Build build;
        build.section = s;
        std::vector<float> brightness;
        for (std::size_t j : lead) {
            const auto [first, end] = bar_beats(j);
            for (std::size_t k = first; k < end; ++k) {
                build.fill.push_back(static_cast<float>(beat_onsets(k)) / std::max(rate, 0.25f));
            }
            const double start_time = beats_[downbeats_[j]];
            const std::size_t a = std::min(n_, start_time > 0 ? static_cast<std::size_t>(start_time) : std::size_t{0});
            const double end_time = end < beats_.size() && j + 1 < downbeats_.size() ? beats_[downbeats_[j + 1]]
                                                                                    : beats_.back() + interval_;
            const std::size_t truncated = end_time > 0 ? static_cast<std::size_t>(end_time) : 0;
            const std::size_t c = std::min(n_, std::max(std::min(n_, truncated), a + 1));
            double sum = 0;
            for (std::size_t i = a; i < c; ++i) sum += frames_[i][kColBrightness];
            brightness.push_back(c > a ? static_cast<float>(sum / static_cast<double>(c - a)) : 0.0f);
        }
        const std::size_t k = brightness.size();
        if (k >= 2) {
            float mean = 0;
            for (float y : brightness) mean += y;
            mean /= static_cast<float>(k);
            const float x_mean = static_cast<float>(k - 1) / 2.0f;
            float num = 0, den = 0;
            for (std::size_t i = 0; i < k; ++i) {
                const float dx = static_cast<float>(i) - x_mean;
                num += (brightness[i] - mean) * dx;
                den += dx * dx;
            }
            build.brightening = den > 0 ? num / den : 0.0f;
        }
        return build;
    }
    return std::nullopt;
}

}  // namespace nuvra::audio::analysis::rhythm
