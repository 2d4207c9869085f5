#include <gtest/gtest.h>

#include <thread>

#include "ffmpeg_util/media_fixture.h"
#include "video/video_source.h"

namespace nuvra::video {
namespace {

using namespace std::chrono_literals;
using audio::bridge::AudioBridge;
using audio::bridge::PcmBlock;
using test::TestMedia;
constexpr MediaTime kFrame = test::kFrameDuration;

std::unique_ptr<VideoSource> open_clip(const std::string& name, std::shared_ptr<AudioBridge> bridge = nullptr) {
    if (!TestMedia::get().make(name)) return nullptr;
    auto source = open_video_source(OpenRequest{.locator = TestMedia::get().path(name).string()}, {}, std::move(bridge));
    if (!source) ADD_FAILURE() << source.error().text();
    return source ? std::move(*source) : nullptr;
}

// Takes pictures the way the render loop does (never waiting on the lock) until the source ends.
std::vector<FrameRef> play_to_end(VideoSource& source, std::size_t limit = 1000) {
    std::vector<FrameRef> frames;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!source.is_drained() && frames.size() < limit && std::chrono::steady_clock::now() < deadline) {
        if (FrameRef frame = source.pop_frame()) frames.push_back(std::move(frame));
        else std::this_thread::sleep_for(1ms);
    }
    return frames;
}

FrameRef next_picture(VideoSource& source) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (FrameRef frame = source.pop_frame()) return frame;
        std::this_thread::sleep_for(1ms);
    }
    return nullptr;
}

int index_of(const FrameRef& frame) {
    return test::picture_index(frame->planes[0].buffer.data(), frame->planes[0].stride_bytes);
}

TEST(VideoSourceTest, PlaysEveryPictureInOrderAndMarksTheLast) {
    auto source = open_clip("h264.mp4");
    ASSERT_TRUE(source);
    EXPECT_EQ(source->backend_kind(), DecoderBackendKind::Ffmpeg);
    EXPECT_EQ(backend_name(source->backend_kind()), "Ffmpeg");
    EXPECT_EQ(source->facts().width, 160u);
    EXPECT_EQ(source->facts().frame_duration, test::kFrameDuration);
    EXPECT_EQ(decoder_stereo_kind(*source), 0);
    EXPECT_TRUE(source->wait_for_first_picture(5s));
    auto frames = play_to_end(*source);
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(test::kClipFrames));
    for (int i = 0; i < test::kClipFrames; ++i) {
        EXPECT_EQ(frames[i]->timestamp, i * test::kFrameDuration);
        EXPECT_EQ(index_of(frames[i]), i);
        EXPECT_EQ(frames[i]->is_end_of_stream, i == test::kClipFrames - 1);
    }
    EXPECT_EQ(source->block().frames_delivered(), static_cast<std::uint64_t>(test::kClipFrames));
    EXPECT_TRUE(source->block().is_end_of_stream());
    EXPECT_EQ(source->block().last_decoded(), (test::kClipFrames - 1) * test::kFrameDuration);
    EXPECT_EQ(source->block().next_due(), std::nullopt);
    EXPECT_FALSE(source->last_error());
}

struct SeekCase {
    MediaTime target;
    int expected_index;
};

// A precise seek shows the picture whose interval holds the target, B-frames and GOPs of 25 in
// between; the clip's keyframes are at 0, 25 and 50.
TEST(VideoSourceTest, PreciseSeekLandsOnTheRequestedPicture) {
    for (const char* clip : {"h264.mp4", "hevc.mkv", "vp9.mp4"}) {
        auto source = open_clip(clip);
        ASSERT_TRUE(source);
        const auto due = source->block().next_due();
        const MediaTime start = due ? *due : next_picture(*source)->timestamp;
        const SeekCase cases[] = {{37 * kFrame, 37},      {12 * kFrame + 15ms, 12}, {50 * kFrame, 50},
                                  {3 * kFrame, 3},        {0ms, 0},                 {74 * kFrame, 74}};
        for (const auto& c : cases) {
            source->seek(start + c.target);
            FrameRef frame = next_picture(*source);
            ASSERT_TRUE(frame) << clip;
            EXPECT_EQ(index_of(frame), c.expected_index) << clip << " target " << c.target.count();
            EXPECT_EQ(frame->timestamp, start + c.expected_index * kFrame) << clip;
            if (c.expected_index < 74) {
                FrameRef after = next_picture(*source);
                ASSERT_TRUE(after);
                EXPECT_EQ(index_of(after), c.expected_index + 1) << clip;
            }
        }
    }
}

TEST(VideoSourceTest, KeyframeSeekStartsAtTheKeyframeBefore) {
    auto source = open_clip("h264.mp4");
    ASSERT_TRUE(source);
    video_control_set(*source, SetExactStep{false});
    source->seek(37 * kFrame);
    FrameRef frame = next_picture(*source);
    ASSERT_TRUE(frame);
    EXPECT_EQ(index_of(frame), 25);
}

TEST(VideoSourceTest, SeekPastTheEndDeliversTheLastPictureAndSaysUnreachable) {
    auto source = open_clip("h264.mkv");
    ASSERT_TRUE(source);
    source->seek(100 * kFrame);
    auto frames = play_to_end(*source);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(index_of(frames[0]), 74);
    EXPECT_TRUE(frames[0]->is_end_of_stream);
    EXPECT_TRUE(source->is_end_of_stream());
    EXPECT_TRUE(source->take_seek_unreachable());
    EXPECT_FALSE(source->take_seek_unreachable());  // taken once
}

TEST(VideoSourceTest, QueueTakeAndTrimWorkByPosition) {
    auto source = open_clip("h264.mkv");
    ASSERT_TRUE(source);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (source->queued_frames() < 4 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(source->queued_frames(), 4u);  // the queue is bounded
    const MediaTime first = *source->front_timestamp();
    FrameRef trimmed = source->frame_from(first + kFrame / 2);
    ASSERT_TRUE(trimmed);
    EXPECT_EQ(index_of(trimmed), 1);
    EXPECT_EQ(source->queued_frames(), 4u);  // trim removes nothing
    FrameRef taken = source->take_frame_until(first + 2 * kFrame + MediaTime(10));
    ASSERT_TRUE(taken);
    EXPECT_EQ(index_of(taken), 2);
    EXPECT_EQ(*source->front_timestamp(), first + 3 * kFrame);
}

// A reader that takes one picture while the clock runs far ahead (a render loop slower than the
// picture rate) finds the picture due now, not the next one decoded: the worker drops the late
// pictures against the render clock instead of waiting for room behind them.
TEST(VideoSourceTest, WhileTheRenderClockRunsLatePicturesAreDroppedSoTheTakeShowsThePictureDueNow) {
    auto source = open_clip("h264.mkv");
    ASSERT_TRUE(source);
    ASSERT_TRUE(source->wait_for_first_picture(5s));
    const MediaTime start = *source->front_timestamp();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (const int due : {20, 50}) {
        // The clock stands still at the due picture (rate 0), as read by a loop that comes back late.
        source->follow_render_clock(RenderClock{.position = start + due * kFrame, .at = std::chrono::steady_clock::now(),
                                                .speed_permille = 0});
        while (source->front_timestamp().value_or(start) < start + due * kFrame &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        FrameRef taken = source->take_frame_until(start + due * kFrame);
        ASSERT_TRUE(taken) << "due " << due;
        EXPECT_EQ(index_of(taken), due);
    }
    EXPECT_GE(source->block().frames_dropped(), 48u);
    // Without the clock (paused) nothing is dropped and the worker waits for room.
    source->follow_render_clock(std::nullopt);
    const std::uint64_t dropped = source->block().frames_dropped();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(source->block().frames_dropped(), dropped);
    EXPECT_EQ(index_of(next_picture(*source)), 51);
}

// Sound reaches the bridge in time order, and after a seek only blocks of one new window arrive,
// starting at the target.
TEST(VideoSourceTest, AudioReachesTheBridgeInOrderWithTheSeekGeneration) {
    using audio::bridge::BridgeEvent;
    auto bridge = std::make_shared<AudioBridge>();
    auto source = open_clip("h264.mp4", bridge);
    ASSERT_TRUE(source);
    EXPECT_TRUE(source->facts().has_audio);
    auto first = bridge->pop_wait(std::chrono::steady_clock::now() + 5s);
    ASSERT_EQ(first.kind, BridgeEvent::Kind::Entry);
    EXPECT_EQ(first.generation, 0u);
    EXPECT_LE(std::get<PcmBlock>(first.entry->payload).pts, 100ms);

    const MediaTime target = 2s;
    source->seek(target);
    std::optional<std::uint64_t> generation;
    MediaTime last_end{};
    int blocks = 0;
    bool is_ended = false;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!is_ended && std::chrono::steady_clock::now() < deadline) {
        (void)source->pop_frame();  // keep the picture side moving
        auto event = bridge->pop_wait(std::chrono::steady_clock::now() + 5ms);
        is_ended = event.kind == BridgeEvent::Kind::EndOfStream;
        if (event.kind != BridgeEvent::Kind::Entry) continue;
        ASSERT_GT(event.generation, 1u);  // the seek opened a window and the feed closed it
        if (!generation) generation = event.generation;
        ASSERT_EQ(event.generation, *generation);
        const auto& block = std::get<PcmBlock>(event.entry->payload);
        if (blocks == 0) {
            EXPECT_EQ(block.pts, target);
        } else {
            EXPECT_NEAR(static_cast<double>(block.pts.count()), static_cast<double>(last_end.count()), 250.0);
        }
        last_end = block.pts + block.duration();
        ++blocks;
    }
    EXPECT_TRUE(is_ended);
    EXPECT_GT(blocks, 10);
    EXPECT_NEAR(to_seconds(last_end), 3.0, 0.03);
}

class TruncatedClipTest : public ::testing::TestWithParam<std::string> {};

// A cut-off file plays the pictures it has and ends cleanly, or says clearly it cannot open.
TEST_P(TruncatedClipTest, EndsCleanly) {
    ASSERT_TRUE(TestMedia::get().make(GetParam()));
    test::TempDir dir;
    const auto cut = dir.path() / ("cut-" + GetParam());
    test::truncate_copy(TestMedia::get().path(GetParam()), cut, 0.6);
    auto source = open_video_source(OpenRequest{.locator = cut.string()}, {}, std::make_shared<AudioBridge>());
    ASSERT_TRUE(source) << source.error().text();
    auto frames = play_to_end(**source);
    EXPECT_TRUE((*source)->is_drained());
    ASSERT_GT(frames.size(), 10u);
    EXPECT_LT(frames.size(), static_cast<std::size_t>(test::kClipFrames));
    EXPECT_TRUE(frames.back()->is_end_of_stream);
    for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_GT(frames[i]->timestamp, frames[i - 1]->timestamp);
}

INSTANTIATE_TEST_SUITE_P(Containers, TruncatedClipTest, ::testing::Values("h264.mkv", "h264.mp4", "vp9.mkv"),
                         test::clip_test_name);

TEST(VideoSourceTest, OpenFailuresHaveTheirKinds) {
    ASSERT_TRUE(TestMedia::get().make("audio.m4a"));
    auto audio_only = open_video_source(OpenRequest{.locator = TestMedia::get().path("audio.m4a").string()});
    ASSERT_FALSE(audio_only);
    EXPECT_TRUE(audio_only.error().is_source(VideoSourceError::Kind::NoVideoStream));
    EXPECT_EQ(audio_only.error().text(), "no video stream in container");

    ASSERT_TRUE(TestMedia::get().make("still.png"));
    auto still = open_video_source(OpenRequest{.locator = TestMedia::get().path("still.png").string()});
    ASSERT_FALSE(still);
    EXPECT_TRUE(still.error().is_source(VideoSourceError::Kind::StillImage));
    EXPECT_TRUE(still.error().text().starts_with("still-image container (")) << still.error().text();
    EXPECT_TRUE(still.error().text().ends_with("), not a video"));

    auto missing = open_video_source(OpenRequest{.locator = "/nonexistent/film.mkv"});
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is_source(VideoSourceError::Kind::Ffmpeg));
    EXPECT_EQ(missing.error().step_label(), std::optional<std::string>("open input"));
    EXPECT_EQ(missing.error().text(), "open input: No such file or directory");
    EXPECT_EQ(missing.error().to_error().kind, ErrorKind::NotFound);
}

TEST(VideoSourceTest, ClosingWhileTheWorkerWaitsForRoomReturnsPromptly) {
    auto source = open_clip("h264.mkv", std::make_shared<AudioBridge>());
    ASSERT_TRUE(source);
    std::this_thread::sleep_for(100ms);  // the frame queue fills and its producer waits
    const auto started = std::chrono::steady_clock::now();
    source.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST(VideoControlBlockTest, ASkippedStretchIsTakenOnceAndTimestampsStartUnset) {
    VideoControlBlock block;
    EXPECT_EQ(block.next_due(), std::nullopt);
    EXPECT_EQ(block.take_protected_skip(), std::nullopt);
    block.note_protected_skip(kNoMediaTime + MediaTime(1));
    block.note_protected_skip(MediaTime(42));  // a later skip replaces one not taken yet
    EXPECT_EQ(block.take_protected_skip(), MediaTime(42));
    EXPECT_EQ(block.take_protected_skip(), std::nullopt);
    block.publish_next_due(MediaTime::zero());
    EXPECT_EQ(block.next_due(), MediaTime::zero());
}

TEST(VideoSourceTest, DecoderBackendCanBeDrivenDirectly) {
    ASSERT_TRUE(TestMedia::get().make("h264.mp4"));
    auto backend = open_file_backend(OpenRequest{.locator = TestMedia::get().path("h264.mp4").string()}, {});
    ASSERT_TRUE(backend);
    ASSERT_TRUE(decoder_seek(**backend, 60 * kFrame));
    std::vector<MediaTime> timestamps;
    for (;;) {
        auto next = decoder_next_frame(**backend);
        ASSERT_TRUE(next);
        if (std::holds_alternative<EndOfStream>(*next)) break;
        if (auto* frame = std::get_if<ffmpeg_util::DecodedFrame>(&*next)) timestamps.push_back(frame->timestamp);
    }
    ASSERT_EQ(timestamps.size(), 15u);
    EXPECT_EQ(timestamps.front(), 60 * kFrame);
    close_decoder_backend(**backend);
    close_decoder_backend(**backend);  // idempotent
}

}  // namespace
}  // namespace nuvra::video
