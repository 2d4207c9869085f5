// Onset picking in the whole-track tracker and the live picker, and the loudness reference.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/analysis/onsets/onsets.h"

namespace nuvra::audio::analysis::onsets {
namespace {

// A silent frame whose flux bytes hold `flux` in every channel (packed as the store does).
PackedMusicFrame flux_frame(float flux, std::uint8_t level = 0) {
    MusicFrame f = silent_music_frame();
    for (std::size_t c = 0; c < 4; ++c) f[kSlotFlux + c] = flux;
    PackedMusicFrame p = pack_music_frame(f);
    p[kSlotLevel] = level;
    return p;
}

std::vector<OnsetEvent> track(const std::vector<float>& flux) {
    OnsetTracker tracker;
    for (float v : flux) tracker.detect_onsets(flux_frame(v));
    tracker.decide_remaining();
    std::vector<OnsetEvent> all0;
    for (const OnsetEvent& e : tracker.pending_events) {
        if (e.channel == 0) all0.push_back(e);
    }
    return all0;
}

TEST(OnsetTracker, ConstantFluxHasNoOnsets) { EXPECT_TRUE(track(std::vector<float>(300, 5.0f)).empty()); }

TEST(OnsetTracker, SpikesRespectTheRefractoryPeriod) {
    struct Case {
        std::size_t gap;
        std::size_t onsets;
    };
    for (const Case c : {Case{4, 1}, Case{5, 2}}) {
        std::vector<float> flux(300, 0.0f);
        flux[100] = 20.0f;
        flux[100 + c.gap] = 20.0f;
        const auto events = track(flux);
        ASSERT_EQ(events.size(), c.onsets) << "gap " << c.gap;
        EXPECT_EQ(events[0].frame, 100u);
        EXPECT_FLOAT_EQ(events[0].strength, 1.0f);
        EXPECT_FALSE(events[0].transient);  // band levels stay silent
    }
}

TEST(OnsetTracker, EqualNeighboursGiveTheEarlierFrameAndSmallRisesNone) {
    std::vector<float> flux(200, 0.0f);
    flux[80] = flux[81] = 8.0f;
    auto events = track(flux);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].frame, 80u);
    std::vector<float> small(200, 0.0f);
    small[80] = 1.0f;  // a rise of exactly 1.0 above the median is not an onset
    EXPECT_TRUE(track(small).empty());
}

TEST(LevelHistogram, ReferenceIsTheNinetyFifthPercentileOfLoudFrames) {
    LevelHistogram h;
    for (int i = 0; i < 49; ++i) h.add(200);
    EXPECT_EQ(h.reference_db(), -12.0f);
    h.add(200);
    EXPECT_FLOAT_EQ(h.reference_db(), 200 * kLevelStepDb - 96.0f);
    LevelHistogram quiet;
    for (int i = 0; i < 500; ++i) quiet.add(10);  // -92 dB, below the -70 dB gate
    EXPECT_EQ(quiet.reference_db(), -12.0f);
}

TEST(LiveOnsetPicker, DecidesTheSpikeOneFrameLate) {
    LiveOnsetPicker picker;
    std::vector<std::array<float, 4>> out;
    for (int i = 0; i < 40; ++i) out.push_back(picker.push(flux_frame(i == 20 ? 20.0f : 0.0f)));
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(out[i][0], i == 21 ? 1.0f : 0.0f) << i;
    }
}

}  // namespace
}  // namespace nuvra::audio::analysis::onsets
