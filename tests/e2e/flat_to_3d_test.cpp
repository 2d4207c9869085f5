// Flat to 3D in the running program: a flat clip and a flat photo with 2D-to-3D on get their depth
// from a small model made at test time (depth = the picture's brightness), placed in the model
// folder with its verified record as a user's proven model would be. In the side-by-side output
// the two eyes differ where the depth varies and are equal where it is flat.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e/depth_model.h"
#include "e2e/program_run.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::test {
namespace {

constexpr const char* kTitle = "Nuvra Media Player";
constexpr const char* kModelId = kTestDepthModelId;

struct FlatRun {
    XvfbSession x{1280, 720};
    ProgramFolders folders;
    fs::path log = folders.root.path() / "nuvra.log";
    std::unique_ptr<ChildProcess> nuvra;
    std::optional<WindowInfo> window;

    FlatRun(const fs::path& file, const std::string& extra_settings = "") {
        place_depth_model(folders);
        std::ofstream(folders.profile / "settings.json")
            << R"({"output_mode_windowed": "sbs", "window_x": 100, "window_y": 100, "window_w": 640, "window_h": 360,
                  "default_input_format": {"format": "depth-driven", "projection": "flat"}, "two_d_default": "convert-to-3d",
                  "depth_model_id": ")" << kModelId << R"(", "inference_resolution": 252)" << extra_settings << "}";
        nuvra = start_logged({file.string()}, folders.env(x.display_name(), "info,nuvra::app::render_loop::depth=debug"), log);
        window = x.wait_for_window(kTitle, 30s);
    }
    ~FlatRun() {
        if (window) x.request_close(*window);
        if (nuvra) nuvra->wait_exit(20s);
    }

    // Largest channel difference between the left eye's pixel and the right eye's at the same
    // place of its half, over a row of points at height `y` (window coordinates).
    int eye_difference(const Screenshot& shot, int y) const {
        int worst = 0;
        for (int x = 10; x < 310; ++x) {
            const Rgb l = shot.at(window->x + x, window->y + y), r = shot.at(window->x + 320 + x, window->y + y);
            worst = std::max({worst, std::abs(l.r - r.r), std::abs(l.g - r.g), std::abs(l.b - r.b)});
        }
        return worst;
    }
};

// A picture whose top half is busy (depth varies) and whose bottom half is one grey (flat depth).
const char* kBusyOverFlat = "testsrc2=s=640x180:r=25[t];color=gray:s=640x180:r=25[b];[t][b]vstack";

TEST(FlatTo3d, AFlatClipShowsTwoEyesThatDifferWhereTheDepthVaries) {
    TempDir media;
    const fs::path clip = media.path() / "flat.mkv";
    ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", kBusyOverFlat, "-t", "60", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset",
                            "ultrafast", clip.string()}));
    FlatRun run(clip);
    ASSERT_TRUE(run.window) << read_text(run.log);
    ASSERT_TRUE(wait_for_text(run.log, "estimator ready: ", 60s)) << read_text(run.log);
    ASSERT_TRUE(wait_for_text(run.log, "depth-handoff: swap at", 30s)) << read_text(run.log);
    // A loaded machine can show a frame or two whose depth has not come yet (a slow estimate, or
    // one dropped by a scene cut), flat in both eyes; the depth shows within a few seconds.
    std::optional<Screenshot> shot;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    do {
        std::this_thread::sleep_for(300ms);
        shot = run.x.screenshot();
    } while (run.eye_difference(*shot, 90) <= 40 && std::chrono::steady_clock::now() < deadline);
    shot->save_png(test_output_dir() / "flat_to_3d_clip.png");
    EXPECT_GT(run.eye_difference(*shot, 90), 40) << "the busy top half should differ between the eyes\n" << read_text(run.log);
    EXPECT_LT(run.eye_difference(*shot, 300), 12) << "the flat bottom half should be the same in both eyes";
}

// Lines of light text in the performance panel's name column (the panel sits at the window's
// top left, over the left eye; its backdrop is the darkened, blurred picture).
int panel_text_lines(const Screenshot& shot, const WindowInfo& window) {
    int lines = 0;
    bool in_line = false;
    for (int y = 50; y < 345; ++y) {
        bool text = false;
        for (int x = 24; x < 90 && !text; ++x) {
            const Rgb p = shot.at(window.x + x, window.y + y);
            text = std::min({p.r, p.g, p.b}) > 120;
        }
        lines += text && !in_line;
        in_line = text;
    }
    return lines;
}

TEST(FlatTo3d, TheModelsMapsAreRefinedAndTheirStagesShowInThePerformancePanel) {
    TempDir media;
    const fs::path clip = media.path() / "flat.mkv";
    ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", kBusyOverFlat, "-t", "60", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset",
                            "ultrafast", clip.string()}));
    FlatRun run(clip, R"(, "line_correction": "streamline-mean")");
    ASSERT_TRUE(run.window) << read_text(run.log);
    ASSERT_TRUE(wait_for_text(run.log, "depth refinement: 252x252 maps refined (fine structure on, line correction on)", 90s))
        << read_text(run.log);
    // The panel lists the card's time of each labelled pass; the refinement stages, which run
    // only on frames with a new map, stay listed between maps. Without them it has 11 lines
    // (the rate, six frame stages, "GPU" and three passes).
    std::optional<Screenshot> shot;
    int lines = 0;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (int attempt = 0; lines < 14 && std::chrono::steady_clock::now() < deadline; ++attempt) {
        if (attempt % 20 == 0 && lines < 2) {  // not open yet: the key again
            run_on(run.x, "xdotool windowfocus --sync " + std::to_string(run.window->id));
            run_on(run.x, "xdotool key p");
        }
        std::this_thread::sleep_for(500ms);
        shot = run.x.screenshot();
        lines = panel_text_lines(*shot, *run.window);
    }
    shot->save_png(test_output_dir() / "flat_to_3d_refined_panel.png");
    EXPECT_GE(lines, 14) << "the refinement stages should be listed in the performance panel";
    const std::string log = read_text(run.log);
    EXPECT_EQ(log.find("depth refinement failed"), std::string::npos) << log;
    EXPECT_EQ(log.find("depth edge passes failed"), std::string::npos) << log;
    EXPECT_EQ(log.find("depth refinement unavailable"), std::string::npos) << log;
}

TEST(FlatTo3d, AStillGetsItsWholePictureDepthThenItsFineDepth) {
    TempDir media;
    const fs::path photo = media.path() / "flat.png";
    ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=1600x450[t];color=gray:s=1600x450[b];[t][b]vstack", "-frames:v",
                            "1", photo.string()}));
    FlatRun run(photo, R"(, "stills_tiled_depth": true, "stills_inference_resolution": 252)");
    ASSERT_TRUE(run.window) << read_text(run.log);
    ASSERT_TRUE(wait_for_text(run.log, "still depth estimated whole: 252x252", 60s)) << read_text(run.log);
    ASSERT_TRUE(wait_for_text(run.log, "fine depth for the still started", 10s)) << read_text(run.log);
    ASSERT_TRUE(wait_for_text(run.log, "fine depth for the still landed", 60s)) << read_text(run.log);
    const std::string log = read_text(run.log);
    EXPECT_LT(log.find("still depth estimated whole"), log.find("fine depth for the still landed"));
    std::this_thread::sleep_for(1s);
    const Screenshot shot = run.x.screenshot();
    shot.save_png(test_output_dir() / "flat_to_3d_still.png");
    EXPECT_GT(run.eye_difference(shot, 100), 40);
    EXPECT_LT(run.eye_difference(shot, 280), 12);
}

}  // namespace
}  // namespace nuvra::test
