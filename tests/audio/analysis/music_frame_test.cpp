// The packed music frame's transfer functions, the band table and the shared structure helpers.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/analysis/music_frame.h"
#include "audio/analysis/structure_records.h"

namespace nuvra::audio::analysis {
namespace {

struct SlotCase {
    std::size_t slot;
    float value;
    std::uint8_t byte;
    float unpacked;
};

TEST(MusicFrame, SlotsPackAndUnpackWithTheirTransferFunctions) {
    const SlotCase cases[] = {
        {kSlotBandLevel, -96.0f, 0, -96.0f},
        {kSlotBandLevel + 3, -120.0f, 0, -96.0f},
        {kSlotLevel, 0.0f, 255, 255 * kLevelStepDb - 96.0f},
        {kSlotLevel, 6.0f, 255, 255 * kLevelStepDb - 96.0f},
        {kSlotBandPan, -1.0f, static_cast<std::uint8_t>(-127), -1.0f},
        {kSlotBandPan + 5, 0.5f, 64, 64.0f / 127.0f},
        {kSlotFlux, 0.0f, 0, 0.0f},
        {kSlotFlux + 1, 1.0f, 32, 1.0f},
        {kSlotFlux + 2, -3.0f, 0, 0.0f},
        {kSlotMelody, 36.0f, 1, 36.0f},
        {kSlotMelody, 35.0f, 1, 36.0f},
        {kSlotMelody, 0.0f, 0, 0.0f},
        {kSlotMelody, 100.0f, 255, 99.5f},
        {kSlotBass, 24.125f, 2, 24.25f},
        {kSlotChroma + 11, 1.0f, 255, 1.0f},
        {kSlotBrightness, 0.5f, 128, 128.0f / 255.0f},
    };
    for (const SlotCase& c : cases) {
        MusicFrame frame = silent_music_frame();
        frame[c.slot] = c.value;
        const PackedMusicFrame packed = pack_music_frame(frame);
        EXPECT_EQ(packed[c.slot], c.byte) << "slot " << c.slot << " value " << c.value;
        EXPECT_FLOAT_EQ(unpack_music_frame(packed)[c.slot], c.unpacked) << "slot " << c.slot;
    }
}

TEST(MusicFrame, UnpackingThenPackingKeepsEveryByteButTheUnusedPan) {
    PackedMusicFrame bytes{};
    for (std::size_t i = 0; i < kMusicFrameSlots; ++i) bytes[i] = static_cast<std::uint8_t>((i * 37 + 11) % 256);
    bytes[kSlotBandPan + 2] = static_cast<std::uint8_t>(-128);
    PackedMusicFrame again = pack_music_frame(unpack_music_frame(bytes));
    EXPECT_EQ(again[kSlotBandPan + 2], static_cast<std::uint8_t>(-127));
    again[kSlotBandPan + 2] = bytes[kSlotBandPan + 2];
    EXPECT_EQ(again, bytes);
    EXPECT_NEAR(unpack_music_frame(bytes)[kSlotBandPan + 2], -1.0079f, 1e-4f);
}

TEST(MusicFrame, BandTableFollowsTheLogSpacing) {
    const auto table = music_band_table();
    EXPECT_EQ(table[0].first, 3u);
    EXPECT_EQ(table[0].last, 3u);
    EXPECT_EQ(table[63].first, 1238u);
    EXPECT_EQ(table[63].last, 1364u);
    for (std::size_t b : {0u, 5u, 15u, 17u, 19u}) EXPECT_EQ(table[b].first, table[b].last) << b;
    EXPECT_LT(table[16].first, table[16].last);
    EXPECT_EQ(flux_channel_bands(1).end, 18u);
    EXPECT_EQ(flux_channel_bands(2).first, 18u);
    EXPECT_EQ(flux_channel_bands(2).end, 52u);
    EXPECT_EQ(flux_channel_bands(3).first, 52u);
}

TEST(StructureRecords, MedianBeatIntervalIsTheUpperMedian) {
    EXPECT_EQ(median_beat_interval(std::vector<double>{10.0}), 50.0);
    EXPECT_EQ(median_beat_interval(std::vector<double>{}), 50.0);
    EXPECT_EQ(median_beat_interval(std::vector<double>{0, 50, 110}), 60.0);
    EXPECT_EQ(median_beat_interval(std::vector<double>{5, 42}), 37.0);
}

}  // namespace
}  // namespace nuvra::audio::analysis
