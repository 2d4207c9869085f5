// Subtitles in the running program on a private X display: an SRT file beside a side-by-side
// clip is chosen by itself, shows its line in both eyes while the cue is due, moved apart between
// the eyes by the subtitle depth, and is gone once the cue has ended.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "e2e/program_run.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "support/xdnd_drop.h"

namespace nuvra::test {
namespace {

constexpr const char* kTitle = "Nuvra Media Player";

// White pixels of one eye's half of the window in the band where the line stands: their count
// and mean column relative to the half's left edge.
struct TextInk {
    int count = 0;
    double mean_x = 0;
};

TextInk ink(const Screenshot& shot, const WindowInfo& window, int eye) {
    TextInk found;
    const int half = window.width / 2;
    for (int y = window.height / 4; y < window.height * 3 / 4; ++y)
        for (int x = 0; x < half; ++x) {
            const Rgb c = shot.at(window.x + eye * half + x, window.y + y);
            if (c.r > 200 && c.g > 200 && c.b > 200) {
                ++found.count;
                found.mean_x += x;
            }
        }
    if (found.count) found.mean_x /= found.count;
    return found;
}

TEST(Subtitles, AnSrtBesideTheClipShowsInBothEyesAtItsTimeMovedApartByTheDepth) {
    TempDir media;
    const fs::path clip = media.path() / "clip.mkv";
    ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "color=black:s=1280x360:r=25", "-t", "30", "-pix_fmt", "yuv420p",
                            "-c:v", "libx264", "-preset", "ultrafast", "-metadata:s:v", "stereo_mode=left_right",
                            clip.string()}));
    std::ofstream(media.path() / "clip.srt") << "1\n00:00:02,000 --> 00:00:05,000\nHELLO WORLD\n";

    XvfbSession x{1280, 720};
    ProgramFolders folders;
    std::ofstream(folders.profile / "settings.json")
        << R"({"output_mode_windowed": "sbs", "window_x": 100, "window_y": 100, "window_w": 640, "window_h": 360,)"
        << R"( "subtitles_enabled_by_default": true, "subtitle_position_y": 0.5, "subtitle_text_anchor": "middle",)"
        << R"( "subtitle_depth": 0.03})";
    const fs::path log = folders.root.path() / "nuvra.log";
    auto nuvra = start_logged({clip.string()}, folders.env(x.display_name(), "info"), log);
    const std::optional<WindowInfo> window = x.wait_for_window(kTitle, 30s);
    ASSERT_TRUE(window);
    ASSERT_TRUE(wait_for_text(log, "video: first-frame PTS", 30s)) << read_text(log);

    // Before the cue's start nothing is written over the picture.
    const Screenshot before = x.screenshot();
    EXPECT_EQ(ink(before, *window, 0).count, 0) << read_text(log);

    std::optional<Screenshot> shown;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!shown && std::chrono::steady_clock::now() < deadline) {
        Screenshot shot = x.screenshot();
        if (ink(shot, *window, 0).count > 50 && ink(shot, *window, 1).count > 50) shown = std::move(shot);
        else std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(shown) << read_text(log);
    const auto appeared = std::chrono::steady_clock::now();
    shown->save_png(test_output_dir() / "subtitle_both_eyes.png");
    const TextInk left = ink(*shown, *window, 0), right = ink(*shown, *window, 1);
    EXPECT_NEAR(left.count, right.count, left.count / 4);
    // A depth of 0.03 moves each eye's line 1.5 % of an eye (320 pixels here) nearer: the left
    // eye's to the right, the right eye's to the left.
    EXPECT_NEAR(left.mean_x - right.mean_x, 9.6, 3.0);
    EXPECT_NEAR((left.mean_x + right.mean_x) / 2, window->width / 4.0, 8.0);

    bool gone = false;
    while (!gone && std::chrono::steady_clock::now() < appeared + 15s) {
        const Screenshot shot = x.screenshot();
        gone = ink(shot, *window, 0).count == 0 && ink(shot, *window, 1).count == 0;
        if (!gone) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(gone) << "the line stayed after the cue's end";
    // The cue lasts 3 s; it did not end early.
    EXPECT_GE(std::chrono::steady_clock::now() - appeared, 2s);

    // A subtitle file dropped on the playing video becomes its track and shows at once.
    const fs::path dropped = media.path() / "dropped.srt";
    std::ofstream(dropped) << "1\n00:00:00,000 --> 00:00:59,000\nDROPPED LINE\n";
    ASSERT_TRUE(drop_files(x.display_name(), window->id, window->x + 320, window->y + 180, {dropped.string()}));
    bool back = false;
    const auto drop_deadline = std::chrono::steady_clock::now() + 15s;
    while (!back && std::chrono::steady_clock::now() < drop_deadline) {
        const Screenshot shot = x.screenshot();
        back = ink(shot, *window, 0).count > 50 && ink(shot, *window, 1).count > 50;
        if (!back) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(back) << read_text(log);
    EXPECT_TRUE(wait_for_text(log, "subtitles: adding '" + dropped.string() + "'", 1s));
}

}  // namespace
}  // namespace nuvra::test
