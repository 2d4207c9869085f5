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

namespace {

// The transfer of each run of slots, in slot order: one table for packing and unpacking.
enum class SlotKind : std::uint8_t { Level, Pan, Ratio, Flux, Melody, Bass };
struct SlotRun {
    std::size_t first;
    std::size_t count;
    SlotKind kind;
};
constexpr SlotRun kSlotRuns[] = {
    {kSlotBandLevel, kBandCount, SlotKind::Level}, {kSlotBandPan, kBandCount, SlotKind::Pan},
    {kSlotChroma, 12, SlotKind::Ratio},            {kSlotFlux, 4, SlotKind::Flux},
    {kSlotLevel, 1, SlotKind::Level},              {kSlotBrightness, 3, SlotKind::Ratio},  // brightness, flatness, width
    {kSlotMelody, 1, SlotKind::Melody},            {kSlotMelodyConfidence, 1, SlotKind::Ratio},
    {kSlotBass, 1, SlotKind::Bass},
};

std::uint8_t pack_slot(SlotKind kind, float v) {
    switch (kind) {
        case SlotKind::Level: return level_byte(v);
        case SlotKind::Pan:
            return static_cast<std::uint8_t>(static_cast<std::int8_t>(std::clamp(std::round(v * 127.0f), -127.0f, 127.0f)));
        case SlotKind::Ratio: return ratio_byte(v);
        case SlotKind::Flux: return flux_byte(v);
        case SlotKind::Melody: return pitch_byte(v, 36.0f);
        case SlotKind::Bass: return pitch_byte(v, 24.0f);
    }
    return 0;
}

float unpack_slot(SlotKind kind, std::uint8_t b) {
    switch (kind) {
        case SlotKind::Level: return level_from_byte(b);
        case SlotKind::Pan: return static_cast<float>(static_cast<std::int8_t>(b)) / 127.0f;
        case SlotKind::Ratio: return ratio_value(b);
        case SlotKind::Flux: return flux_from_byte(b);
        case SlotKind::Melody: return pitch_value(b, 36.0f);
        case SlotKind::Bass: return pitch_value(b, 24.0f);
    }
    return 0;
}

}  // namespace

PackedMusicFrame pack_music_frame(const MusicFrame& f) {
    PackedMusicFrame p{};
    for (const SlotRun& run : kSlotRuns) {
        for (std::size_t i = run.first; i < run.first + run.count; ++i) p[i] = pack_slot(run.kind, f[i]);
    }
    return p;
}

MusicFrame unpack_music_frame(const PackedMusicFrame& p) {
    MusicFrame f{};
    for (const SlotRun& run : kSlotRuns) {
        for (std::size_t i = run.first; i < run.first + run.count; ++i) f[i] = unpack_slot(run.kind, p[i]);
    }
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
