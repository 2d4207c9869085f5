// A DVD image named on the command line plays by the disc's own navigation: a first-play chain
// that jumps to title 2 plays title 2, although title 1 is the longest; a first-play chain that
// shows the title menu holds its picture, and the keyboard moves its highlight and presses its
// button.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e/program_run.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "video/dvd/dvd_fixture.h"

namespace nuvra::test {
namespace {


bool is_red(Rgb c) { return c.r > 180 && c.g < 60 && c.b < 60; }
bool is_green(Rgb c) { return c.r < 60 && c.g > 90 && c.b < 60; }
bool is_blue(Rgb c) { return c.r < 60 && c.g < 60 && c.b > 180; }
std::string describe(Rgb c) { return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b); }

struct DiscRun : WindowedRun {
    explicit DiscRun(const fs::path& disc) {
        start(R"({"output_mode_windowed": "mono-left", "window_x": 100, "window_y": 100, "window_w": 640, "window_h": 360})",
              {disc.string()}, "info,nuvra::video=debug");
    }
    template <class Match>
    bool wait_for_centre(Match matches, const char* png) {
        wait_for_screen(window->x + 320, window->y + 180, matches);
        const Screenshot shot = x.screenshot();
        shot.save_png(test_output_dir() / png);
        return matches(shot.at(window->x + 320, window->y + 180));
    }
    std::string centre() { return describe(x.screenshot().at(window->x + 320, window->y + 180)); }
};

TEST(DvdOpen, AnImagePlaysTheTitleItsFirstPlayChainJumpsTo) {
    TempDir media;
    namespace disc = video::dvd::test;
    ASSERT_TRUE(disc::make_dvd_mpeg(media.path() / "menu.mpg", 1, "green"));
    ASSERT_TRUE(disc::make_dvd_mpeg(media.path() / "long.mpg", 40, "blue"));
    ASSERT_TRUE(disc::make_dvd_mpeg(media.path() / "red.mpg", 30, "red"));
    ASSERT_TRUE(disc::author_dvd(media.path(), R"(<dvdauthor dest="disc">
<vmgm><fpc>jump title 2;</fpc><menus><pgc entry="title"><vob file="menu.mpg"/><post>jump title 1;</post></pgc></menus></vmgm>
<titleset><titles><pgc><vob file="long.mpg"/></pgc><pgc><vob file="red.mpg"/></pgc></titles></titleset></dvdauthor>)"));
    const fs::path image = media.path() / "disc.iso";
    ASSERT_TRUE(disc::make_dvd_image(media.path() / "disc", image));

    DiscRun run(image);
    ASSERT_TRUE(run.window) << read_text(run.log);
    EXPECT_TRUE(run.wait_for_centre(is_red, "dvd_open_first_play.png")) << run.centre() << "\n" << read_text(run.log);
    EXPECT_TRUE(wait_for_text(run.log, "opening DVD-Video disc", 1s)) << read_text(run.log);
    EXPECT_TRUE(wait_for_text(run.log, "plays by its navigation, from its first-play chain", 1s)) << read_text(run.log);

    ASSERT_TRUE(run.x.request_close(*run.window));
    EXPECT_EQ(run.nuvra->wait_exit(20s), std::optional<int>(0)) << read_text(run.log);
}

TEST(DvdOpen, TheTitleMenuHoldsItsPictureAndTheKeyboardPressesItsLowerButton) {
    TempDir media;
    const fs::path root = video::dvd::test::make_menu_disc(media.path(), "red", "blue");
    ASSERT_FALSE(root.empty());
    const fs::path image = media.path() / "menu.iso";
    ASSERT_TRUE(video::dvd::test::make_dvd_image(root, image));
    DiscRun run(image);
    ASSERT_TRUE(run.window) << read_text(run.log);
    ASSERT_TRUE(wait_for_text(run.log, "plays by its navigation, from its first-play chain", 30s)) << read_text(run.log);
    // The 1-second menu ends in a still without end: its green picture stays.
    ASSERT_TRUE(run.wait_for_centre(is_green, "dvd_menu.png")) << run.centre() << "\n" << read_text(run.log);
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(is_green(run.x.screenshot().at(run.window->x + 320, run.window->y + 180))) << run.centre();

    run_on(run.x, "xdotool windowfocus --sync " + std::to_string(run.window->id));
    run_on(run.x, "xdotool key Down");
    ASSERT_TRUE(wait_for_text(run.log, "dvd: button 2 highlighted", 10s)) << read_text(run.log);
    run_on(run.x, "xdotool key Return");
    EXPECT_TRUE(wait_for_text(run.log, "dvd: button 2 pressed", 10s)) << read_text(run.log);
    EXPECT_TRUE(run.wait_for_centre(is_blue, "dvd_menu_title_2.png")) << run.centre() << "\n" << read_text(run.log);

    ASSERT_TRUE(run.x.request_close(*run.window));
    EXPECT_EQ(run.nuvra->wait_exit(20s), std::optional<int>(0)) << read_text(run.log);
}

}  // namespace
}  // namespace nuvra::test
