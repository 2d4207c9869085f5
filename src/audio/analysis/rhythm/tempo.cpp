// Novelty, tempo, beat tracking and meter.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "audio/analysis/rhythm/rhythm.h"
#include "logging/logging.h"

namespace nuvra::audio::analysis::rhythm {
namespace {

constexpr std::size_t kShortestLag = 31;
constexpr std::size_t kLagCount = 70;

// Subtracts the mean and divides by the population deviation; all 0 when it is not above 1e-6.
void standardise(std::vector<float>& values) {
    if (values.empty()) return;
    double mean = 0;
    for (float v : values) mean += v;
    mean /= static_cast<double>(values.size());
    double var = 0;
    for (float v : values) var += (v - mean) * (v - mean);
    const double sd = std::sqrt(var / static_cast<double>(values.size()));
    for (float& v : values) v = sd > 1e-6 ? static_cast<float>((v - mean) / sd) : 0.0f;
}

float round2(float v) { return std::round(v * 100.0f) / 100.0f; }

// The strongest novelty within two frames of `frame`.
float onset_near(std::span<const float> curve, std::size_t frame) {
    float strongest = 0;
    for (std::size_t j = frame >= 2 ? frame - 2 : 0; j <= frame + 2 && j < curve.size(); ++j)
        strongest = std::max(strongest, curve[j]);
    return strongest;
}

// The beat chain runs on through a silent ending at no cost (silence neither rewards nor
// penalises a beat at the period), so the beats after the music has stopped are dropped: those at
// the end without an onset of at least half the root mean square of the beats' onsets.
void trim_silent_tail(std::vector<std::size_t>& frames, std::span<const float> n1) {
    if (frames.empty()) return;
    double sum = 0;
    for (std::size_t b : frames) sum += double{onset_near(n1, b)} * onset_near(n1, b);
    const double threshold = 0.5 * std::sqrt(sum / static_cast<double>(frames.size()));
    while (!frames.empty() && onset_near(n1, frames.back()) <= threshold) frames.pop_back();
}

}  // namespace

Novelty novelty_curve(Frames frames, std::size_t k) {
    const std::size_t n = frames.size();
    const std::size_t column = kColFlux + k;
    std::vector<double> prefix(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + frames[i][column];
    Novelty out;
    out.curve.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t lo = i - std::min<std::size_t>(i, 25);
        const std::size_t hi = std::min(n, i + 26);
        const double mean = (prefix[hi] - prefix[lo]) / static_cast<double>(hi - lo);
        out.curve[i] = std::max(static_cast<float>(frames[i][column] - mean), 0.0f);
    }
    double mean = 0;
    for (float v : out.curve) mean += v;
    mean = n == 0 ? 0 : mean / static_cast<double>(n);
    double var = 0;
    for (float v : out.curve) var += (v - mean) * (v - mean);
    out.deviation = n == 0 ? 0.0f : static_cast<float>(std::sqrt(var / static_cast<double>(n)));
    const float divisor = std::max(out.deviation, 1.0f);
    for (float& v : out.curve) v /= divisor;
    return out;
}

Tempo estimate_tempo(const Novelty& n1) {
    const std::vector<float>& x = n1.curve;
    const std::size_t n = x.size();
    double energy = 0;
    for (float v : x) energy += double{v} * v;
    energy = std::max(n == 0 ? 0.0 : energy / static_cast<double>(n), 1e-6);
    Tempo tempo;
    for (std::size_t k = 0; k < kLagCount; ++k) {
        const std::size_t lag = kShortestLag + k;
        double sum = 0;
        for (std::size_t i = 0; i + lag < n; ++i) sum += double{x[i]} * x[i + lag];
        const double weight = std::exp(-0.5 * std::pow(std::log2(static_cast<double>(lag) / 50.0) / 0.9, 2.0));
        tempo.profile[k] = n > lag ? static_cast<float>(sum / static_cast<double>(n - lag) / energy * weight) : 0.0f;
    }
    const auto& a = tempo.profile;
    const std::size_t k = static_cast<std::size_t>(std::max_element(a.begin(), a.end()) - a.begin());
    tempo.period = static_cast<float>(kShortestLag + k);
    if (k > 0 && k + 1 < kLagCount) {
        const float d = a[k - 1] - 2 * a[k] + a[k + 1];
        if (std::abs(d) > 1e-9f) tempo.period += std::clamp(0.5f * (a[k - 1] - a[k + 1]) / d, -0.5f, 0.5f);
    }
    const float mean = std::accumulate(a.begin(), a.end(), 0.0f) / static_cast<float>(kLagCount);
    tempo.is_clear = n1.deviation >= 0.4f && a[k] > 0.08f && a[k] > 1.6f * mean;
    return tempo;
}

std::vector<double> track_beats(std::span<const float> n1, float period) {
    const std::size_t n = n1.size();
    if (n == 0) return {};
    const auto hi = static_cast<std::size_t>(std::round(2.0f * period));
    const std::size_t lo = std::max<std::size_t>(static_cast<std::size_t>(std::round(period / 2.0f)), 1);
    std::vector<float> penalty(hi + 1, 0.0f);
    for (std::size_t lag = lo; lag <= hi; ++lag) {
        const float r = std::log(static_cast<float>(lag) / period);
        penalty[lag] = 100.0f * r * r;
    }
    std::vector<float> score(n);
    std::vector<std::int64_t> back(n, -1);
    for (std::size_t t = 0; t < n; ++t) {
        bool has_candidate = false;
        float best = 0;
        std::size_t best_lag = 0;
        for (std::size_t lag = lo; lag <= std::min(hi, t); ++lag) {
            const float candidate = score[t - lag] - penalty[lag];
            if (!has_candidate || candidate > best) {
                best = candidate;
                best_lag = lag;
                has_candidate = true;
            }
        }
        if (has_candidate && best > 0) {
            score[t] = best + n1[t];
            back[t] = static_cast<std::int64_t>(t - best_lag);
        } else {
            score[t] = n1[t];
        }
    }
    const auto tail = static_cast<std::size_t>(std::ceil(period));
    std::size_t last = n > tail ? n - tail : 0;
    for (std::size_t t = last; t < n; ++t) {
        if (score[t] >= score[last]) last = t;
    }
    std::vector<std::size_t> frames;
    for (std::int64_t t = static_cast<std::int64_t>(last); t >= 0; t = back[static_cast<std::size_t>(t)]) {
        frames.push_back(static_cast<std::size_t>(t));
    }
    std::reverse(frames.begin(), frames.end());
    trim_silent_tail(frames, n1);
    std::vector<double> beats;
    beats.reserve(frames.size());
    for (std::size_t b : frames) {
        double time = static_cast<double>(b);
        if (b > 0 && b + 1 < n && n1[b - 1] < n1[b] && n1[b] >= n1[b + 1]) {
            const float d = n1[b - 1] - 2 * n1[b] + n1[b + 1];
            if (d < 0) time += std::clamp(0.5f * (n1[b - 1] - n1[b + 1]) / d, -0.5f, 0.5f);
        }
        beats.push_back(time);
    }
    return beats;
}

std::vector<double> fixed_beat_grid(std::size_t n) {
    std::vector<double> beats;
    for (std::size_t t = 0; t < n; t += 50) beats.push_back(static_cast<double>(t));
    return beats;
}

Meter choose_meter(Frames frames, std::span<const double> beats, bool is_tempo_clear) {
    const std::size_t n = frames.size();
    const std::size_t nb = beats.size();
    const Novelty n1 = novelty_curve(frames, 0);
    const Novelty n2 = novelty_curve(frames, 1);
    std::vector<float> change(nb, 0.0f), accent(nb, 0.0f);
    std::array<double, 12> previous{};
    for (std::size_t k = 0; k < nb; ++k) {
        double next = beats[k];
        if (k + 1 < nb) {
            next = beats[k + 1];
        } else if (k > 0) {
            next = beats[k] + (beats[k] - beats[k - 1]);
        }
        const auto from = static_cast<std::size_t>(std::floor(std::max(beats[k], 0.0)));
        const std::size_t to = std::min(n, static_cast<std::size_t>(std::floor(std::max(next, 0.0))));
        std::array<double, 12> chroma{};
        for (std::size_t i = from; i < to; ++i) {
            for (std::size_t c = 0; c < 12; ++c) chroma[c] += frames[i][kColChroma + c];
        }
        if (k > 0) {
            double dot = 0, na = 0, nb2 = 0;
            for (std::size_t c = 0; c < 12; ++c) {
                dot += previous[c] * chroma[c];
                na += previous[c] * previous[c];
                nb2 += chroma[c] * chroma[c];
            }
            const double norms = std::sqrt(na) * std::sqrt(nb2);
            change[k] = norms > 1e-9 ? static_cast<float>(1.0 - dot / norms) : 0.0f;
        }
        previous = chroma;
        // An accent is a stronger onset: in the low band (a kick) or over all bands (a louder
        // note, a metronome's first click), so both novelties count.
        const auto f = static_cast<std::size_t>(std::max(std::round(beats[k]), 0.0));
        accent[k] = onset_near(n2.curve, f) + onset_near(n1.curve, f);
    }
    standardise(change);
    standardise(accent);
    std::vector<float> evidence(nb);
    for (std::size_t k = 0; k < nb; ++k) evidence[k] = change[k] + accent[k];

    const auto best_phase = [&](std::size_t m, float& best) {
        std::uint64_t phase = 0;
        for (std::size_t p = 0; p < m; ++p) {
            double in = 0, out = 0;
            std::size_t in_count = 0, out_count = 0;
            for (std::size_t k = 0; k < nb; ++k) {
                if (k % m == p) {
                    in += evidence[k], ++in_count;
                } else {
                    out += evidence[k], ++out_count;
                }
            }
            const auto contrast = static_cast<float>(in / static_cast<double>(std::max<std::size_t>(in_count, 1)) -
                                                     out / static_cast<double>(std::max<std::size_t>(out_count, 1)));
            if (p == 0 || contrast > best) best = contrast, phase = p;
        }
        return phase;
    };
    Meter meter;
    const std::uint64_t p4 = best_phase(4, meter.quadruple);
    const std::uint64_t p3 = best_phase(3, meter.triple);
    NUVRA_LOG_TRACE_F("nuvra::audio::analysis::structure",
                      ({{"triple", round2(meter.triple)}, {"quadruple", round2(meter.quadruple)}}),
                      "meter: how far a bar's first beat stands out");
    if (nb >= 12 && is_tempo_clear && meter.triple > 0.6f && meter.triple > 1.5f * std::max(meter.quadruple, 0.0f)) {
        meter.beats_per_bar = 3;
        meter.phase = p3;
    } else {
        meter.beats_per_bar = 4;
        meter.phase = p4;
    }
    return meter;
}

std::vector<std::uint64_t> downbeats_of(const Meter& meter, std::size_t beat_count) {
    std::vector<std::uint64_t> downbeats;
    for (std::uint64_t k = meter.phase; k < beat_count; k += meter.beats_per_bar) downbeats.push_back(k);
    return downbeats;
}

}  // namespace nuvra::audio::analysis::rhythm
