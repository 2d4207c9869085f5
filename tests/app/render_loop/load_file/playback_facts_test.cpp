// Track ranges of playlist entries, the preferred audio track by language and the cadence
// summary of frame times.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/render_loop/load_file/playback_facts.h"

namespace nuvra::app::render_loop::load_file {
namespace {

using playlist::ClipRange;
using playlist::ClipTime;

playlist::PlaylistEntry track(const std::string& path, std::uint64_t start, std::optional<std::uint64_t> stop) {
    playlist::PlaylistEntry entry = playlist::make_entry(path);
    entry.clip = ClipRange{.start = {start, 0}, .stop = stop ? std::optional(ClipTime{*stop, 0}) : std::nullopt};
    return entry;
}

MediaTime s(std::int64_t seconds) { return MediaTime(seconds * 10'000'000); }

TEST(TrackRange, AbuttingTracksOfOneFileRunOnToTheLastOnesStop) {
    std::vector<playlist::PlaylistEntry> list{track("/m/album.flac", 0, 60), track("/m//album.flac", 60, 120),
                                              track("/m/album.flac", 120, 200), track("/m/other.flac", 200, 300)};
    EXPECT_EQ(runs_on_into_next(list, 0), (RunOn{true, 1}));
    EXPECT_EQ(track_range(list, 0), (TrackRange{.start = s(0), .stop = s(60), .run_end = s(200)}));
    EXPECT_EQ(track_range(list, 2), (TrackRange{.start = s(120), .stop = s(200), .run_end = s(200)}));
    EXPECT_EQ(runs_on_into_next(list, 2), (RunOn{false, 3}));
    EXPECT_EQ(runs_on_into_next(list, 9), (RunOn{}));
    EXPECT_EQ(track_range(list, 9), std::nullopt);

    // A gap of a millisecond, other editions, or an open end stop the run.
    list[1].clip->start.nanos = 1'000'000;
    EXPECT_EQ(track_range(list, 0)->run_end, s(60));
    list[1].clip->start.nanos = 0;
    list[1].title_selection = media_title::MatroskaEdition{};
    EXPECT_FALSE(runs_on_into_next(list, 0).runs_on);
    EXPECT_EQ(track_range({list.data() + 3, 1}, 0)->run_end, s(300));
    const std::vector<playlist::PlaylistEntry> open{track("/m/a.flac", 5, std::nullopt)};
    EXPECT_EQ(track_range(open, 0), (TrackRange{.start = s(5)}));
    playlist::PlaylistEntry plain = playlist::make_entry("/m/a.flac");
    EXPECT_EQ(track_range({&plain, 1}, 0), std::nullopt);
}

TEST(TrackRange, AHugeStartSaturates) {
    EXPECT_EQ(clip_time_ticks({std::numeric_limits<std::uint64_t>::max() / 2, 0}), MediaTime::max());
    EXPECT_EQ(clip_time_ticks({1, 500}), MediaTime(10'000'005));
}

TEST(PreferredAudioTrack, TheFirstTrackInThePreferredLanguageIsChosenUnlessItPlays) {
    const std::vector<AudioTrackTag> german_english{{"ger", 1}, {"eng", 2}};
    const std::vector<AudioTrackTag> english_variants{{"en-US", 3}, {"en-GB", 4}};
    const std::vector<AudioTrackTag> untagged{{"", 5}, {"", 6}};
    struct Case {
        const std::vector<AudioTrackTag>* tracks;
        std::uint64_t playing;
        std::string code;
        std::optional<std::uint64_t> picked;
    };
    for (const Case& c : {Case{&german_english, 1, preferred_audio_code("auto", "en"), 2},
                          Case{&german_english, 2, "en", std::nullopt}, Case{&german_english, 2, "de", 1},
                          Case{&english_variants, 4, "en", 3}, Case{&untagged, 5, "en", std::nullopt},
                          Case{&german_english, 1, "", std::nullopt}, Case{&german_english, 1, "auto", std::nullopt}})
        EXPECT_EQ(pick_preferred_audio_track(*c.tracks, c.playing, c.code), c.picked) << c.code << " " << c.playing;
}

TEST(CadenceSummary, PercentilesInterpolateBetweenSortedSamples) {
    EXPECT_EQ(summarize_cadence({}), std::nullopt);
    EXPECT_EQ(summarize_cadence({7.0f}), (CadenceSummary{1, 7, 7, 7, 7}));
    const auto two = summarize_cadence({20.0f, 10.0f});
    ASSERT_TRUE(two);
    EXPECT_EQ(two->count, 2u);
    EXPECT_FLOAT_EQ(two->p50, 15.0f);
    EXPECT_FLOAT_EQ(two->p95, 19.5f);
    EXPECT_FLOAT_EQ(two->p99, 19.9f);
    EXPECT_FLOAT_EQ(two->max, 20.0f);
    // Negative values sort before positive ones and a NaN goes to the end.
    const auto odd = summarize_cadence({std::nanf(""), 5.0f, 3.0f, -1.0f});
    ASSERT_TRUE(odd);
    EXPECT_FLOAT_EQ(odd->p50, 4.0f);
    EXPECT_TRUE(std::isnan(odd->max));
}

}  // namespace
}  // namespace nuvra::app::render_loop::load_file
