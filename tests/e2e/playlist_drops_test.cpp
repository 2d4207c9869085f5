// The playlist around a single opened file in the running program on a private X display: the
// next-entry key opens the file beside it, a second start's file joins the playing list instead of
// replacing it, a handed-over subtitle file becomes the playing video's track, and the folder key
// steps to the sibling folder; a list file named on the command line plays its entries in order
// and tells of the ones it skipped; Escape closes the playing file and play brings it back. The clips are told apart by colour.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e/program_run.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace nuvra::test {
namespace {

bool is_red(Rgb c) { return c.r > 200 && c.g < 40 && c.b < 40; }
bool is_blue(Rgb c) { return c.r < 50 && c.g < 50 && c.b > 200; }
bool is_yellow(Rgb c) { return c.r > 200 && c.g > 200 && c.b < 50; }

std::string describe(Rgb c) { return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b); }

struct ListRun : WindowedRun {
    explicit ListRun(const fs::path& file) {
        start(R"({"output_mode_windowed": "mono-left", "window_x": 100, "window_y": 100, "window_w": 640, "window_h": 360,)"
              R"( "subtitles_enabled_by_default": true, "subtitle_position_y": 0.5, "subtitle_text_anchor": "middle"})",
              {file.string()}, "info,nuvra::app::render_loop=debug");
    }
    template <class Match>
    bool shows(Match matches, const char* png) {
        const bool seen = wait_for_screen(window->x + 320, window->y + 60, matches);
        x.screenshot().save_png(test_output_dir() / png);
        return seen;
    }
    void key(const std::string& name) {
        run_on(x, "xdotool windowfocus --sync " + std::to_string(window->id));
        run_on(x, "xdotool key " + name);
    }
    // A second start of the program with `file`: it hands the file to this one and ends.
    void hand_over(const fs::path& file, const std::string& name) {
        const fs::path second_log = folders.root.path() / (name + ".log");
        auto second = start_logged({file.string()}, folders.env(x.display_name()), second_log);
        EXPECT_EQ(second->wait_exit(30s), std::optional<int>(0)) << read_text(second_log);
    }
    void close() {
        ASSERT_TRUE(x.request_close(*window));
        EXPECT_EQ(nuvra->wait_exit(20s), std::optional<int>(0)) << read_text(log);
    }
};

// Dark pixels in the lower half of a window showing a red picture: a notice card there.
int notice_ink(const Screenshot& shot, const WindowInfo& window) {
    int count = 0;
    for (int y = window.height / 2; y < window.height * 9 / 10; ++y)
        for (int x = window.width / 10; x < window.width * 9 / 10; ++x) {
            const Rgb c = shot.at(window.x + x, window.y + y);
            if (c.r < 100) ++count;
        }
    return count;
}

// White pixels in the band across the middle of the window, where the subtitle line stands.
int line_ink(const Screenshot& shot, const WindowInfo& window) {
    int count = 0;
    for (int y = window.height / 3; y < window.height * 2 / 3; ++y)
        for (int x = 0; x < window.width; ++x) {
            const Rgb c = shot.at(window.x + x, window.y + y);
            if (c.r > 200 && c.g > 200 && c.b > 200) ++count;
        }
    return count;
}

TEST(PlaylistDrops, ASingleFileStepsToItsNeighbourAndASecondStartJoinsThePlayingList) {
    TempDir media;
    const fs::path folder = media.path() / "clips";
    fs::create_directory(folder);
    const fs::path a = make_flat_clip(folder, "a.mkv", "red");
    make_flat_clip(folder, "b.mkv", "blue");
    const fs::path elsewhere = media.path() / "elsewhere";
    fs::create_directory(elsewhere);
    const fs::path c = make_flat_clip(elsewhere, "c.mkv", "yellow");

    ListRun run(a);
    ASSERT_TRUE(run.window) << read_text(run.log);
    ASSERT_TRUE(run.shows(is_red, "playlist_drops_first.png")) << read_text(run.log);

    // The next-entry key on the one file lists its folder, which becomes the list.
    run.key("Next");
    EXPECT_TRUE(wait_for_text(run.log, "playlist: browsing the folder of 'a.mkv' (2 entries)", 10s)) << read_text(run.log);
    const bool blue = run.shows(is_blue, "playlist_drops_neighbour.png");
    EXPECT_TRUE(blue) << describe(run.x.screenshot().at(run.window->x + 320, run.window->y + 60)) << "\n" << read_text(run.log);
    EXPECT_TRUE(wait_for_text(run.log, "opening playlist entry 2 of 2", 5s)) << read_text(run.log);

    // A second start while b.mkv plays: its file goes to the end of the list, b.mkv plays on.
    run.hand_over(c, "second");
    ASSERT_TRUE(wait_for_text(run.log, "playlist: appended 1 entry/entries (total: 3)", 10s)) << read_text(run.log);
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(is_blue(run.x.screenshot().at(run.window->x + 320, run.window->y + 60)));
    run.key("Next");
    EXPECT_TRUE(run.shows(is_yellow, "playlist_drops_appended.png")) << read_text(run.log);
    EXPECT_TRUE(wait_for_text(run.log, "opening playlist entry 3 of 3", 5s)) << read_text(run.log);

    // A subtitle file handed over becomes the playing video's track, not an entry.
    const fs::path subtitles = media.path() / "other.srt";
    std::ofstream(subtitles) << "1\n00:00:00,000 --> 00:00:59,000\nHANDED OVER\n";
    run.hand_over(subtitles, "third");
    EXPECT_TRUE(wait_for_text(run.log, "subtitles: adding '" + subtitles.string() + "'", 10s)) << read_text(run.log);
    bool shown = false;
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (!shown && std::chrono::steady_clock::now() < deadline) {
        shown = line_ink(run.x.screenshot(), *run.window) > 50;
        if (!shown) std::this_thread::sleep_for(100ms);
    }
    run.x.screenshot().save_png(test_output_dir() / "playlist_drops_subtitle.png");
    EXPECT_TRUE(shown) << read_text(run.log);
    EXPECT_EQ(read_text(run.log).find("(total: 4)"), std::string::npos);
    run.close();
}

TEST(PlaylistDrops, TheFolderKeyStepsToTheNextSiblingFolderThatHoldsMedia) {
    TempDir media;
    for (const char* name : {"1 one", "2 empty", "3 three"}) fs::create_directory(media.path() / name);
    const fs::path a = make_flat_clip(media.path() / "1 one", "a.mkv", "red");
    make_flat_clip(media.path() / "3 three", "b.mkv", "blue");
    ListRun run(a);
    ASSERT_TRUE(run.window) << read_text(run.log);
    ASSERT_TRUE(run.shows(is_red, "playlist_drops_folder_first.png")) << read_text(run.log);
    run.key("ctrl+Next");
    EXPECT_TRUE(run.shows(is_blue, "playlist_drops_folder_stepped.png")) << read_text(run.log);
    EXPECT_TRUE(wait_for_text(run.log, "to '" + (media.path() / "3 three").string() + "', 1 entr(ies)", 5s)) << read_text(run.log);
    run.close();
}

TEST(PlaylistDrops, AListFileOnTheCommandLinePlaysItsEntriesInOrderAndTellsOfTheSkippedOnes) {
    TempDir media;
    const fs::path first = media.path() / "first.mkv";
    ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "color=red:s=640x360:r=25", "-t", "2", "-pix_fmt", "yuv420p", "-c:v",
                            "libx264", "-preset", "ultrafast", first.string()}));
    make_flat_clip(media.path(), "second.mkv", "blue");
    const fs::path list = media.path() / "list.m3u";
    std::ofstream(list) << "#EXTM3U\nfirst.mkv\nmissing.mkv\nsecond.mkv\n";

    ListRun run(list);
    ASSERT_TRUE(run.window) << read_text(run.log);
    EXPECT_TRUE(wait_for_text(run.log, "playlist file " + list.string() + ": 2 entr(ies), 1 skipped", 10s)) << read_text(run.log);
    ASSERT_TRUE(run.shows(is_red, "playlist_list_first.png")) << read_text(run.log);
    // The skipped-entries notice over the first entry's red picture.
    bool noticed = false;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!noticed && std::chrono::steady_clock::now() < deadline) {
        const Screenshot shot = run.x.screenshot();
        noticed = notice_ink(shot, *run.window) > 2000;
        if (noticed) shot.save_png(test_output_dir() / "playlist_list_skipped_notice.png");
        else std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(noticed) << read_text(run.log);
    // The short first entry plays out and the next one follows by itself.
    EXPECT_TRUE(run.shows(is_blue, "playlist_list_second.png")) << read_text(run.log);
    EXPECT_TRUE(wait_for_text(run.log, "opening playlist entry 2 of 2", 5s)) << read_text(run.log);
    run.close();
}

TEST(PlaylistDrops, EscapeClosesThePlayingFileAndPlayResumesIt) {
    TempDir media;
    ListRun run(make_flat_clip(media.path(), "a.mkv", "red"));
    ASSERT_TRUE(run.window) << read_text(run.log);
    ASSERT_TRUE(run.shows(is_red, "playlist_escape_playing.png")) << read_text(run.log);
    run.key("Escape");
    EXPECT_TRUE(wait_for_text(run.log, "back request: closing '", 5s)) << read_text(run.log);
    EXPECT_TRUE(run.shows([](Rgb c) { return !is_red(c); }, "playlist_escape_closed.png")) << read_text(run.log);
    run.key("space");
    EXPECT_TRUE(wait_for_text(run.log, "resuming [1/1] from the StartScreen", 5s)) << read_text(run.log);
    EXPECT_TRUE(run.shows(is_red, "playlist_escape_resumed.png")) << read_text(run.log);
    run.close();
}

}  // namespace
}  // namespace nuvra::test
