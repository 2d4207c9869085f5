// Real time in the running program: a flat 30 s clip without sound, whose pictures carry their
// frame number as a row of black and white blocks, plays for 10 s with the default flat-to-3D
// road, once with no depth model at hand (its fetch fails) and once with the small test model.
// Each screenshot's picture is read back to its frame number, and the picture shown must stay
// within 0.5 s of wall time: late pictures are dropped, the clock never slows. Without a model
// the road makes no model input at all, and the user is told once why the picture stays flat.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <vector>

#include "e2e/depth_model.h"
#include "e2e/program_run.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBits = 10, kBlockWidth = 64, kCodeHeight = 90;  // in clip pixels, 640 x 360
constexpr double kFrameSeconds = 1.0 / 25.0;

// 640 x 360, 25 pictures a second, 30 s, no sound: the top band holds picture N's number in
// binary, bit b white (on) or black (off) in the block [64 b, 64 b + 64); the rest is grey.
fs::path make_timecode_clip(const fs::path& folder) {
    const fs::path path = folder / "timecode.mp4";
    const std::string lum = "if(lt(Y," + std::to_string(kCodeHeight) + "),if(mod(floor(N/pow(2,floor(X/" +
                            std::to_string(kBlockWidth) + "))),2),235,16),128)";
    EXPECT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "nullsrc=s=640x360:r=25:d=30,format=yuv420p,geq=lum='" + lum + "':cb=128:cr=128",
                            "-c:v", "libx264", "-preset", "ultrafast", "-g", "50", path.string()}));
    return path;
}

// The frame number the screen shows, read from the left eye of the side-by-side window (the
// picture squeezed into its left half); none while a block is neither black nor white.
std::optional<int> read_frame_number(const Screenshot& shot, const WindowInfo& window) {
    int number = 0;
    for (int b = 0; b < kBits; ++b) {
        const Rgb c = shot.at(window.x + (b * kBlockWidth + kBlockWidth / 2) / 2, window.y + kCodeHeight / 2);
        const int brightness = (c.r + c.g + c.b) / 3;
        if (brightness > 60 && brightness < 190) return std::nullopt;
        if (brightness >= 190) number |= 1 << b;
    }
    return number;
}

struct Reading {
    double wall_s = 0;   // since the first reading
    double media_s = 0;  // the shown picture's time
};

struct TimecodeRun {
    XvfbSession x{1280, 720};
    ProgramFolders folders;
    fs::path log = folders.root.path() / "nuvra.log";
    std::unique_ptr<ChildProcess> nuvra;
    std::optional<WindowInfo> window;
    int unreadable = 0;  // screenshots of the last watch whose frame number could not be read

    TimecodeRun(const fs::path& clip, bool with_model) {
        if (with_model) place_depth_model(folders);
        // Only where the window stands and that the end stops: playback and 2D-to-3D as they ship.
        std::ofstream(folders.profile / "settings.json")
            << R"({"window_x": 100, "window_y": 100, "window_w": 640, "window_h": 360, "playlist_end": "stop")"
            << (with_model ? std::string(R"(, "depth_model_id": ")") + kTestDepthModelId + R"(", "inference_resolution": 252)" : "")
            << "}";
        std::vector<std::string> env = folders.env(x.display_name(), "info,nuvra::app::render_loop::depth=debug");
        // Without a model the fetch must fail wherever the test runs: through a proxy nobody serves.
        if (!with_model) env.insert(env.end(), {"https_proxy=http://127.0.0.1:9", "HTTPS_PROXY=http://127.0.0.1:9"});
        nuvra = start_logged({clip.string()}, std::move(env), log);
        window = x.wait_for_window("Nuvra Media Player", 30s);
    }
    ~TimecodeRun() {
        if (window) x.request_close(*window);
        if (nuvra) nuvra->wait_exit(20s);
    }

    // Screenshots for `span` from the first picture on, each read to its frame number.
    std::vector<Reading> watch(std::chrono::seconds span, const std::string& name) {
        std::vector<Reading> readings;
        std::optional<Clock::time_point> first;
        const auto end = Clock::now() + span;
        int shot_index = 0;
        unreadable = 0;
        while (Clock::now() < end) {
            // The screen is read at the start of the call; turning it into pixels takes the rest.
            const auto taken = Clock::now();
            const Screenshot shot = x.screenshot();
            if (++shot_index % 5 == 0) shot.save_png(test_output_dir() / (name + "_" + std::to_string(shot_index) + ".png"));
            if (const auto number = read_frame_number(shot, *window)) {
                if (!first) first = taken;
                readings.push_back({std::chrono::duration<double>(taken - *first).count(), *number * kFrameSeconds});
            } else {
                ++unreadable;
            }
            std::this_thread::sleep_for(100ms);
        }
        return readings;
    }
};

// The picture's lead over wall time moves by less than 0.5 s over the whole watch, and the watch
// saw the picture move for most of its span. (A screenshot of a loaded display can take a second.)
void expect_real_time(const std::vector<Reading>& readings, int unreadable, const std::string& log) {
    std::cout << unreadable << " screenshots unreadable\n";
    ASSERT_GE(readings.size(), 4u) << "the frame numbers could not be read\n" << log;
    double low = 1e9, high = -1e9;
    for (const Reading& r : readings) {
        const double lead = r.media_s - r.wall_s;
        low = std::min(low, lead);
        high = std::max(high, lead);
    }
    for (const Reading& r : readings) std::cout << "  at " << r.wall_s << " s: picture " << r.media_s << " s\n";
    const Reading& last = readings.back();
    std::cout << readings.size() << " readings over " << last.wall_s << " s: picture moved "
              << last.media_s - readings.front().media_s << " s, lead within [" << low << ", " << high << "] s\n";
    EXPECT_LT(high - low, 0.5) << "the picture fell behind wall time or ran ahead";
    EXPECT_GT(last.wall_s, 8.0);
}

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Off until the timecode reading holds up: a black screen reads as picture 0, and the stereo
// re-check can take the code band for a side-by-side pair.
TEST(RealTimePlayback, DISABLED_WithoutAModelTheFlatPictureKeepsWallTimeAndNoModelInputIsMade) {
    TempDir media;
    const fs::path clip = make_timecode_clip(media.path());
    TimecodeRun run(clip, false);
    ASSERT_TRUE(run.window) << read_text(run.log);
    ASSERT_TRUE(wait_for_text(run.log, "render loop: first source picture presented", 60s)) << read_text(run.log);
    const std::vector<Reading> readings = run.watch(10s, "realtime_no_model");
    // The performance panel (P) with its dropped-frame count, for the record.
    const std::string window_id = run_on(run.x, "xdotool search --name 'Nuvra Media Player' | head -n1");
    run_on(run.x, "xdotool windowfocus --sync " + window_id.substr(0, window_id.find('\n')) + " key p");
    std::this_thread::sleep_for(1500ms);
    run.x.screenshot().save_png(test_output_dir() / "realtime_perf_panel.png");
    const std::string log = read_text(run.log);
    expect_real_time(readings, run.unreadable, log);
    // Start-up is timed to the source's picture, which comes after the splash's first frame.
    EXPECT_LT(log.find("render loop: first frame presented"), log.find("render loop: first source picture presented"));
    EXPECT_LT(log.find("video: first-frame PTS"), log.find("render loop: first source picture presented"));
    // The fetch failed: the picture stays flat, without a model input made, and says so once.
    EXPECT_EQ(log.find("depth-handoff"), std::string::npos) << log;
    EXPECT_EQ(count_of(log, "2D-to-3D shows the picture flat"), 1) << log;
}

TEST(RealTimePlayback, DISABLED_WithTheTestModelThePictureKeepsWallTime) {
    TempDir media;
    const fs::path clip = make_timecode_clip(media.path());
    TimecodeRun run(clip, true);
    ASSERT_TRUE(run.window) << read_text(run.log);
    ASSERT_TRUE(wait_for_text(run.log, "render loop: first source picture presented", 60s)) << read_text(run.log);
    const std::vector<Reading> readings = run.watch(10s, "realtime_model");
    const std::string log = read_text(run.log);
    expect_real_time(readings, run.unreadable, log);
    EXPECT_NE(log.find("depth-handoff: swap at"), std::string::npos) << "the model's depth reached the picture\n" << log;
}

}  // namespace
}  // namespace nuvra::test
