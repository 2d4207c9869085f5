// The decisions around the render loop's audio player: the road each source's sound takes, the
// audio source a rebuild opens, the passthrough format of a track, the packed format word, the
// fed player's layout correction and the settling of the audio delay.
#include <gtest/gtest.h>

#include "app/render_loop/fed_audio/fed_audio.h"

namespace nuvra::app::render_loop::fed_audio {
namespace {

using audio::BitstreamFormat;
using audio::OutputLayout;
using namespace std::chrono_literals;

TEST(FedAudio, EachSourceTakesItsRoad) {
    struct Case {
        SourceOrigin origin;
        bool external;
        AudioRoad road;
    };
    const Case cases[] = {
        {SourceOrigin::Stream, false, AudioRoad::Fed},      {SourceOrigin::Disc, false, AudioRoad::Fed},
        {SourceOrigin::LocalVideo, false, AudioRoad::Own},  {SourceOrigin::SoundFile, false, AudioRoad::Own},
        {SourceOrigin::Stream, true, AudioRoad::Own},       {SourceOrigin::Disc, true, AudioRoad::Own},
    };
    for (const Case& c : cases)
        EXPECT_EQ(audio_road(c.origin, c.external), c.road) << static_cast<int>(c.origin) << " external " << c.external;
}

TEST(FedAudio, AnExternalFileIsChosenOnlyInsideTheList) {
    const std::vector<std::string> files{"/m/film.en.ac3", "/m/film.de.ac3"};
    const auto chosen = choose_audio_source(true, 1, files, std::nullopt, 1);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, (AudioSourceChoice{.external = true, .index = 1, .resume_mode = 1, .path = "/m/film.de.ac3"}));

    const AudioSourceChoice current{.track = 3, .format = 2};
    EXPECT_EQ(choose_audio_source(true, 2, files, current, 1), current);  // past the list: the current choice
    EXPECT_EQ(choose_audio_source(false, 0, files, current, 1), current);
    EXPECT_EQ(choose_audio_source(true, 5, files, std::nullopt, 1), std::nullopt);
}

audio::decoder::AudioTrackInfo track(std::int64_t key, std::int32_t rate, std::int32_t channels,
                                     std::optional<BitstreamFormat> format) {
    return {.key = key, .sample_rate = rate, .channels = channels, .bitstream_format = format};
}

TEST(FedAudio, PassthroughFormatOfEachTrack) {
    const std::vector<audio::decoder::AudioTrackInfo> tracks{
        track(1, 48000, 6, BitstreamFormat::Ac3),      track(2, 48000, 6, BitstreamFormat::Eac3),
        track(3, 48000, 6, BitstreamFormat::DtsCore),  track(4, 96000, 6, BitstreamFormat::DtsHdHra),
        track(5, 48000, 8, BitstreamFormat::DtsHdMa),  track(6, 48000, 8, BitstreamFormat::TrueHd),
        track(7, 44100, 8, BitstreamFormat::TrueHd),   track(8, 48000, 2, std::nullopt),
        track(9, 0, 6, BitstreamFormat::Ac3),          track(10, 2'000'000'000, 2, BitstreamFormat::Eac3),
    };
    struct Case {
        std::uint64_t id;
        bool passthrough;
        PassthroughFormat format;
    };
    const Case cases[] = {
        {1, false, PassthroughOff{}},
        {1, true, BitstreamOutput{BitstreamFormat::Ac3, 48000, 48000, 6, 2}},
        {2, true, BitstreamOutput{BitstreamFormat::Eac3, 192000, 48000, 6, 2}},
        {3, true, BitstreamOutput{BitstreamFormat::DtsCore, 48000, 48000, 6, 2}},
        {4, true, BitstreamOutput{BitstreamFormat::DtsHdHra, 192000, 96000, 6, 2}},
        {5, true, BitstreamOutput{BitstreamFormat::DtsHdMa, 192000, 48000, 8, 8}},
        {6, true, BitstreamOutput{BitstreamFormat::TrueHd, 192000, 48000, 8, 8}},
        {7, true, BitstreamOutput{BitstreamFormat::TrueHd, 176400, 44100, 8, 8}},
        {8, true, TrackNotFound{}},   // a codec that cannot pass through
        {9, true, TrackNotFound{}},   // no sample rate
        {42, true, TrackNotFound{}},  // not in the list
        {10, true, BitstreamOutput{BitstreamFormat::Eac3, 0xFFFF'FFFFu, 2'000'000'000, 2, 2}},  // fourfold clamped
    };
    for (const Case& c : cases) EXPECT_EQ(passthrough_format_for_track(tracks, c.id, c.passthrough), c.format) << "track " << c.id;
}

TEST(FedAudio, PlayerFormatCodePacksTheModeOrTheDecodedTrack) {
    EXPECT_EQ(player_format_code({.bitstream = BitstreamFormat::DtsCore, .format_word = 48000}), (2ull << 32) | 48000u);
    EXPECT_EQ(player_format_code({.codec_kind = 1, .state = 6}), (255ull << 32) | (1u << 8) | 6u);
    EXPECT_EQ(player_format_code({.state = 2}), (255ull << 32) | (255u << 8) | 2u);
    EXPECT_EQ(codec_kind_of(track(1, 48000, 6, BitstreamFormat::TrueHd)), std::optional<std::uint8_t>(5));
    EXPECT_EQ(codec_kind_of(track(1, 48000, 2, std::nullopt)), std::nullopt);
}

TEST(FedAudio, LayoutCorrectionWhenTheMeasuredChannelsImplyAnotherLayout) {
    struct Case {
        const char* what;
        int built_for;
        OutputLayout built;
        int measured, endpoint;
        bool due;
    };
    const Case cases[] = {
        {"5.1 announced as stereo, measured 6 on a 5.1 endpoint", 6, OutputLayout::Stereo, 6, 6, true},
        {"measured 8 on a 7.1 endpoint, built 5.1", 6, OutputLayout::Surround51, 8, 8, true},
        {"already the layout the count implies", 6, OutputLayout::Surround51, 6, 6, false},
        {"a stereo endpoint carries stereo either way", 6, OutputLayout::Stereo, 6, 2, false},
        {"built for fewer than six channels", 2, OutputLayout::Stereo, 6, 6, false},
        {"nothing measured yet", 6, OutputLayout::Stereo, 0, 6, false},
        {"measured stereo", 8, OutputLayout::Surround71, 2, 8, false},
    };
    for (const Case& c : cases) EXPECT_EQ(layout_correction_due(c.built_for, c.built, c.measured, c.endpoint), c.due) << c.what;
}

TEST(FedAudio, TheDelaySettlesOnce200msAfterItsLastChange) {
    using Clock = DelaySettle::Clock;
    DelaySettle settle;
    const Clock::time_point t0{};
    EXPECT_EQ(settle.step(t0, 0), 0);  // the delay a player opens with is in effect at once
    EXPECT_EQ(settle.step(t0 + 10ms, 40), std::nullopt);
    EXPECT_EQ(settle.step(t0 + 80ms, 60), std::nullopt);
    EXPECT_EQ(settle.step(t0 + 150ms, 80), std::nullopt);
    EXPECT_EQ(settle.step(t0 + 349ms, 80), std::nullopt);  // 200 ms after the last change, not the first
    EXPECT_EQ(settle.step(t0 + 350ms, 80), 80);
    EXPECT_EQ(settle.step(t0 + 400ms, 80), 80);
}

}  // namespace
}  // namespace nuvra::app::render_loop::fed_audio
