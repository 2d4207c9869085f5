// Media dispatch on real files: the hand-over of an open with its first frame, sound player and
// a sound file's whole-track analysis, and the pending-open slot that keeps only the newest generation.
#include <gtest/gtest.h>

#include "app/controllers/media_dispatch.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::app::controllers {
namespace {

using render_loop::load_file::LoadError;
using render_loop::load_file::OpenContext;

OpenHandOver failed(std::uint64_t generation) {
    return {.generation = generation, .path = "x", .result = std::unexpected(LoadError::not_supported_yet("tests"))};
}

TEST(PendingOpenSlot, KeepsOnlyTheNewestGeneration) {
    PendingOpenSlot slot;
    EXPECT_FALSE(slot.take().has_value());
    EXPECT_TRUE(slot.post(failed(2)));
    EXPECT_FALSE(slot.post(failed(1)));  // older than the one held: dropped
    EXPECT_FALSE(slot.post(failed(2)));
    EXPECT_TRUE(slot.post(failed(3)));   // newer: replaces it
    const auto taken = slot.take();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->generation, 3u);
    EXPECT_FALSE(slot.take().has_value());
    EXPECT_TRUE(slot.post(failed(1)));   // an empty slot takes any
}

TEST(MediaDispatch, AVideoComesWithItsFirstFrameAndItsSoundPlayer) {
    test::TempDir dir;
    const auto path = dir.path() / "clip.mkv";
    ASSERT_TRUE(test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25", "-f", "lavfi", "-i", "sine=duration=1", "-t", "1",
                                  "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", path.string()}));
    OpenHandOver hand_over = dispatch_opened_media(path.string(), 7, OpenContext{});
    EXPECT_EQ(hand_over.generation, 7u);
    ASSERT_TRUE(hand_over.result.has_value()) << hand_over.result.error().message();
    ASSERT_TRUE(hand_over.first_frame);
    EXPECT_EQ(hand_over.first_frame->width, 320u);
    ASSERT_TRUE(hand_over.audio.has_value());
    EXPECT_TRUE(hand_over.audio->has_value()) << hand_over.audio->error().text();

    const OpenHandOver missing = dispatch_opened_media((dir.path() / "missing.mkv").string(), 8, OpenContext{});
    ASSERT_FALSE(missing.result.has_value());
    EXPECT_FALSE(missing.first_frame);
    EXPECT_FALSE(missing.audio.has_value());
}

TEST(MediaDispatch, ASoundFileStartsItsWholeTrackAnalysis) {
    test::TempDir dir;
    const auto path = dir.path() / "tone.flac";
    ASSERT_TRUE(test::run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a", "flac", path.string()}));
    OpenHandOver hand_over = dispatch_opened_media(path.string(), 3, OpenContext{});
    ASSERT_TRUE(hand_over.result.has_value()) << hand_over.result.error().message();
    ASSERT_TRUE(std::holds_alternative<render_loop::load_file::OpenedAudioOnly>(hand_over.result->source));
    ASSERT_TRUE(hand_over.timeline.has_value());
    const auto timeline = hand_over.timeline->timeline();
    hand_over.timeline->join();
    EXPECT_FALSE(timeline->is_failed.load());
    EXPECT_TRUE(timeline->is_complete.load());
    // One packed frame per 10 ms of the two seconds.
    EXPECT_NEAR(static_cast<double>(timeline->frame_count()), 200.0, 2.0);
    ASSERT_NE(timeline->frame(0), nullptr);

    // Media that is not only sound gets no timeline worker.
    const auto clip = dir.path() / "clip.mkv";
    ASSERT_TRUE(test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x48:r=25", "-f", "lavfi", "-i", "sine=duration=1", "-t", "1",
                                  "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", clip.string()}));
    const OpenHandOver video = dispatch_opened_media(clip.string(), 4, OpenContext{});
    ASSERT_TRUE(video.result.has_value()) << video.result.error().message();
    EXPECT_FALSE(video.timeline.has_value());
}

}  // namespace
}  // namespace nuvra::app::controllers
