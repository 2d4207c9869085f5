// The 3D outputs beside the window in the running program on a private X display: the Katanga
// hand-off read by a separate viewer process, the frame-packed fullscreen refused where the
// display has no transport mode (the picture keeps the windowed output), and Leia SR falling back
// to the flat picture. The eyes are told apart by colour.
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>

#include <gtest/gtest.h>

#include <fstream>

#include "e2e/program_run.h"
#include "native/display/katanga_wire.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::test {
namespace {


// A side-by-side clip, 320 x 180 per eye: yellow left, blue right.
fs::path make_clip(const fs::path& folder) {
    const fs::path path = folder / "pair_sbs.mkv";
    EXPECT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "color=yellow:s=320x180:r=25[l];color=blue:s=320x180:r=25[r];[l][r]hstack",
                            "-t", "60", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", "-g", "250",
                            path.string()}));
    return path;
}

bool is_yellow(Rgb c) { return c.r > 200 && c.g > 200 && c.b < 50; }
bool is_blue(Rgb c) { return c.r < 50 && c.g < 50 && c.b > 200; }
std::string describe(Rgb c) { return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b); }

struct PlayerRun : WindowedRun {
    PlayerRun(const std::string& settings, const std::vector<std::string>& args) { start(settings, args); }
    ~PlayerRun() {
        if (window) x.request_close(*window);
        if (nuvra) nuvra->wait_exit(20s);
    }
    bool playing() { return window && wait_for_text(log, "video: first-frame PTS", 30s); }
    template <class Match>
    bool wait_for(int sx, int sy, Match matches, std::chrono::milliseconds timeout = 30s) {
        return wait_for_screen(sx, sy, matches, timeout);
    }
    // Waits for the first screen point's colour, keeps the screenshot as `png`, then checks the
    // others on it.
    using Match = bool (*)(Rgb);
    void expect_colours(const char* png, std::initializer_list<std::tuple<int, int, Match>> points) {
        const auto& [fx, fy, first] = *points.begin();
        const bool came = wait_for(fx, fy, first);
        const Screenshot shot = x.screenshot();
        shot.save_png(test_output_dir() / png);
        ASSERT_TRUE(came) << describe(shot.at(fx, fy)) << "\n" << read_text(log);
        for (const auto& [px, py, match] : points) EXPECT_TRUE(match(shot.at(px, py))) << px << "," << py << ": " << describe(shot.at(px, py));
    }
};

const std::string kWindowed = R"("window_x": 100, "window_y": 100, "window_w": 640, "window_h": 360)";

TEST(DisplayOutput, KatangaFramesReachAViewerProcess) {
    const std::string mapping(native::display::katanga::kMappingName), ready(native::display::katanga::kFrameReadyName);
    shm_unlink(mapping.c_str());
    sem_unlink(ready.c_str());
    TempDir media;
    PlayerRun run(R"({"output_mode_windowed": "katanga", )" + kWindowed + "}", {make_clip(media.path()).string()});
    ASSERT_TRUE(run.playing()) << read_text(run.log);
    EXPECT_TRUE(wait_for_text(run.log, "katanga: session started", 10s)) << read_text(run.log);
    // The window shows the pair it hands off: the left eye in the left half.
    const int x = run.window->x, y = run.window->y;
    run.expect_colours("display_output_katanga.png", {{x + 160, y + 180, is_yellow}, {x + 480, y + 180, is_blue}});

    ChildProcess viewer(KATANGA_CONSUMER, {mapping, ready, "3", "20", "yellow", "blue"}, {});
    EXPECT_EQ(viewer.wait_exit(40s), std::optional<int>(0)) << read_text(run.log);
    shm_unlink(mapping.c_str());
    sem_unlink(ready.c_str());
}

TEST(DisplayOutput, FramePackedFullscreenWithoutTransportModeKeepsTheWindowedOutput) {
    TempDir media;
    PlayerRun run(R"({"output_mode_windowed": "sbs", "output_mode_fullscreen": "frame-packed", )" + kWindowed + "}",
                  {"--fs", make_clip(media.path()).string()});
    ASSERT_TRUE(run.playing()) << read_text(run.log);
    EXPECT_TRUE(wait_for_text(run.log, "frame packing: stereo route refused - the display offers no transport frame", 10s))
        << read_text(run.log);
    // Fullscreen on the whole 1280 x 720 screen, side by side as before, not top and bottom.
    run.expect_colours("display_output_frame_packed_refused.png",
                       {{320, 360, is_yellow}, {960, 360, is_blue}, {320, 100, is_yellow}, {320, 620, is_yellow}});
}

TEST(DisplayOutput, LeiaSrFallsBackToTheFlatPicture) {
    TempDir media;
    PlayerRun run(R"({"output_mode_windowed": "leia-sr", )" + kWindowed + "}", {make_clip(media.path()).string()});
    ASSERT_TRUE(run.playing()) << read_text(run.log);
    EXPECT_TRUE(wait_for_text(run.log, "leia: SR Runtime not installed", 10s)) << read_text(run.log);
    // The left eye over the whole window instead of a black window.
    const int x = run.window->x, y = run.window->y;
    run.expect_colours("display_output_leia_fallback.png", {{x + 480, y + 180, is_yellow}, {x + 160, y + 180, is_yellow}});
}

}  // namespace
}  // namespace nuvra::test
