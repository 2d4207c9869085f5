// The structure pass's stages on hand-made frames and onset lists.
#include <gtest/gtest.h>

#include "audio/analysis/harmony/harmony.h"
#include "audio/analysis/rhythm/rhythm.h"
#include "audio/analysis/structure/structure.h"

namespace nuvra::audio::analysis {
namespace {

std::vector<StructureFrame> quiet_frames(std::size_t n) {
    StructureFrame f{};
    f.fill(0.0f);
    for (std::size_t j = 0; j < 8; ++j) f[j] = -96.0f;
    f[kColLevel] = -96.0f;
    return std::vector<StructureFrame>(n, f);
}

TEST(StructurePass, TooFewFramesGiveTheEmptyResultWithFourBeatsPerBar) {
    const TrackStructure s = structure::analyze_structure(quiet_frames(399));
    EXPECT_TRUE(s.beats.empty());
    EXPECT_TRUE(s.sections.empty());
    EXPECT_FALSE(s.bpm);
    EXPECT_EQ(s.beats_per_bar, 4u);
    EXPECT_EQ(s.dynamic_range_db, 0.0f);
    const TrackStructure ran = structure::analyze_structure(quiet_frames(400));
    EXPECT_EQ(ran.beats.size(), 8u);  // the 50-frame grid of an unclear tempo
    EXPECT_EQ(ran.downbeats, (std::vector<std::uint64_t>{0, 4}));
    EXPECT_EQ(ran.sections.size(), 1u);
}

TEST(StructurePass, DynamicRangeUsesFramesAboveMinus90) {
    auto frames = quiet_frames(500);
    for (std::size_t i = 0; i < 10; ++i) frames[i][kColLevel] = -50.0f + static_cast<float>(i);
    EXPECT_FLOAT_EQ(structure::dynamic_range_db(frames), 8.0f - 1.0f);  // sorted indices 8 and 1
    EXPECT_EQ(structure::dynamic_range_db(quiet_frames(500)), 0.0f);
}

TEST(Rhythm, OnsetPeaksNeedOneAndALocalMaximum) {
    EXPECT_EQ(rhythm::pick_onset_peaks(std::vector<float>{0.5f, 1.2f, 1.2f, 0.3f}), (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(rhythm::pick_onset_peaks(std::vector<float>{0.5f, 1.0f, 1.0f}), (std::vector<std::uint64_t>{1}));
    EXPECT_TRUE(rhythm::pick_onset_peaks(std::vector<float>{0.5f, 0.99f, 0.2f}).empty());
    EXPECT_TRUE(rhythm::pick_onset_peaks(std::vector<float>{0.5f, 2.0f}).empty());
}

TEST(Rhythm, SixteenthSlotsTileTheBeats) {
    const std::vector<double> beats{100, 140, 180};
    // q = 10 for each beat; slot 0 of beat 1 starts at 140 - 5.
    struct Case {
        std::uint64_t onset;
        std::size_t slot;  // index into the pattern of beats 0..2
    };
    for (const Case c : {Case{145, 5}, Case{135, 4}, Case{134, 3}, Case{214, 11}, Case{95, 0}}) {
        const std::vector<std::uint64_t> onsets{c.onset};
        const auto pattern = rhythm::sixteenth_onset_pattern(onsets, beats, 0, 3, 40.0);
        ASSERT_EQ(pattern.size(), 12u);
        for (std::size_t s = 0; s < 12; ++s) EXPECT_EQ(pattern[s], s == c.slot ? 1 : 0) << "onset " << c.onset;
    }
    EXPECT_TRUE(rhythm::sixteenth_onset_pattern({}, beats, 2, 2, 40.0).empty());
}

TEST(Rhythm, SyncopationOfALateNoteBeforeASilentDownbeat) {
    const std::vector<double> beats{0, 40, 80, 120, 160, 200, 240, 280};
    const std::vector<std::uint64_t> downbeats{0, 4};
    const std::vector<std::uint64_t> onsets{140};  // slot 14 of the first bar
    const auto bars = rhythm::bar_rhythm(onsets, beats, downbeats, 4, true);
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0].syncopation_valid, 1u);
    EXPECT_FLOAT_EQ(bars[0].syncopation, 0.75f);
    EXPECT_FLOAT_EQ(bars[0].onset_density, 0.25f);
    EXPECT_FLOAT_EQ(bars[0].local_tempo_bpm, 150.0f);
    const auto unclear = rhythm::bar_rhythm(onsets, beats, downbeats, 4, false);
    EXPECT_EQ(unclear[0].syncopation_valid, 0u);
    EXPECT_EQ(unclear[0].local_tempo_valid, 0u);
}

TEST(Rhythm, LeadInAndRingOffFromQuietEnds) {
    auto frames = quiet_frames(2000);
    for (std::size_t i = 300; i < 1900; ++i) frames[i][kColLevel] = -20.0f;
    const std::vector<Section> sections{{0, 2000, 0, 1.0f, SectionKind::Regular}};
    const auto quiet = rhythm::find_pauses(frames, sections, rhythm::fixed_beat_grid(2000));
    ASSERT_TRUE(quiet.lead_in);
    EXPECT_EQ(*quiet.lead_in, (FrameRange{0, 300}));
    ASSERT_TRUE(quiet.ring_off);
    EXPECT_EQ(*quiet.ring_off, (FrameRange{1900, 2000}));
    EXPECT_TRUE(quiet.pauses.empty());
}

TEST(Rhythm, BuildsFromThePreviousSectionsBars) {
    std::vector<double> beats;
    for (int i = 0; i < 48; ++i) beats.push_back(50.0 * i);
    std::vector<std::uint64_t> downbeats;
    for (std::uint64_t k = 0; k < 48; k += 4) downbeats.push_back(k);
    const std::vector<Section> sections{{0, 1200, 0, 0.25f, SectionKind::Regular},
                                        {1200, 2400, 1, 0.5f, SectionKind::Regular},  // exactly +0.25: no build
                                        {2400, 2500, 2, 0.9f, SectionKind::Regular}};
    auto frames = quiet_frames(2500);
    for (std::size_t i = 0; i < 2500; ++i) frames[i][kColBrightness] = static_cast<float>(i / 200) * 0.1f;
    rhythm::BuildDetector detector(sections, downbeats, beats, {}, frames, frames.size(), 50.0);
    auto build = detector.next();
    ASSERT_TRUE(build);
    EXPECT_EQ(build->section, 2u);
    ASSERT_EQ(build->fill.size(), 16u);  // six bars before: the last four lead in
    EXPECT_EQ(build->fill[0], 0.0f);
    EXPECT_NEAR(build->brightening, 0.1f, 1e-5f);
    EXPECT_FALSE(detector.next());
    EXPECT_FALSE(detector.next());
}

TEST(Harmony, KeyOfTheMajorProfileAndNoKeyWithoutPitch) {
    const std::array<float, 12> c_major{6.35f, 2.23f, 3.48f, 2.33f, 4.38f, 4.09f, 2.52f, 5.19f, 2.39f, 3.66f, 2.29f, 2.88f};
    EXPECT_NEAR(harmony::key_correlation(c_major, 0, 0), 1.0f, 1e-5f);
    auto frames = quiet_frames(100);
    for (auto& f : frames) {
        for (std::size_t c = 0; c < 12; ++c) f[kColChroma + c] = c_major[c] / 6.35f;
    }
    const SectionKey key = harmony::section_key(frames, Section{0, 100, 0, 1.0f, SectionKind::Regular});
    EXPECT_EQ(key.tonic, 0);
    EXPECT_EQ(key.mode, 0);
    EXPECT_GT(key.strength, 0.0f);
    const SectionKey none = harmony::section_key(quiet_frames(100), Section{0, 100, 0, 1.0f, SectionKind::Regular});
    EXPECT_EQ(none.mode, 2);
    EXPECT_TRUE(harmony::find_modulations(frames, std::vector<Section>{{0, 100, 0, 1.0f, SectionKind::Regular}},
                                          std::vector<SectionKey>{key})
                    .empty());
}

TEST(Harmony, ChordChangesSnapToBeatsOnce) {
    auto frames = quiet_frames(600);
    for (std::size_t i = 0; i < 600; ++i) {
        const bool second = i >= 300;
        frames[i][kColChroma + (second ? 6 : 0)] = 1.0f;  // C, then F#
        frames[i][kColChroma + (second ? 10 : 4)] = 0.8f;
    }
    const auto beats = rhythm::fixed_beat_grid(600);
    EXPECT_EQ(harmony::find_chord_changes(frames, beats), (std::vector<std::uint64_t>{6}));
    auto steady = quiet_frames(600);
    for (auto& f : steady) f[kColChroma] = 1.0f;
    EXPECT_TRUE(harmony::find_chord_changes(steady, beats).empty());
}

}  // namespace
}  // namespace nuvra::audio::analysis
