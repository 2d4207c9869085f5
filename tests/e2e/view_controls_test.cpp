// The view controls reaching the picture in the running program: a side-by-side clip with one
// white bar per eye, shown as red-cyan anaglyph, tells where each eye's bar lands on screen. Ten
// convergence steps (Alt+Up) move the red and the cyan bar apart by the shift the view maths
// give; the display's eye swap exchanges them; the zoom keys and a drag of the pointer move them
// as the framing says; the R key lays them down. A flat clip made 3D by the test depth model
// shows more disparity with more 3D strength and none at strength 0. A colour-plus-depth clip and
// a photo with a depth side file show two different eyes from their own depth, with no model.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "e2e/depth_model.h"
#include "e2e/program_run.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::test {
namespace {

constexpr int kEye = 640, kHeight = 360;
constexpr int kBarWidth = 16;

// A side-by-side clip, 640 x 360 per eye: black with a white bar at `left` in the left eye and at
// `right` in the right one.
fs::path make_bars_clip(const fs::path& folder, int left, int right) {
    const fs::path path = folder / ("bars_" + std::to_string(left) + "_" + std::to_string(right) + "_sbs.mkv");
    auto eye = [](int at, const char* label) {
        return "color=black:s=640x360:r=25,drawbox=x=" + std::to_string(at) + ":y=0:w=" + std::to_string(kBarWidth) +
               ":h=360:color=white:t=fill[" + label + "]";
    };
    const std::string video = eye(left, "l") + ";" + eye(right, "r") + ";[l][r]hstack";
    EXPECT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", video, "-t", "60", "-pix_fmt", "yuv444p", "-c:v", "libx264", "-preset",
                            "ultrafast", "-qp", "0", "-g", "250", path.string()}));
    return path;
}

struct AnaglyphRun : WindowedRun {
    explicit AnaglyphRun(const fs::path& clip, const std::string& extra_settings = "") {
        start(R"({"output_mode_windowed": "anaglyph", "anaglyph_preset": "red-cyan-true", "window_x": 100, "window_y": 100,
                  "window_w": 640, "window_h": 360)" + extra_settings + "}",
              {clip.string()});
    }
    ~AnaglyphRun() {
        if (window) x.request_close(*window);
        if (nuvra) nuvra->wait_exit(20s);
    }
    bool installed() { return window && wait_for_text(log, "video: first-frame PTS", 30s); }
    void key(const std::string& keys) { run_on(x, "xdotool windowfocus --sync " + std::to_string(window->id) + " key " + keys); }
    void xdotool(const std::string& arguments) { run_on(x, "xdotool " + arguments); }
};

// The weighted centre of a channel's light along one row of the window (-1 when it is dark).
double bar_centre(const Screenshot& shot, const WindowInfo& window, int row, int channel) {
    double sum = 0, weighted = 0;
    for (int x = 0; x < window.width; ++x) {
        const Rgb c = shot.at(window.x + x, window.y + row);
        const int v = channel == 0 ? c.r : c.g;
        if (v < 96) continue;
        sum += v;
        weighted += v * (x + 0.5);
    }
    return sum > 0 ? weighted / sum : -1;
}

struct Bars {
    double red = -1, cyan = -1;
};
// The eyes' bars on the row 100 pixels down, where no notice covers the picture; the picture is
// waited for until it settles (two screenshots in a row agree).
Bars bars_now(AnaglyphRun& run, const std::string& png) {
    Bars last{-2, -2};
    for (int attempt = 0; attempt < 30; ++attempt) {
        std::this_thread::sleep_for(200ms);
        const Screenshot shot = run.x.screenshot();
        const Bars now{bar_centre(shot, *run.window, 100, 0), bar_centre(shot, *run.window, 100, 1)};
        const bool shown = now.red >= 0 || now.cyan >= 0;
        if (shown && std::abs(now.red - last.red) < 0.1 && std::abs(now.cyan - last.cyan) < 0.1) {
            shot.save_png(test_output_dir() / png);
            return now;
        }
        last = now;
    }
    return last;
}

TEST(ViewControls, ConvergenceZoomPanAndTurnsMoveTheAnaglyphsEyes) {
    TempDir media;
    AnaglyphRun run(make_bars_clip(media.path(), 312, 312));
    ASSERT_TRUE(run.installed()) << read_text(run.log);
    const Bars start = bars_now(run, "view_controls_start.png");
    ASSERT_NEAR(start.red, 320, 1.0) << read_text(run.log);
    ASSERT_NEAR(start.cyan, 320, 1.0);

    // Ten convergence steps of 0.001 shift the eyes apart by a hundredth of the eye's width.
    for (int i = 0; i < 10; ++i) run.key("alt+Up");
    const Bars converged = bars_now(run, "view_controls_convergence.png");
    EXPECT_NEAR((converged.cyan - converged.red) - (start.cyan - start.red), 0.01 * kEye, 1.0) << read_text(run.log);
    EXPECT_LT(converged.red, start.red);
    EXPECT_GT(converged.cyan, start.cyan);

    // Seven zoom steps of 1.1 about the middle of the eye; the shift keeps its size on screen.
    for (int i = 0; i < 7; ++i) run.key("KP_Add");
    const double zoom = std::pow(1.1, 7);
    const Bars zoomed = bars_now(run, "view_controls_zoom.png");
    const double middle = kEye / 2.0;
    EXPECT_NEAR((zoomed.red + zoomed.cyan) / 2, ((converged.red + converged.cyan) / 2 - middle) * zoom + middle, 1.5);
    EXPECT_NEAR(zoomed.cyan - zoomed.red, converged.cyan - converged.red, 1.0);

    // A drag of the zoomed picture 100 pixels to the left moves it with the pointer.
    const std::string id = std::to_string(run.window->id);
    run.xdotool("mousemove --window " + id + " 400 200 mousedown 1 mousemove --window " + id +
                " 350 200 mousemove --window " + id + " 300 200 mouseup 1");
    const Bars dragged = bars_now(run, "view_controls_drag.png");
    EXPECT_NEAR(dragged.red, zoomed.red - 100, 1.5) << read_text(run.log);
    EXPECT_NEAR(dragged.cyan, zoomed.cyan - 100, 1.5);

    // Back to the fitted view (numpad 0), then a quarter turn lays the bars down: the row is dark
    // but the bar crosses the middle column.
    run.key("KP_0");
    const Bars fitted = bars_now(run, "view_controls_fitted.png");
    EXPECT_NEAR((fitted.red + fitted.cyan) / 2, 320, 1.0);
    run.key("r");
    std::this_thread::sleep_for(1s);
    const Screenshot turned = run.x.screenshot();
    turned.save_png(test_output_dir() / "view_controls_turned.png");
    EXPECT_LT(bar_centre(turned, *run.window, 100, 0), 0) << "the bar still stands upright";
    double lit_rows = 0;
    for (int y = 0; y < kHeight; ++y) lit_rows += turned.at(run.window->x + 320, run.window->y + y).r > 96 ? 1 : 0;
    EXPECT_GT(lit_rows, 3);
    EXPECT_LT(lit_rows, 30);
}

TEST(ViewControls, TheDisplaysEyeSwapExchangesTheEyes) {
    TempDir media;
    const fs::path clip = make_bars_clip(media.path(), 152, 472);
    Bars straight, swapped;
    {
        AnaglyphRun run(clip);
        ASSERT_TRUE(run.installed()) << read_text(run.log);
        straight = bars_now(run, "view_controls_straight.png");
    }
    {
        AnaglyphRun run(clip, R"(, "display_swap_eyes_windowed": true)");
        ASSERT_TRUE(run.installed()) << read_text(run.log);
        swapped = bars_now(run, "view_controls_swapped.png");
    }
    EXPECT_NEAR(straight.red, 160, 1.0);
    EXPECT_NEAR(straight.cyan, 480, 1.0);
    EXPECT_NEAR(swapped.red, straight.cyan, 1.0);
    EXPECT_NEAR(swapped.cyan, straight.red, 1.0);
}

// ---- 3D strength of a flat clip --------------------------------------------------------------

TEST(ViewControls, MoreStrengthWidensAFlatClipsDisparityAndNoneMakesTheEyesEqual) {
    TempDir media;
    const fs::path clip = media.path() / "flat.mkv";
    // Dark grey with a wide white block: the model makes the block near and the rest far.
    ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "color=0x202020:s=640x360:r=25,drawbox=x=200:y=0:w=240:h=360:color=white:t=fill",
                            "-t", "60", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", clip.string()}));
    WindowedRun run;
    place_depth_model(run.folders);
    // Red-cyan over the whole screen: the block's red (left eye) and cyan (right eye) copies are
    // told apart on one row.
    run.start(R"({"output_mode_windowed": "anaglyph", "anaglyph_preset": "red-cyan-true", "window_x": 0, "window_y": 0,
                  "window_w": 1280, "window_h": 720, "default_input_format": {"format": "depth-driven", "projection": "flat"},
                  "two_d_default": "convert-to-3d", "depth_model_id": ")" + std::string(kTestDepthModelId) +
                  R"(", "inference_resolution": 252, "max_disparity": 0.01})",
              {clip.string()}, "info,nuvra::app::render_loop::depth=debug");
    ASSERT_TRUE(run.window) << read_text(run.log);
    ASSERT_TRUE(wait_for_text(run.log, "depth-handoff: swap at", 60s)) << read_text(run.log);
    const std::string id = std::to_string(run.window->id);
    auto key = [&](const std::string& keys) { run_on(run.x, "xdotool windowfocus --sync " + id + " key " + keys); };
    // The cyan copy's centre less the red copy's, on a row clear of the notices.
    auto disparity = [&](const std::string& png) {
        std::this_thread::sleep_for(2500ms);
        const Screenshot shot = run.x.screenshot();
        shot.save_png(test_output_dir() / png);
        return bar_centre(shot, *run.window, 200, 1) - bar_centre(shot, *run.window, 200, 0);
    };
    const double some = disparity("view_controls_strength_some.png");
    for (int i = 0; i < 10; ++i) key("alt+Right");  // 0.01 -> 0.02
    const double more = disparity("view_controls_strength_more.png");
    for (int i = 0; i < 20; ++i) key("alt+Left");  // -> 0
    const double none = disparity("view_controls_strength_none.png");
    EXPECT_GT(std::abs(some), 0.5) << read_text(run.log);
    EXPECT_GT(std::abs(more), std::abs(some) + 0.3);
    EXPECT_NEAR(none, 0.0, 0.2);
    run.x.request_close(*run.window);
    run.nuvra->wait_exit(20s);
}

// ---- Depth the source brings ------------------------------------------------------------------

// A run in depth-driven red-cyan over the whole screen with no depth model in place: whatever
// disparity shows comes from the depth the source carries.
struct CarriedDepthRun : WindowedRun {
    CarriedDepthRun(const fs::path& media, const std::string& format) {
        start(R"({"output_mode_windowed": "anaglyph", "anaglyph_preset": "red-cyan-true", "window_x": 0, "window_y": 0,
                  "window_w": 1280, "window_h": 720, "default_input_format": {"format": ")" + format +
                  R"(", "projection": "flat"}, "two_d_default": "convert-to-3d", "max_disparity": 0.01})",
              {media.string()}, "info,nuvra::app::render_loop::depth=debug");
    }
    ~CarriedDepthRun() {
        if (window) x.request_close(*window);
        if (nuvra) nuvra->wait_exit(20s);
    }
    // The cyan copy's centre less the red copy's, once two screenshots agree.
    double disparity(const std::string& png) {
        double last = 1e9;
        for (int attempt = 0; attempt < 40; ++attempt) {
            std::this_thread::sleep_for(250ms);
            const Screenshot shot = x.screenshot();
            const double red = bar_centre(shot, *window, 200, 0), cyan = bar_centre(shot, *window, 200, 1);
            if (red < 0 || cyan < 0) continue;
            const double now = cyan - red;
            if (std::abs(now - last) < 0.1 && std::abs(now) > 0.5) {
                shot.save_png(test_output_dir() / png);
                return now;
            }
            last = now;
        }
        x.screenshot().save_png(test_output_dir() / png);
        return last;
    }
};

constexpr const char* kBlockPicture = "color=0x202020:s=640x360,drawbox=x=200:y=0:w=240:h=360:color=white:t=fill";
constexpr const char* kBlockDepth = "color=black:s=640x360,drawbox=x=200:y=0:w=240:h=360:color=white:t=fill";

TEST(ViewControls, AColourPlusDepthClipAndAPhotoWithADepthSideFileShowTheirOwnDepth) {
    TempDir media;
    const fs::path clip = media.path() / "block_rgbd.mkv";
    ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", std::string(kBlockPicture) + ",format=yuv444p[c];" + kBlockDepth +
                                                     ",format=yuv444p[d];[c][d]hstack",
                            "-t", "60", "-r", "25", "-pix_fmt", "yuv444p", "-c:v", "libx264", "-preset", "ultrafast", "-qp",
                            "0", clip.string()}));
    const fs::path photo = media.path() / "block.png";
    ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", kBlockPicture, "-frames:v", "1", photo.string()}));
    ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", kBlockDepth, "-frames:v", "1", (media.path() / "block.depth.png").string()}));
    {
        CarriedDepthRun run(clip, "rgbd");
        ASSERT_TRUE(run.window) << read_text(run.log);
        EXPECT_GT(std::abs(run.disparity("view_controls_rgbd.png")), 0.5) << read_text(run.log);
    }
    {
        CarriedDepthRun run(photo, "depth-driven");
        ASSERT_TRUE(run.window) << read_text(run.log);
        EXPECT_TRUE(wait_for_text(run.log, "depth sidecar: using block.depth.png", 30s)) << read_text(run.log);
        EXPECT_GT(std::abs(run.disparity("view_controls_side_depth.png")), 0.5) << read_text(run.log);
    }
}

}  // namespace
}  // namespace nuvra::test
