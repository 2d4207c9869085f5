// Feature extraction: turns the newest 8,192 samples of a 48 kHz stereo stream into one music
// frame, 100 times a second. The owner feeds sample pairs through `push`; when it returns true a
// frame is due and `extract_features` computes it from the histories as they stand. Loudness,
// stereo spectrum, flux bank and chroma/pitch are all centred 4,096 samples behind the newest
// sample. An extractor has one owner thread; its FFT plans are shared per size.
#pragma once

#include <array>
#include <memory>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "audio/analysis/features/fft.h"
#include "audio/analysis/music_frame.h"

namespace nuvra::audio::analysis::features {

// One windowed (periodic Hann) real-input FFT of fixed size.
class SpectrumAnalyzer {
public:
    explicit SpectrumAnalyzer(std::size_t size);
    // Windows `samples` (exactly size() values) and transforms them.
    std::span<const std::complex<float>> transform(std::span<const float> samples);
    std::size_t size() const { return fft_.size(); }
    float gain() const { return gain_; }  // half the window's sum

private:
    std::vector<float> window_;
    RealFft fft_;
    float gain_ = 0;
};

struct PitchEstimate {
    float pitch = 0;       // MIDI note with fractions
    float confidence = 0;  // 0..1
};

// Harmonic-sum pitch search over fifth-of-a-semitone candidates from `lowest_note` on, one per
// value of `salience`, on the 8,192-point spectrum `spectrum` (48 kHz) with its analyser gain.
std::optional<PitchEstimate> pitch_salience(std::span<const std::complex<float>> spectrum, float gain,
                                            float lowest_note, float top_hz, float fundamental_share,
                                            std::span<float> salience);

struct SalienceTable;

struct FluxFilter {
    std::uint64_t band_class = 0;  // 1 low, 2 middle, 3 high
    std::vector<float> weights;
    std::uint64_t first_bin = 0;
};

class FeatureExtractor {
public:
    FeatureExtractor();

    // Appends one stereo sample pair; true when a frame is due now (the histories are then
    // trimmed to their newest 8,192 samples and the next frame is 480 pairs away).
    bool push(float left, float right);
    // Computes one frame from the histories and writes it packed.
    void extract_features(PackedMusicFrame& out);

    std::size_t flux_filter_count() const { return filters_.size(); }
    std::span<const FluxFilter> flux_filters() const { return filters_; }
    std::size_t history_length() const { return left_.size(); }

private:
    void measure_stereo(MusicFrame& frame);
    void measure_flux(MusicFrame& frame);
    void measure_chroma(MusicFrame& frame);

    std::vector<float> left_;
    std::vector<float> right_;
    SpectrumAnalyzer flux_analyzer_;   // 2,048 points, mono
    SpectrumAnalyzer left_analyzer_;   // 4,096 points
    SpectrumAnalyzer right_analyzer_;  // 4,096 points
    SpectrumAnalyzer chroma_analyzer_; // 8,192 points, mono
    std::vector<float> mono_;
    std::vector<FluxFilter> filters_;
    // The max-filtered filter energies of the two frames before this one, oldest first.
    std::vector<std::vector<float>> flux_reference_;
    std::vector<float> energies_;
    std::vector<std::pair<std::uint32_t, std::uint8_t>> chroma_map_;
    std::array<float, 206> melody_salience_{};
    std::array<float, 136> bass_salience_{};
    std::uint32_t samples_until_frame_ = 4096;
    std::array<BandBins, kBandCount> bands_{};
    std::vector<float> log2_frequency_;  // per 4,096-point bin; 0 below 30 Hz
    std::vector<float> magnitudes_;      // scratch for the 8,192-point spectrum
    std::vector<float> power_left_;      // scratch: per-bin values of the spectrum in hand
    std::vector<float> power_right_;
    // Harmonic positions of the melody and bass candidates, computed once.
    std::shared_ptr<const SalienceTable> melody_table_;
    std::shared_ptr<const SalienceTable> bass_table_;
};

}  // namespace nuvra::audio::analysis::features
