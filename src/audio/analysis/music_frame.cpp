#include "audio/analysis/music_frame.h"

#include <algorithm>
#include <cmath>

namespace nuvra::audio::analysis {
namespace {

constexpr float kBandRatio = 533.3333f;
constexpr float kLowestHz = 30.0f;

std::uint8_t unsigned_byte(float v) {
    return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f));
}
std::uint8_t level_byte(float db) { return unsigned_byte((db + 96.0f) / 96.0f * 255.0f); }
std::uint8_t ratio_byte(float v) { return unsigned_byte(v * 255.0f); }
std::uint8_t flux_byte(float v) { return unsigned_byte(std::log2(std::max(v, 0.0f) + 1.0f) * 32.0f); }
std::uint8_t pitch_byte(float v, float floor) {
    if (!(v > 0.0f)) return 0;
    return unsigned_byte(std::max(1.0f, std::round((v - floor) * 4.0f + 1.0f)));
}
float pitch_value(std::uint8_t b, float floor) {
    return b == 0 ? 0.0f : static_cast<float>(b - 1) * 0.25f + floor;
}
float ratio_value(std::uint8_t b) { return static_cast<float>(b) / 255.0f; }

}  // namespace

float flux_from_byte(std::uint8_t b) { return std::exp2(static_cast<float>(b) / 32.0f) - 1.0f; }

PackedMusicFrame pack_music_frame(const MusicFrame& f) {
    PackedMusicFrame p{};
    for (std::size_t i = 0; i < kBandCount; ++i) {
        p[kSlotBandLevel + i] = level_byte(f[kSlotBandLevel + i]);
        const float pan = std::clamp(std::round(f[kSlotBandPan + i] * 127.0f), -127.0f, 127.0f);
        p[kSlotBandPan + i] = static_cast<std::uint8_t>(static_cast<std::int8_t>(pan));
    }
    for (std::size_t i = 0; i < 12; ++i) p[kSlotChroma + i] = ratio_byte(f[kSlotChroma + i]);
    for (std::size_t i = 0; i < 4; ++i) p[kSlotFlux + i] = flux_byte(f[kSlotFlux + i]);
    p[kSlotLevel] = level_byte(f[kSlotLevel]);
    p[kSlotBrightness] = ratio_byte(f[kSlotBrightness]);
    p[kSlotFlatness] = ratio_byte(f[kSlotFlatness]);
    p[kSlotWidth] = ratio_byte(f[kSlotWidth]);
    p[kSlotMelody] = pitch_byte(f[kSlotMelody], 36.0f);
    p[kSlotMelodyConfidence] = ratio_byte(f[kSlotMelodyConfidence]);
    p[kSlotBass] = pitch_byte(f[kSlotBass], 24.0f);
    return p;
}

MusicFrame unpack_music_frame(const PackedMusicFrame& p) {
    MusicFrame f{};
    for (std::size_t i = 0; i < kBandCount; ++i) {
        f[kSlotBandLevel + i] = level_from_byte(p[kSlotBandLevel + i]);
        f[kSlotBandPan + i] = static_cast<float>(static_cast<std::int8_t>(p[kSlotBandPan + i])) / 127.0f;
    }
    for (std::size_t i = 0; i < 12; ++i) f[kSlotChroma + i] = ratio_value(p[kSlotChroma + i]);
    for (std::size_t i = 0; i < 4; ++i) f[kSlotFlux + i] = flux_from_byte(p[kSlotFlux + i]);
    f[kSlotLevel] = level_from_byte(p[kSlotLevel]);
    f[kSlotBrightness] = ratio_value(p[kSlotBrightness]);
    f[kSlotFlatness] = ratio_value(p[kSlotFlatness]);
    f[kSlotWidth] = ratio_value(p[kSlotWidth]);
    f[kSlotMelody] = pitch_value(p[kSlotMelody], 36.0f);
    f[kSlotMelodyConfidence] = ratio_value(p[kSlotMelodyConfidence]);
    f[kSlotBass] = pitch_value(p[kSlotBass], 24.0f);
    return f;
}

MusicFrame silent_music_frame() {
    MusicFrame f{};
    std::fill_n(f.begin() + kSlotBandLevel, kBandCount, -96.0f);
    // Loudness sits at its floor too, so that the frame packs to a level byte of 0 like silence.
    f[kSlotLevel] = -96.0f;
    return f;
}

float band_centre_hz(std::size_t band) {
    return kLowestHz * std::pow(kBandRatio, (static_cast<float>(band) + 0.5f) / 64.0f);
}

std::array<BandBins, kBandCount> music_band_table() {
    std::array<BandBins, kBandCount> table{};
    const double bin_per_hz = 4096.0 / 48000.0;
    for (std::size_t i = 0; i < kBandCount; ++i) {
        const double low = kLowestHz * std::pow(double{kBandRatio}, static_cast<double>(i) / 64.0);
        const double high = kLowestHz * std::pow(double{kBandRatio}, static_cast<double>(i + 1) / 64.0);
        const auto first = static_cast<std::int64_t>(std::round(low * bin_per_hz));
        const auto end = static_cast<std::int64_t>(std::round(high * bin_per_hz));
        const std::int64_t last = std::max<std::int64_t>(end - 1, 0);
        if (last < first) {
            const auto centre = static_cast<std::uint32_t>(std::round(band_centre_hz(i) * bin_per_hz));
            table[i] = {centre, centre};
        } else {
            table[i] = {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last)};
        }
    }
    return table;
}

BandSpan flux_channel_bands(std::size_t channel) {
    auto first_at_or_above = [](float hz) {
        std::size_t b = 0;
        while (b < kBandCount && band_centre_hz(b) < hz) ++b;
        return b;
    };
    switch (channel) {
        case 1: return {0, first_at_or_above(180.0f)};
        case 2: return {first_at_or_above(180.0f), first_at_or_above(5000.0f)};
        case 3: return {first_at_or_above(5000.0f), kBandCount};
        default: return {0, kBandCount};
    }
}

}  // namespace nuvra::audio::analysis
