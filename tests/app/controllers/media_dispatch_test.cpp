// Media dispatch on real files: the hand-over of an open with its first frame and sound player,
// and the pending-open slot that keeps only the newest generation.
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

}  // namespace
}  // namespace nuvra::app::controllers
