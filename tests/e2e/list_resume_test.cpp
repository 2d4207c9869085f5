// A list of pictures moves on by itself after the slideshow time, and a relaunched program
// reopens the list it was handed at the entry and position where the old copy stood.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "e2e/program_run.h"
#include "launch/relaunch.h"
#include "support/run_tool.h"

namespace nuvra::test {
namespace {

// A 640x360 window at (100, 100) showing the left view; the end of the list stops; pictures in a
// list show for 3 s (the shortest slideshow time).
constexpr const char* kSettings =
    R"({"output_mode_windowed": "mono-left", "playlist_end": "stop", "slideshow_interval_ms": 3000,
        "window_x": 100, "window_y": 100, "window_w": 640, "window_h": 360})";

bool near(Rgb c, int r, int g, int b) {
    return std::abs(c.r - r) < 40 && std::abs(c.g - g) < 40 && std::abs(c.b - b) < 40;
}

struct ListRun : WindowedRun {};

TEST(ListResume, APictureListAdvancesOnItsOwnAfterTheSlideshowTimeAndStopsAtItsEnd) {
    ListRun run;
    const fs::path folder = run.folders.root.path() / "pictures";
    fs::create_directories(folder);
    struct Picture {
        std::string name, colour;
        int r, g, b;
    };
    const std::vector<Picture> pictures{{"1.png", "red", 255, 0, 0}, {"2.png", "lime", 0, 255, 0}, {"3.png", "blue", 0, 0, 255}};
    std::vector<std::string> args;
    for (const Picture& p : pictures) {
        ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "color=" + p.colour + ":s=320x180", "-frames:v", "1", (folder / p.name).string()}));
        args.push_back((folder / p.name).string());
    }
    run.start(kSettings, args);
    ASSERT_TRUE(run.window);
    const int cx = 100 + 320, cy = 100 + 180;  // the window's centre
    const auto started = std::chrono::steady_clock::now();
    for (const Picture& p : pictures) {
        EXPECT_TRUE(run.wait_for_screen(cx, cy, [&](Rgb c) { return near(c, p.r, p.g, p.b); }, 20s))
            << p.name << " never showed\n" << read_text(run.log);
    }
    // Two slideshow times passed between the first and the last picture; nobody pressed a key.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 6s);
    ASSERT_TRUE(wait_for_text(run.log, "playlist: past its last entry - returning to StartScreen", 20s)) << read_text(run.log);
    const std::string log = read_text(run.log);
    EXPECT_NE(log.find("slideshow: [1/3] shown for"), std::string::npos);
    EXPECT_NE(log.find("slideshow: [2/3] shown for"), std::string::npos);
    EXPECT_NE(log.find("opening playlist entry 3 of 3"), std::string::npos);
}

TEST(ListResume, PlayOnTheStartScreenResumesTheListItKept) {
    ListRun run;
    const fs::path clip = run.folders.root.path() / "short.mkv";
    ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x180:r=25", "-t", "2", "-pix_fmt", "yuv420p", "-c:v", "libx264",
                            "-preset", "ultrafast", clip.string()}));
    run.start(kSettings, {clip.string()});
    ASSERT_TRUE(run.window);
    ASSERT_TRUE(wait_for_text(run.log, "playlist: past its last entry - returning to StartScreen", 30s)) << read_text(run.log);
    // The window learns that play now means "resume the list" with the loop's next frame; a press
    // that comes in before it on a loaded machine is taken as pause, so press again until it lands.
    bool resumed = false;
    for (int press = 0; press < 3 && !resumed; ++press) {
        run_on(run.x, "xdotool windowfocus --sync " + std::to_string(run.window->id) + " key space");
        resumed = wait_for_text(run.log, "playlist: resuming [1/1] from the StartScreen", 4s);
    }
    ASSERT_TRUE(resumed) << read_text(run.log);
    // It played to its end, so it starts over and ends again.
    const auto ends = [&] {
        const std::string log = read_text(run.log);
        std::size_t n = 0;
        for (std::size_t at = log.find("video: end of stream"); at != std::string::npos; at = log.find("video: end of stream", at + 1)) ++n;
        return n;
    };
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (ends() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ends(), 2u) << read_text(run.log);
    EXPECT_EQ(read_text(run.log).find("the entry opens at"), std::string::npos);
}

TEST(ListResume, AnAnimatedPictureRunsItsFramesPausesAndStepsBack) {
    ListRun run;
    const fs::path gif = run.folders.root.path() / "two.gif";
    // Red for 1.5 s, then blue for 1.5 s, repeating.
    ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "color=red:s=320x180:r=2:d=1.5", "-f", "lavfi", "-i", "color=blue:s=320x180:r=2:d=1.5",
                            "-filter_complex", "[0][1]concat=n=2:v=1", "-loop", "0", gif.string()}));
    run.start(kSettings, {gif.string()});
    ASSERT_TRUE(run.window);
    // Off the centre, where the pause badge flashes; the picture shows at its own size (320 x 180),
    // centred.
    const int cx = 100 + 180, cy = 100 + 100;
    const auto red = [](Rgb c) { return near(c, 255, 0, 0); };
    const auto blue = [](Rgb c) { return near(c, 0, 0, 255); };
    ASSERT_TRUE(run.wait_for_screen(cx, cy, red, 30s)) << read_text(run.log);
    ASSERT_TRUE(run.wait_for_screen(cx, cy, blue, 5s)) << "the animation does not run\n" << read_text(run.log);
    ASSERT_TRUE(run.wait_for_screen(cx, cy, red, 5s)) << "the animation does not repeat";
    const std::string window = std::to_string(run.window->id);
    run_on(run.x, "xdotool windowfocus --sync " + window + " key space");
    std::this_thread::sleep_for(500ms);
    const bool paused_red = red(run.x.screenshot().at(cx, cy));
    std::this_thread::sleep_for(2s);  // paused: the frame stays
    EXPECT_EQ(red(run.x.screenshot().at(cx, cy)), paused_red);
    // Back over the frame boundary: the other colour (the GIF's 1.5 s are three frames each).
    run_on(run.x, "xdotool windowfocus --sync " + window + " key comma comma comma");
    EXPECT_TRUE(run.wait_for_screen(cx, cy, paused_red ? blue : red, 5s)) << read_text(run.log);
    EXPECT_TRUE(wait_for_text(run.log, "frame step: animated picture at frame", 5s));
}

// The pictures' positions on the media timeline of the loop's timing records, in order.
std::vector<double> sync_pictures(const std::string& log) {
    static const std::regex line(R"(sync: picture (-?[0-9.]+) ms, clock)");
    std::vector<double> pictures;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        pictures.push_back(std::stod((*it)[1]));
    return pictures;
}

TEST(ListResume, ARelaunchReopensTheListAtItsEntryAndPosition) {
    ListRun run;
    const fs::path first = run.folders.root.path() / "first.mkv", clip = run.folders.root.path() / "clip.mkv";
    for (const fs::path& path : {first, clip})
        ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x180:r=25", "-t", "10", "-pix_fmt", "yuv420p", "-c:v",
                                "libx264", "-preset", "ultrafast", "-g", "25", path.string()}));
    // What the old copy leaves after playing the second entry to 4 s: the list, the entry, where it stood.
    launch::RelaunchRequest request;
    request.resume = launch::Resume{.entries = {{.path = first.string()}, {.path = clip.string()}},
                                    .index = 1,
                                    .position_100ns = 40'000'000};
    const fs::path record = run.folders.temp / launch::relaunch_file_name(4'000'000);
    const auto json = launch::relaunch_request_to_json(request);
    ASSERT_TRUE(json);
    std::ofstream(record) << *json;
    run.start(kSettings, {}, "info,nuvra::app::render_loop::sync=debug", {"NUVRA_RELAUNCH=" + record.string()});
    ASSERT_TRUE(run.window);
    ASSERT_TRUE(wait_for_text(run.log, "sync: picture", 30s)) << read_text(run.log);
    std::this_thread::sleep_for(1s);
    const std::string log = read_text(run.log);
    EXPECT_NE(log.find("playlist: reopening [2/2] after the restart for a GPU change"), std::string::npos) << log;
    EXPECT_NE(log.find("opening playlist entry 2 of 2"), std::string::npos);
    EXPECT_NE(log.find("seek dispatch: target 4000 ms (absolute"), std::string::npos) << log;
    const std::vector<double> pictures = sync_pictures(log);
    ASSERT_FALSE(pictures.empty());
    // Playback goes on from 4 s: the first picture timed is the one at the position, not the start.
    EXPECT_GE(pictures.front(), 3900.0);
    EXPECT_LT(pictures.front(), 5000.0);
    EXPECT_FALSE(fs::exists(record)) << "the record is read once and removed";
}

}  // namespace
}  // namespace nuvra::test
