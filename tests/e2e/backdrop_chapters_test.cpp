// The picture's colour and its chapters in the running program: with the backdrop following the
// picture's colour, the area beside a narrow clip turns red while the clip shows red and blue
// once it has cut to blue; a clip with two chapters steps to the second with the chapter key and
// says so in its toast.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e/program_run.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::test {
namespace {

// The backdrop drifts the last bit of the way slowly, so its colour is judged by which channel
// leads by far rather than by an exact value.
bool reddish(Rgb c) { return c.r > 100 && c.r > 2 * c.b && c.g < 60; }
bool bluish(Rgb c) { return c.b > 100 && c.b > 2 * c.r && c.g < 60; }
std::string describe(Rgb c) { return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b); }

// `first` for `seconds`, then `second` until 60 s; 320 x 360 (half as wide as the window).
fs::path make_cut_clip(const fs::path& folder, const std::string& first, const std::string& second, int seconds) {
    const fs::path path = folder / "cut.mkv";
    const std::string video = "color=" + first + ":s=320x360:r=25:d=" + std::to_string(seconds) + "[a];color=" + second +
                              ":s=320x360:r=25:d=" + std::to_string(60 - seconds) + "[b];[a][b]concat=n=2:v=1:a=0";
    EXPECT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", video, "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast",
                            "-g", "250", path.string()}));
    return path;
}

struct ClipRun : WindowedRun {
    ClipRun(const fs::path& file, const std::string& extra_settings) {
        start(R"({"output_mode_windowed": "mono-left", "window_x": 100, "window_y": 100, "window_w": 640, "window_h": 360)" +
                  extra_settings + "}",
              {file.string()}, "info,nuvra::app::render_loop::ambient=debug");
    }
    ~ClipRun() {
        if (window) x.request_close(*window);
        if (nuvra) nuvra->wait_exit(20s);
    }
    template <class Match>
    bool wait_for(int px, int py, Match matches, std::chrono::milliseconds timeout = 30s) {
        return wait_for_screen(window->x + px, window->y + py, matches, timeout);
    }
    Rgb at(int px, int py) { return x.screenshot().at(window->x + px, window->y + py); }
};

TEST(PictureColour, TheBackdropFollowsThePictureAcrossACut) {
    TempDir media;
    const fs::path clip = make_cut_clip(media.path(), "red", "blue", 8);
    ClipRun run(clip, R"(, "ambient_background_mode": "solid-sampled", "ambient_background_intensity": 1,
                         "ambient_background_vignette": 0, "ambient_background_shadow": 0, "ambient_background_depth": 0)");
    ASSERT_TRUE(run.window) << read_text(run.log);
    // The picture fills the middle half; the backdrop is the quarter on each side.
    ASSERT_TRUE(run.wait_for(320, 180, reddish)) << describe(run.at(320, 180)) << "\n" << read_text(run.log);
    const bool red_beside = run.wait_for(60, 180, reddish, 5s);
    run.x.screenshot().save_png(test_output_dir() / "backdrop_red.png");
    ASSERT_TRUE(red_beside) << describe(run.at(60, 180)) << "\n" << read_text(run.log);
    ASSERT_TRUE(run.wait_for(320, 180, bluish)) << describe(run.at(320, 180)) << "\n" << read_text(run.log);
    // The cut makes the backdrop follow quickly: blue within a few frames, on both sides.
    const bool blue_beside = run.wait_for(60, 180, bluish, 3s) && run.wait_for(580, 180, bluish, 1s);
    run.x.screenshot().save_png(test_output_dir() / "backdrop_blue.png");
    EXPECT_TRUE(blue_beside) << describe(run.at(60, 180)) << "\n" << read_text(run.log);
    EXPECT_TRUE(wait_for_text(run.log, "(1 so far;", 2s)) << read_text(run.log);
    EXPECT_EQ(read_text(run.log).find("(2 so far;"), std::string::npos) << read_text(run.log);
}

TEST(PictureColour, TheBackdropStaysBlackWhenItDoesNotFollowThePicture) {
    TempDir media;
    const fs::path clip = make_cut_clip(media.path(), "red", "blue", 30);
    ClipRun run(clip, "");
    ASSERT_TRUE(run.window) << read_text(run.log);
    ASSERT_TRUE(run.wait_for(320, 180, reddish)) << describe(run.at(320, 180)) << "\n" << read_text(run.log);
    std::this_thread::sleep_for(500ms);
    const Rgb beside = run.at(60, 180);
    EXPECT_LT(beside.r + beside.g + beside.b, 30) << describe(beside);
}

TEST(Chapters, TheChapterKeyStepsToTheNextChapterAndShowsItsToast) {
    TempDir media;
    const fs::path plain = make_cut_clip(media.path(), "red", "blue", 30);
    const fs::path metadata = media.path() / "chapters.txt";
    std::ofstream(metadata) << ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=30000\ntitle=Opening\n"
                               "[CHAPTER]\nTIMEBASE=1/1000\nSTART=30000\nEND=60000\ntitle=Finale\n";
    const fs::path clip = media.path() / "chapters.mkv";
    ASSERT_TRUE(run_ffmpeg({"-i", plain.string(), "-i", metadata.string(), "-map", "0", "-map_chapters", "1", "-c", "copy",
                            clip.string()}));
    ClipRun run(clip, "");
    ASSERT_TRUE(run.window) << read_text(run.log);
    ASSERT_TRUE(run.wait_for(320, 180, reddish)) << describe(run.at(320, 180)) << "\n" << read_text(run.log);
    EXPECT_TRUE(wait_for_text(run.log, "chapters: 2 in the title", 5s)) << read_text(run.log);

    run_on(run.x, "xdotool windowfocus --sync " + std::to_string(run.window->id) + " key shift+Next");
    const bool blue = run.wait_for(320, 180, bluish, 10s);
    run.x.screenshot().save_png(test_output_dir() / "chapter_two.png");
    ASSERT_TRUE(blue) << describe(run.at(320, 180)) << "\n" << read_text(run.log);
    EXPECT_TRUE(wait_for_text(run.log, "chapter step to 30000 ms: Finale (2/2)", 2s)) << read_text(run.log);
    // The toast's light text over the blue picture.
    int text_pixels = 0;
    const Screenshot shot = run.x.screenshot();
    for (int y = 180; y < 340; ++y)
        for (int x = 170; x < 470; ++x) {
            const Rgb p = shot.at(run.window->x + x, run.window->y + y);
            if (p.r > 170 && p.g > 170 && p.b > 170) ++text_pixels;
        }
    EXPECT_GT(text_pixels, 20);
    // Back from within 3 s of the second chapter's start goes to the first.
    run_on(run.x, "xdotool windowfocus --sync " + std::to_string(run.window->id) + " key shift+Prior");
    EXPECT_TRUE(run.wait_for(320, 180, reddish, 10s)) << describe(run.at(320, 180)) << "\n" << read_text(run.log);
    EXPECT_TRUE(wait_for_text(run.log, "chapter step to 0 ms: Opening (1/2)", 2s)) << read_text(run.log);
}

}  // namespace
}  // namespace nuvra::test
