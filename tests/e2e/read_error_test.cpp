// A video whose file ends mid-way through its data: the pictures before the damage play, the
// read error is reported, and playback ends there as at the end of the file.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e/program_run.h"
#include "support/run_tool.h"

namespace nuvra::test {
namespace {

TEST(ReadError, AClipCutOffMidWayPlaysToTheCutAndEnds) {
    TempDir media;
    const fs::path whole = media.path() / "whole.mp4";
    // The index at the front names samples past the cut, so reading them fails.
    ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25", "-t", "6", "-pix_fmt", "yuv420p", "-c:v",
                            "libx264", "-preset", "ultrafast", "-g", "25", "-movflags", "+faststart", whole.string()}));
    const fs::path clip = media.path() / "cut.mp4";
    fs::copy_file(whole, clip);
    fs::resize_file(clip, fs::file_size(whole) / 2);

    WindowedRun run;
    run.start(R"({"output_mode_windowed": "mono-left", "playlist_end": "stop", "window_x": 100, "window_y": 100, "window_w": 640, "window_h": 360})",
              {clip.string()});
    ASSERT_TRUE(run.window) << read_text(run.log);
    ASSERT_TRUE(wait_for_text(run.log, "video: first-frame PTS", 30s)) << read_text(run.log);
    ASSERT_TRUE(wait_for_text(run.log, "decoder read error: ", 20s)) << read_text(run.log);
    ASSERT_TRUE(wait_for_text(run.log, "playlist: past its last entry - returning to StartScreen", 20s))
        << read_text(run.log);
    const std::string log = read_text(run.log);
    // Once, and only after pictures had played.
    EXPECT_EQ(log.find("decoder read error: "), log.rfind("decoder read error: ")) << log;
    EXPECT_EQ(log.find("video stalled for"), std::string::npos) << log;
    ASSERT_TRUE(run.x.request_close(*run.window));
    EXPECT_EQ(run.nuvra->wait_exit(20s), std::optional<int>(0)) << read_text(run.log);
}

}  // namespace
}  // namespace nuvra::test
