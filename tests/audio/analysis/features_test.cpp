// Feature extraction on sound made in memory: silence, full-scale sines, a one-sided sine, a
// harmonic tone and a burst after silence.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "audio/analysis/features/features.h"

namespace nuvra::audio::analysis::features {
namespace {

// Feeds `seconds` of sound from `sample(i)` -> {left, right}; returns every frame unpacked.
std::vector<MusicFrame> analyse(double seconds, const std::function<std::pair<float, float>(std::size_t)>& sample) {
    FeatureExtractor extractor;
    std::vector<MusicFrame> frames;
    PackedMusicFrame packed{};
    const auto count = static_cast<std::size_t>(seconds * 48000.0);
    for (std::size_t i = 0; i < count; ++i) {
        const auto [l, r] = sample(i);
        if (!extractor.push(l, r)) continue;
        extractor.extract_features(packed);
        frames.push_back(unpack_music_frame(packed));
    }
    return frames;
}

float sine(double hz, std::size_t i) {
    return static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / 48000.0));
}

TEST(FeatureExtractor, BuildsTheFluxBankOfQuarterToneFilters) {
    FeatureExtractor extractor;
    ASSERT_EQ(extractor.flux_filter_count(), 137u);
    std::array<int, 4> classes{};
    for (const FluxFilter& f : extractor.flux_filters()) ++classes[f.band_class];
    EXPECT_EQ(classes[1], 6);
    EXPECT_EQ(classes[2], 90);
    EXPECT_EQ(classes[3], 41);
}

TEST(FeatureExtractor, DigitalSilenceGivesEveryValueAtItsFloor) {
    const auto frames = analyse(1.0, [](std::size_t) { return std::pair{0.0f, 0.0f}; });
    ASSERT_EQ(frames.size(), 92u);  // the first after 4,096 pairs, then one per 480
    const MusicFrame silent = silent_music_frame();
    for (const MusicFrame& f : frames) {
        for (std::size_t s = 0; s < kMusicFrameSlots; ++s) ASSERT_EQ(f[s], silent[s]) << "slot " << s;
    }
}

TEST(FeatureExtractor, FullScaleSineOfOneKilohertz) {
    const auto frames = analyse(1.0, [](std::size_t i) { return std::pair{sine(1000, i), sine(1000, i)}; });
    const MusicFrame& f = frames.back();
    EXPECT_NEAR(f[kSlotLevel], 0.0f, 0.5f);
    EXPECT_NEAR(f[kSlotBrightness], (std::log2(1000.0f) - std::log2(30.0f)) / std::log2(533.3333f), 0.02f);
    EXPECT_LT(f[kSlotFlatness], 0.05f);
    EXPECT_LT(f[kSlotWidth], 0.02f);
    std::size_t loudest = 0;
    for (std::size_t b = 0; b < kBandCount; ++b) {
        EXPECT_FLOAT_EQ(f[kSlotBandPan + b], 0.0f);
        if (f[b] > f[loudest]) loudest = b;
    }
    const auto table = music_band_table();
    const double bin = 1000.0 * 4096.0 / 48000.0;
    EXPECT_LE(table[loudest].first, static_cast<std::uint32_t>(std::floor(bin)) + 1);
    EXPECT_GE(table[loudest].last + 1, static_cast<std::uint32_t>(std::floor(bin)));
}

TEST(FeatureExtractor, SineInTheLeftChannelOnlyPansItsBandsLeft) {
    const auto frames = analyse(0.5, [](std::size_t i) { return std::pair{sine(1000, i), 0.0f}; });
    const MusicFrame& f = frames.back();
    std::size_t loudest = 0;
    for (std::size_t b = 0; b < kBandCount; ++b) {
        if (f[b] > f[loudest]) loudest = b;
    }
    EXPECT_FLOAT_EQ(f[kSlotBandPan + loudest], -1.0f);
    EXPECT_NEAR(f[kSlotLevel], -6.0f, 0.5f);  // the mono mix halves the amplitude
}

TEST(FeatureExtractor, HarmonicToneOf220HertzGivesItsPitchAndPitchClass) {
    const auto tone = [](std::size_t i) {
        float v = 0;
        for (int h = 1; h <= 5; ++h) v += 0.3f / static_cast<float>(h) * sine(220.0 * h, i);
        return std::pair{v, v};
    };
    const MusicFrame f = analyse(1.0, tone).back();
    EXPECT_NEAR(f[kSlotMelody], 57.0f, 0.5f);
    EXPECT_GT(f[kSlotMelodyConfidence], 0.0f);
    EXPECT_FLOAT_EQ(f[kSlotChroma + 9], 1.0f);  // A
}

TEST(FeatureExtractor, BurstAfterSilenceRaisesTheFluxOfAllBands) {
    const std::size_t onset = 24000;
    std::uint32_t seed = 7;
    const auto burst = [&](std::size_t i) {
        if (i < onset) return std::pair{0.0f, 0.0f};
        seed = seed * 1664525u + 1013904223u;
        const float v = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        return std::pair{v, v};
    };
    const auto frames = analyse(1.0, burst);
    std::size_t first_flux = frames.size();
    for (std::size_t k = 0; k < frames.size(); ++k) {
        if (frames[k][kSlotFlux] > 0) {
            first_flux = k;
            break;
        }
    }
    ASSERT_LT(first_flux, frames.size());
    // Frame k is centred on sample 480 k; the flux window reaches 1,024 samples past the centre.
    EXPECT_NEAR(static_cast<double>(first_flux), (onset - 1024) / 480.0, 3.0);
    const MusicFrame& f = frames[first_flux + 1];
    EXPECT_GT(f[kSlotFlux], 10.0f);
    EXPECT_NEAR(f[kSlotFlux + 1] + f[kSlotFlux + 2] + f[kSlotFlux + 3], f[kSlotFlux], 0.05f * f[kSlotFlux] + 0.1f);
}

}  // namespace
}  // namespace nuvra::audio::analysis::features
