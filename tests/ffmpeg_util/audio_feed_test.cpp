#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "ffmpeg_util/audio_feed.h"
#include "ffmpeg_util/media_fixture.h"
#include "ffmpeg_util/media_input.h"

namespace nuvra::ffmpeg_util {
namespace {

using audio::bridge::AudioBridge;
using audio::bridge::PcmBlock;

TEST(AudioFeedTest, DecodesTheLatchedStreamIntoContinuousBlocks) {
    ASSERT_TRUE(test::TestMedia::get().make("audio.m4a"));
    auto input = open_input(test::TestMedia::get().path("audio.m4a").string());
    ASSERT_TRUE(input);
    AudioBridge bridge;
    AudioFeed feed;
    AvPacketPtr packet = make_packet();
    while (read_packet(*input, packet.get())) {
        if (!audio_feed_latch_stream(feed, *input->format_context(), packet->stream_index)) continue;
        audio_feed_open(feed, bridge, *input->format_context()->streams[packet->stream_index], *packet);
    }
    audio_feed_send_packet(feed, bridge);
    EXPECT_EQ(feed.latched_stream, 0);
    EXPECT_EQ(bridge.feed_errors(), 0u);

    MediaTime expected_pts{};
    std::size_t frames = 0;
    bool first = true;
    EXPECT_TRUE(bridge.status().is_end_of_stream);
    while (auto entry = bridge.try_pop_pcm()) {
        const PcmBlock& block = *entry;
        EXPECT_EQ(block.sample_rate_hz, 48000u);
        EXPECT_EQ(block.channels, 2u);
        if (!first) {
            EXPECT_NEAR(static_cast<double>(block.pts.count()), static_cast<double>(expected_pts.count()), 250.0);
        }
        first = false;
        expected_pts = block.pts + block.duration();
        frames += block.frame_count();
    }
    // Two seconds of sound at 48 kHz, give or take the codec's priming.
    EXPECT_NEAR(static_cast<double>(frames), 96000.0, 2048.0);
}

TEST(AudioFeedTest, SelectionByIndexSkipsOtherStreams) {
    ASSERT_TRUE(test::TestMedia::get().make("h264.mkv"));
    auto input = open_input(test::TestMedia::get().path("h264.mkv").string());
    ASSERT_TRUE(input);
    AudioFeed feed;
    audio_feed_reselect(feed, AudioFeedSelection{.mode = AudioStreamSelection::ByIndex, .stream_index = 0});
    EXPECT_FALSE(audio_feed_latch_stream(feed, *input->format_context(), 0));  // video, not audio
    audio_feed_reselect(feed, AudioFeedSelection{.mode = AudioStreamSelection::Default, .format_code = 1});
    EXPECT_FALSE(audio_feed_latch_stream(feed, *input->format_context(), 1));  // AAC is not AC-3
    audio_feed_reselect(feed, AudioFeedSelection{});
    EXPECT_TRUE(audio_feed_latch_stream(feed, *input->format_context(), 1));
    EXPECT_FALSE(audio_feed_latch_stream(feed, *input->format_context(), 0));
}

}  // namespace
}  // namespace nuvra::ffmpeg_util
