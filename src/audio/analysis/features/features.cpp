#include "audio/analysis/features/features.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>
#include <utility>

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

// Where each candidate's harmonics fall on the 8,192-point spectrum: for candidate n, its
// fundamental's position and up to 8 harmonic positions (bin, fraction, weight 0.8^(h-1)).
struct HarmonicTap {
    std::uint32_t bin = 0;
    float fraction = 0;
    float weight = 0;
};
struct SalienceTable {
    float lowest_note = 0;
    float top_hz = 0;
    std::vector<HarmonicTap> fundamentals;      // one per candidate
    std::vector<std::array<HarmonicTap, 8>> harmonics;
    std::vector<std::uint8_t> harmonic_counts;
};

namespace {

HarmonicTap tap_at(float f, float weight) {
    const float x = f * 8192.0f / 48000.0f;
    const float t = std::floor(x);
    return {static_cast<std::uint32_t>(t), x - t, weight};
}

SalienceTable salience_table(float lowest_note, float top_hz, std::size_t candidates) {
    SalienceTable table{lowest_note, top_hz, {}, {}, {}};
    for (std::size_t n = 0; n < candidates; ++n) {
        const float f0 = 440.0f * std::exp2((lowest_note + static_cast<float>(n) / 5.0f - 69.0f) / 12.0f);
        table.fundamentals.push_back(tap_at(f0, 1.0f));
        std::array<HarmonicTap, 8> taps{};
        std::uint8_t count = 0;
        float weight = 1;
        for (int h = 1; h <= 8 && static_cast<float>(h) * f0 <= top_hz; ++h) {
            taps[count++] = tap_at(static_cast<float>(h) * f0, weight);
            weight *= 0.8f;
        }
        table.harmonics.push_back(taps);
        table.harmonic_counts.push_back(count);
    }
    return table;
}

// The harmonic-sum search on the magnitudes a(j) = sqrt(|X[j]| / gain) of the 8,192-point
// spectrum (0 past the end of `magnitudes`).
std::optional<PitchEstimate> salience_search(std::span<const float> magnitudes, const SalienceTable& table,
                                             float fundamental_share, std::span<float> salience) {
    const auto at = [&](const HarmonicTap& tap) {
        const float below = tap.bin < magnitudes.size() ? magnitudes[tap.bin] : 0.0f;
        const float above = tap.bin + 1 < magnitudes.size() ? magnitudes[tap.bin + 1] : 0.0f;
        return tap.fraction * above + (1.0f - tap.fraction) * below;
    };
    const std::size_t k_count = std::min(salience.size(), table.fundamentals.size());
    if (k_count == 0) return std::nullopt;
    float best = 0;
    double total = 0;
    for (std::size_t n = 0; n < k_count; ++n) {
        float s = 0;
        for (std::size_t h = 0; h < table.harmonic_counts[n]; ++h) s += table.harmonics[n][h].weight * at(table.harmonics[n][h]);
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
        if (at(table.fundamentals[n]) < fundamental_share * s) continue;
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
    return PitchEstimate{table.lowest_note + (static_cast<float>(n) + offset) / 5.0f,
                         std::clamp(1.0f - mean / salience[n], 0.0f, 1.0f)};
}

// a(j) for the bins that frequencies up to `top_hz` reach (with the one above for interpolation).
void salience_magnitudes(std::span<const std::complex<float>> spectrum, float gain, float top_hz,
                         std::vector<float>& out) {
    const std::size_t count = std::min(spectrum.size(), static_cast<std::size_t>(top_hz * 8192.0f / 48000.0f) + 2);
    out.resize(count);
    for (std::size_t j = 0; j < count; ++j) out[j] = std::sqrt(std::sqrt(std::norm(spectrum[j])) / gain);
}

}  // namespace

std::optional<PitchEstimate> pitch_salience(std::span<const std::complex<float>> spectrum, float gain,
                                            float lowest_note, float top_hz, float fundamental_share,
                                            std::span<float> salience) {
    std::vector<float> magnitudes;
    salience_magnitudes(spectrum, gain, top_hz, magnitudes);
    return salience_search(magnitudes, salience_table(lowest_note, top_hz, salience.size()), fundamental_share,
                           salience);
}

FeatureExtractor::FeatureExtractor()
    : left_(4096, 0.0f),
      right_(4096, 0.0f),
      flux_analyzer_(2048),
      left_analyzer_(4096),
      right_analyzer_(4096),
      chroma_analyzer_(8192),
      filters_(build_flux_filters()),
      bands_(music_band_table()),
      melody_table_(std::make_shared<const SalienceTable>(salience_table(43.0f, 5000.0f, 206))),
      bass_table_(std::make_shared<const SalienceTable>(salience_table(28.0f, 2000.0f, 136))) {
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
    // The log-mean of the powers: logarithms of products of 8 (far inside a double's range).
    double product = 1;
    power_left_.resize(len);
    power_right_.resize(len);
    for (std::size_t i = 0; i < len; ++i) {
        const float p_l = power_left_[i] = std::norm(xl[i]);
        const float p_r = power_right_[i] = std::norm(xr[i]);
        if (i >= 8 && i <= 681) {
            s_l += p_l;
            s_r += p_r;
            k_sum += std::complex<double>(xl[i] * std::conj(xr[i]));
            const float p = (p_l + p_r) / 2.0f / q + 1e-12f;
            product *= p;
            a += p;
            if (++count % 8 == 0) g += std::log(std::exchange(product, 1.0));
        }
        if (log2_frequency_[i] > 0) {
            c1 += double{log2_frequency_[i]} * (p_l + p_r);
            c0 += p_l + p_r;
        }
    }
    g += std::log(product);
    for (std::size_t b = 0; b < kBandCount; ++b) {
        double total = 0, diff = 0;
        const std::size_t last = std::min<std::size_t>(bands_[b].last, len - 1);
        for (std::size_t i = bands_[b].first; i <= last; ++i) {
            total += (power_left_[i] + power_right_[i]) / 2.0;
            diff += power_right_[i] - power_left_[i];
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
    power_left_.resize(x.size());  // free again: holds the magnitudes of this spectrum
    for (std::size_t i = 0; i < x.size(); ++i) power_left_[i] = std::sqrt(std::norm(x[i]));
    for (std::size_t f = 0; f < filters_.size(); ++f) {
        const FluxFilter& filter = filters_[f];
        float s = 0;
        for (std::size_t k = 0; k < filter.weights.size() && filter.first_bin + k < x.size(); ++k) {
            s += filter.weights[k] * power_left_[filter.first_bin + k];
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
    // Both searches read the magnitudes up to the melody's top frequency, computed once.
    salience_magnitudes(x, gain, 5000.0f, magnitudes_);
    if (auto melody = salience_search(magnitudes_, *melody_table_, 0.0f, melody_salience_)) {
        frame[kSlotMelody] = melody->pitch;
        frame[kSlotMelodyConfidence] = melody->confidence;
    }
    if (auto bass = salience_search(magnitudes_, *bass_table_, 0.25f, bass_salience_)) frame[kSlotBass] = bass->pitch;
}

}  // namespace nuvra::audio::analysis::features
