// The music frame: 151 values that describe 10 ms of sound (a 64-band log spectrum with a pan per
// band, chroma, four flux bands, loudness, brightness, flatness, width, melody and bass pitch).
// `MusicFrame` holds the values as floats; `PackedMusicFrame` is the fixed lossy byte form in
// which the whole-track timeline stores them and the live records carry them, so producers and
// readers must go through `pack_music_frame` and `unpack_music_frame`. Pure values; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace nuvra::audio::analysis {

inline constexpr std::size_t kMusicFrameSlots = 151;
inline constexpr std::size_t kBandCount = 64;

// Slot numbers.
inline constexpr std::size_t kSlotBandLevel = 0;    // 64 band levels, dB (-96 silence .. 0)
inline constexpr std::size_t kSlotBandPan = 64;     // 64 pans, -1 all left .. +1 all right
inline constexpr std::size_t kSlotChroma = 128;     // 12 pitch classes from C, 0..1
inline constexpr std::size_t kSlotFlux = 140;       // flux: all, low, middle, high
inline constexpr std::size_t kSlotLevel = 144;      // RMS level, dB
inline constexpr std::size_t kSlotBrightness = 145;
inline constexpr std::size_t kSlotFlatness = 146;
inline constexpr std::size_t kSlotWidth = 147;
inline constexpr std::size_t kSlotMelody = 148;     // MIDI note, 0 none
inline constexpr std::size_t kSlotMelodyConfidence = 149;
inline constexpr std::size_t kSlotBass = 150;       // MIDI note, 0 none

// Analysis time: 100 frames per second at 48 kHz.
inline constexpr std::uint32_t kAnalysisRateHz = 48'000;
inline constexpr std::uint32_t kHopSamples = 480;
// One packed level step, 96 / 255 dB, as the store's 32-bit factor.
inline constexpr float kLevelStepDb = 0.3764706f;

using MusicFrame = std::array<float, kMusicFrameSlots>;
using PackedMusicFrame = std::array<std::uint8_t, kMusicFrameSlots>;

PackedMusicFrame pack_music_frame(const MusicFrame& frame);
MusicFrame unpack_music_frame(const PackedMusicFrame& packed);

// The frame used before any sound was analysed: band levels and loudness -96 dB, everything else 0.
MusicFrame silent_music_frame();

// Reads of single bytes with the unpacking formulas.
inline float level_from_byte(std::uint8_t b) { return static_cast<float>(b) * kLevelStepDb - 96.0f; }
float flux_from_byte(std::uint8_t b);

// Band i spans 30 * 533.3333^(i/64) Hz to 30 * 533.3333^((i+1)/64) Hz, measured on the bins of a
// 4,096-point spectrum of 48 kHz sound (first and last bin inclusive).
struct BandBins {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};
std::array<BandBins, kBandCount> music_band_table();
// Band centre, Hz.
float band_centre_hz(std::size_t band);

// The bands whose centres lie in a flux channel's range (0 all, 1 below 180 Hz, 2 from 180 Hz to
// below 5 kHz, 3 from 5 kHz): [first, end).
struct BandSpan {
    std::size_t first = 0;
    std::size_t end = 0;
};
BandSpan flux_channel_bands(std::size_t channel);

}  // namespace nuvra::audio::analysis
