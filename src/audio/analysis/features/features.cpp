#include "audio/analysis/features/features.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>

namespace nuvra::audio::analysis::features {
namespace {

constexpr std::size_t kHistory = 8192;
constexpr double kRate = 48000.0;

std::vector<float> periodic_hann(std::size_t n) {
    std::vector<float> w(n);
    for (std::size_t j = 0; j < n; ++j) {
        w[j] = (1.0f - std::cos(6.2831855f * static_cast<float>(j) / static_cast<float>(n))) / 2.0f;
    }
    return w;
}

float level_db(float ratio) {
    if (ratio <= 1e-12f) return -96.0f;
    return std::max(10.0f * std::log10(ratio), -96.0f);
}

std::vector<FluxFilter> build_flux_filters() {
    std::vector<std::int64_t> bins;
    for (int l = 0; l < 220; ++l) {
        const auto b = static_cast<std::int64_t>(std::round(std::exp2(l / 24.0) * 30.0 * 2048.0 / kRate));
        if (bins.empty() || bins.back() != b) bins.push_back(b);
    }
    std::vector<FluxFilter> filters;
    for (std::size_t i = 0; i + 2 < bins.size(); ++i) {
        const std::int64_t lo = bins[i], c = bins[i + 1], hi = bins[i + 2];
        FluxFilter f;
        f.first_bin = static_cast<std::uint64_t>(lo);
        float sum = 0;
        for (std::int64_t k = lo; k <= hi; ++k) {
            float w = 1.0f;
            if (k < c) w = static_cast<float>(k - lo) / static_cast<float>(c - lo);
            if (k > c) w = static_cast<float>(hi - k) / static_cast<float>(hi - c);
            f.weights.push_back(w);
            sum += w;
        }
        if (sum > 0) {
            for (float& w : f.weights) w /= sum;
        }
        const double centre_hz = static_cast<double>(c) * kRate / 2048.0;
        f.band_class = centre_hz < 180.0 ? 1 : centre_hz < 5000.0 ? 2 : 3;
        filters.push_back(std::move(f));
    }
    return filters;
}

}  // namespace

SpectrumAnalyzer::SpectrumAnalyzer(std::size_t size) : window_(periodic_hann(size)), fft_(size) {
    gain_ = 0.5f * std::accumulate(window_.begin(), window_.end(), 0.0f);
}

std::span<const std::complex<float>> SpectrumAnalyzer::transform(std::span<const float> samples) {
    std::span<float> in = fft_.input();
    for (std::size_t j = 0; j < in.size(); ++j) in[j] = samples[j] * window_[j];
    return fft_.transform();
}

std::optional<PitchEstimate> pitch_salience(std::span<const std::complex<float>> spectrum, float gain,
                                            float lowest_note, float top_hz, float fundamental_share,
                                            std::span<float> salience) {
    const auto magnitude = [&](std::size_t j) -> float {
        if (j >= spectrum.size()) return 0.0f;
        return std::sqrt(std::abs(spectrum[j]) / gain);
    };
    const auto at = [&](float f) {
        const float x = f * 8192.0f / 48000.0f;
        const float t = std::floor(x);
        const auto ti = static_cast<std::size_t>(t);
        return (x - t) * magnitude(ti + 1) + (1.0f - (x - t)) * magnitude(ti);
    };
    const std::size_t k_count = salience.size();
    if (k_count == 0) return std::nullopt;
    float best = 0;
    double total = 0;
    for (std::size_t n = 0; n < k_count; ++n) {
        const float f0 = 440.0f * std::exp2((lowest_note + static_cast<float>(n) / 5.0f - 69.0f) / 12.0f);
        float s = 0, weight = 1;
        for (int h = 1; h <= 8 && static_cast<float>(h) * f0 <= top_hz; ++h) {
            s += weight * at(static_cast<float>(h) * f0);
            weight *= 0.8f;
        }
        salience[n] = s;
        best = std::max(best, s);
        total += s;
    }
    const float half = best / 2.0f;
    std::optional<std::size_t> winner;
    for (std::size_t n = 0; n < k_count; ++n) {
        const float s = salience[n];
        if (!(s > 0) || s < half) continue;
        if (n > 0 && s < salience[n - 1]) continue;
        if (n + 1 < k_count && s < salience[n + 1]) continue;
        const float f0 = 440.0f * std::exp2((lowest_note + static_cast<float>(n) / 5.0f - 69.0f) / 12.0f);
        if (at(f0) < fundamental_share * s) continue;
        if (!winner || s > salience[*winner]) winner = n;
    }
    if (!winner) return std::nullopt;
    const std::size_t n = *winner;
    float offset = 0;
    if (n > 0 && n + 1 < k_count) {
        const float a = salience[n - 1], b = salience[n], c = salience[n + 1];
        const float den = a - 2 * b + c;
        if (den < 0) offset = std::clamp(0.5f * (a - c) / den, -0.5f, 0.5f);
    }
    const float mean = static_cast<float>(total / static_cast<double>(k_count));
    return PitchEstimate{lowest_note + (static_cast<float>(n) + offset) / 5.0f,
                         std::clamp(1.0f - mean / salience[n], 0.0f, 1.0f)};
}

FeatureExtractor::FeatureExtractor()
    : left_(4096, 0.0f),
      right_(4096, 0.0f),
      flux_analyzer_(2048),
      left_analyzer_(4096),
      right_analyzer_(4096),
      chroma_analyzer_(8192),
      filters_(build_flux_filters()),
      bands_(music_band_table()) {
    mono_.reserve(kHistory);
    left_.reserve(kHistory + kHopSamples);
    right_.reserve(kHistory + kHopSamples);
    energies_.resize(filters_.size());
    for (std::uint32_t i = 19; i <= 358; ++i) {
        const double hz = i * kRate / 8192.0;
        const auto note = static_cast<std::int64_t>(std::round(12.0 * std::log2(hz / 440.0) + 69.0));
        chroma_map_.emplace_back(i, static_cast<std::uint8_t>(((note % 12) + 12) % 12));
    }
    log2_frequency_.resize(4096 / 2 + 1);
    for (std::size_t i = 0; i < log2_frequency_.size(); ++i) {
        const double hz = static_cast<double>(i) * kRate / 4096.0;
        log2_frequency_[i] = hz >= 30.0 ? static_cast<float>(std::log2(hz)) : 0.0f;
    }
}

bool FeatureExtractor::push(float left, float right) {
    left_.push_back(left);
    right_.push_back(right);
    if (--samples_until_frame_ != 0) return false;
    samples_until_frame_ = kHopSamples;
    if (left_.size() > kHistory) left_.erase(left_.begin(), left_.end() - kHistory);
    if (right_.size() > kHistory) right_.erase(right_.begin(), right_.end() - kHistory);
    return true;
}

void FeatureExtractor::extract_features(PackedMusicFrame& out) {
    MusicFrame frame = silent_music_frame();
    const std::size_t m = left_.size();
    const std::size_t shorter = std::min(left_.size(), right_.size());
    mono_.resize(shorter);
    for (std::size_t i = 0; i < shorter; ++i) mono_[i] = (left_[i] + right_[i]) * 0.5f;

    double sum_squares = 0;
    for (std::size_t i = m - 5120; i < m - 3072; ++i) sum_squares += double{mono_[i]} * mono_[i];
    const double v = 2.0 * sum_squares / 2048.0;
    frame[kSlotLevel] = v <= 1e-12 ? -96.0f : std::max(static_cast<float>(10.0 * std::log10(v)), -96.0f);

    measure_stereo(frame);
    measure_flux(frame);
    measure_chroma(frame);
    out = pack_music_frame(frame);
}

void FeatureExtractor::measure_stereo(MusicFrame& frame) {
    const std::size_t m = left_.size();
    std::span<const std::complex<float>> xl =
        left_analyzer_.transform(std::span<const float>(left_).subspan(m - 6144, 4096));
    std::span<const std::complex<float>> xr =
        right_analyzer_.transform(std::span<const float>(right_).subspan(m - 6144, 4096));
    const float q = left_analyzer_.gain() * left_analyzer_.gain();
    const std::size_t len = std::min(xl.size(), xr.size());

    double s_l = 0, s_r = 0, g = 0, a = 0, c1 = 0, c0 = 0;
    std::complex<double> k_sum{};
    std::size_t count = 0;
    for (std::size_t i = 0; i < len; ++i) {
        const float p_l = std::norm(xl[i]);
        const float p_r = std::norm(xr[i]);
        if (i >= 8 && i <= 681) {
            s_l += p_l;
            s_r += p_r;
            k_sum += std::complex<double>(xl[i] * std::conj(xr[i]));
            const float p = (p_l + p_r) / 2.0f / q + 1e-12f;
            g += std::log(p);
            a += p;
            ++count;
        }
        if (log2_frequency_[i] > 0) {
            c1 += double{log2_frequency_[i]} * (p_l + p_r);
            c0 += p_l + p_r;
        }
    }
    for (std::size_t b = 0; b < kBandCount; ++b) {
        double total = 0, diff = 0;
        const std::size_t last = std::min<std::size_t>(bands_[b].last, len - 1);
        for (std::size_t i = bands_[b].first; i <= last; ++i) {
            const float p_l = std::norm(xl[i]);
            const float p_r = std::norm(xr[i]);
            total += (p_l + p_r) / 2.0;
            diff += p_r - p_l;
        }
        frame[kSlotBandLevel + b] = level_db(static_cast<float>(total / q));
        frame[kSlotBandPan + b] =
            total > q * 1e-9 ? std::clamp(static_cast<float>(diff / (2.0 * total)), -1.0f, 1.0f) : 0.0f;
    }
    const double coherence_base = std::sqrt(s_l * s_r);
    frame[kSlotWidth] = coherence_base > q * 1e-9
                            ? std::clamp(static_cast<float>(1.0 - std::abs(k_sum) / coherence_base), 0.0f, 1.0f)
                            : 0.0f;
    frame[kSlotBrightness] =
        c0 > q * 1e-9 ? std::clamp(static_cast<float>((c1 / c0 - 4.9068904) / 9.058893), 0.0f, 1.0f) : 0.0f;
    if (count > 0 && a > 1e-9) {
        const double n = static_cast<double>(count);
        frame[kSlotFlatness] = static_cast<float>(std::min(std::exp(g / n) / (a / n), 1.0));
    }
}

void FeatureExtractor::measure_flux(MusicFrame& frame) {
    const std::size_t m = left_.size();
    std::span<const std::complex<float>> x =
        flux_analyzer_.transform(std::span<const float>(mono_).subspan(m - 5120, 2048));
    const float gain = flux_analyzer_.gain();
    for (std::size_t f = 0; f < filters_.size(); ++f) {
        const FluxFilter& filter = filters_[f];
        float s = 0;
        for (std::size_t k = 0; k < filter.weights.size() && filter.first_bin + k < x.size(); ++k) {
            s += filter.weights[k] * std::abs(x[filter.first_bin + k]);
        }
        energies_[f] = std::log10(1000.0f * s / gain + 1.0f);
    }
    if (flux_reference_.size() == 2) {
        const std::vector<float>& oldest = flux_reference_.front();
        for (std::size_t f = 0; f < filters_.size(); ++f) {
            const float d = std::max(0.0f, energies_[f] - oldest[f]);
            frame[kSlotFlux] += d;
            frame[kSlotFlux + filters_[f].band_class] += d;
        }
    }
    // Each frame is compared with the widened energies of the frame two hops earlier.
    std::vector<float> widened(energies_.size());
    for (std::size_t f = 0; f < energies_.size(); ++f) {
        float v = energies_[f];
        if (f > 0) v = std::max(v, energies_[f - 1]);
        if (f + 1 < energies_.size()) v = std::max(v, energies_[f + 1]);
        widened[f] = v;
    }
    if (flux_reference_.size() == 2) {
        std::rotate(flux_reference_.begin(), flux_reference_.begin() + 1, flux_reference_.end());
        flux_reference_.back() = std::move(widened);
    } else {
        flux_reference_.push_back(std::move(widened));
    }
}

void FeatureExtractor::measure_chroma(MusicFrame& frame) {
    std::span<const std::complex<float>> x =
        chroma_analyzer_.transform(std::span<const float>(mono_).subspan(mono_.size() - 8192, 8192));
    std::array<double, 12> classes{};
    for (const auto& [bin, pitch_class] : chroma_map_) classes[pitch_class] += std::norm(x[bin]);
    const double top = std::max(0.0, *std::max_element(classes.begin(), classes.end()));
    const float gain = chroma_analyzer_.gain();
    if (!(top > double{gain} * gain * 1e-7)) return;
    for (std::size_t k = 0; k < 12; ++k) frame[kSlotChroma + k] = static_cast<float>(std::sqrt(classes[k] / top));
    if (auto melody = pitch_salience(x, gain, 43.0f, 5000.0f, 0.0f, melody_salience_)) {
        frame[kSlotMelody] = melody->pitch;
        frame[kSlotMelodyConfidence] = melody->confidence;
    }
    if (auto bass = pitch_salience(x, gain, 28.0f, 2000.0f, 0.25f, bass_salience_)) frame[kSlotBass] = bass->pitch;
}

}  // namespace nuvra::audio::analysis::features
